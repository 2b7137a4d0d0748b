#pragma once

#include "journal/JournalTarget.h"

#include <QString>
#include <QStringList>

// The command line of a replay desk that starts at the alert received at ReceivedUs, reading the
// journal the desk keeps (a team's journal by its URL; the password never goes on a command
// line). The start is the alert's exact instant, not a local text, so that the replay starts at
// that alert whatever the time zone does, and not at another one received in the same second or
// the same local time an hour apart.
QStringList ReplayArguments(qint64 receivedUs, const TJournalTarget &journal);
