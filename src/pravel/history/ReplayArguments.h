#pragma once

#include "journal/JournalTarget.h"

#include <QString>
#include <QStringList>

// When a journaled alert was received, in local time to the second ("YYYY-MM-DD HH:MM:SS"), as
// the history shows it and a replay's --from takes it.
QString ReceivedLocalText(qint64 receivedUs);

// The command line of a replay desk that starts at the alert received at ReceivedUs, reading the
// journal the desk keeps (a team's journal by its URL; the password never goes on a command
// line).
QStringList ReplayArguments(qint64 receivedUs, const TJournalTarget &journal);
