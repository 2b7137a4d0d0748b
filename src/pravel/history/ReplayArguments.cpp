#include "pravel/history/ReplayArguments.h"

#include <QDateTime>

QString ReceivedLocalText(qint64 receivedUs)
{
    // Whole seconds, rounded down, so that a replay from the text includes the alert itself.
    const qint64 seconds =
        receivedUs >= 0 ? receivedUs / 1'000'000 : -((-receivedUs + 999'999) / 1'000'000);
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList ReplayArguments(qint64 receivedUs, const TJournalTarget &journal)
{
    QStringList arguments{QStringLiteral("--replay"), QStringLiteral("--from"),
                          ReceivedLocalText(receivedUs)};
    if (journal.Kind == TJournalTarget::PostgreSQL)
        arguments << QStringLiteral("--journal-url") << journal.Describe();
    return arguments;
}
