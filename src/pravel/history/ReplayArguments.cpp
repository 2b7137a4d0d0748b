/*
 * Builds the argument list that starts a replay at one alert's received instant, naming the
 * journal only when it is PostgreSQL.
 */
#include "pravel/history/ReplayArguments.h"

#include "journal/TypedTime.h"

QStringList ReplayArguments(qint64 receivedUs, const TJournalTarget &journal)
{
    QStringList arguments{QStringLiteral("--replay"), QStringLiteral("--from"),
                          ReceivedInstantText(receivedUs)};
    if (journal.Kind == TJournalTarget::PostgreSQL)
        arguments << QStringLiteral("--journal-url") << journal.Describe();
    return arguments;
}
