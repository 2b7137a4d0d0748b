#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

// The received instants a search or a replay wants, from FirstUs to LastUs with both ends
// included: the one rule for a range of time, whether the command line, the History's fields or
// a row's "Replay from here" give it. Left at its defaults it lets every time through.
struct TReceivedRange
{
    static constexpr qint64 Open = std::numeric_limits<qint64>::max();

    qint64 FirstUs = std::numeric_limits<qint64>::min();
    qint64 LastUs = Open;

    bool Contains(qint64 us) const { return us >= FirstUs && us <= LastUs; }
    bool HasFirst() const { return FirstUs != std::numeric_limits<qint64>::min(); }
    bool HasLast() const { return LastUs != Open; }

    // Why two typed ends make no range, and which end is at fault.
    struct TProblem
    {
        enum TEnd
        {
            From,
            To
        };
        TEnd End = From;
        QString Why;
    };

    // The range from the first instant From names to the last one To names, each read by
    // ParseTypedTime on the day Day gives (asked only for a time without a date); an empty text
    // leaves its end open. Nothing, and the problem, when a text is not a time or the range ends
    // before it starts.
    static std::optional<TReceivedRange> FromTyped(const QString &from, const QString &to,
                                                   const std::function<QDate()> &day,
                                                   TProblem *problem);
};
