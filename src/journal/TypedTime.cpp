#include "journal/TypedTime.h"

#include <QRegularExpression>

#include <algorithm>
#include <ctime>
#include <limits>
#include <vector>

namespace {

constexpr qint64 UsPerSecond = 1'000'000;
constexpr qint64 SecondsPerDay = 86'400;
// The Julian day of 1970-01-01.
constexpr qint64 EpochJulianDay = 2'440'588;

qint64 FloorDiv(qint64 value, qint64 divisor)
{
    return value / divisor - (value % divisor != 0 && (value < 0) != (divisor < 0));
}

// Local time is read through the C library alone, so that the program and its tests follow TZ
// (after tzset) and agree on every offset.
qint64 OffsetAt(qint64 seconds)
{
    const auto time = std::time_t(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local))
        return 0;
    return local.tm_gmtoff;
}

// A wall clock reading as seconds since 1970 as though it were UTC.
qint64 WallSeconds(QDate date, int hour, int minute, int second)
{
    return (date.toJulianDay() - EpochJulianDay) * SecondsPerDay + hour * 3600 + minute * 60 +
           second;
}

// The instants at which the local clock reads Wall, earliest first: none in a gap, two in a fold.
std::vector<qint64> InstantsOf(qint64 wall)
{
    // An offset is less than a day, so the offsets in force a day either side of the wall time
    // read as UTC are every offset the instant can have (the clocks change at most once a day).
    std::vector<qint64> found;
    for (const qint64 probe : {wall - SecondsPerDay, wall, wall + SecondsPerDay}) {
        const qint64 offset = OffsetAt(probe);
        const qint64 instant = wall - offset;
        if (OffsetAt(instant) == offset &&
            std::find(found.begin(), found.end(), instant) == found.end())
            found.push_back(instant);
    }
    std::sort(found.begin(), found.end());
    return found;
}

QString TwoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// "YYYY-MM-DD" and "HH:MM:SS" of a wall clock reading.
QString WallText(qint64 wall, QChar between)
{
    const qint64 days = FloorDiv(wall, SecondsPerDay);
    const qint64 inDay = wall - days * SecondsPerDay;
    return QDate::fromJulianDay(days + EpochJulianDay).toString(Qt::ISODate) + between +
           TwoDigits(inDay / 3600) + QLatin1Char(':') + TwoDigits(inDay / 60 % 60) +
           QLatin1Char(':') + TwoDigits(inDay % 60);
}

QString OffsetText(qint64 offset)
{
    const qint64 minutes = (offset < 0 ? -offset : offset) / 60;
    return QLatin1Char(offset < 0 ? '-' : '+') + TwoDigits(minutes / 60) + QLatin1Char(':') +
           TwoDigits(minutes % 60);
}

std::optional<TTypedTime> Refuse(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
    return std::nullopt;
}

} // namespace

std::optional<TTypedTime> ParseTypedTime(const QString &text, const std::function<QDate()> &day,
                                         QString *problem)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:(\\d{4})-(\\d{2})-(\\d{2})(?:\\s+|T))?(\\d{1,2}):(\\d{2})"
                       "(?::(\\d{2})(?:[.,](\\d{1,6}))?)?\\s*(?:(Z)|([+-])(\\d{2}):?(\\d{2})?)?$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Refuse(problem, QStringLiteral("no time given"));
    const QRegularExpressionMatch match = form.match(trimmed);
    if (!match.hasMatch())
        return Refuse(problem, QStringLiteral("not a time: write H:MM[:SS] or "
                                              "YYYY-MM-DD H:MM[:SS]"));
    QDate date;
    if (match.hasCaptured(1)) {
        date =
            QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        if (!date.isValid())
            return Refuse(problem,
                          QStringLiteral("there is no day %1-%2-%3")
                              .arg(match.captured(1), match.captured(2), match.captured(3)));
    } else {
        date = day();
    }
    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.hasCaptured(6) ? match.captured(6).toInt() : 0;
    if (hour > 23 || minute > 59 || second > 59)
        return Refuse(problem, QStringLiteral("there is no time of day %1:%2:%3")
                                   .arg(hour)
                                   .arg(TwoDigits(minute), TwoDigits(second)));
    qint64 fractionUs = 0;
    qint64 spanUs = UsPerSecond;
    if (match.hasCaptured(7)) {
        // Its last digit's span: six digits name a microsecond.
        const QString digits = match.captured(7);
        fractionUs = digits.toLongLong();
        spanUs = 1;
        for (qsizetype i = digits.size(); i < 6; ++i) {
            fractionUs *= 10;
            spanUs *= 10;
        }
    }
    const qint64 wall = WallSeconds(date, hour, minute, second);
    qint64 instant = 0;
    if (match.hasCaptured(8)) {
        instant = wall;
    } else if (match.hasCaptured(9)) {
        const int offsetHours = match.captured(10).toInt();
        const int offsetMinutes = match.hasCaptured(11) ? match.captured(11).toInt() : 0;
        if (offsetHours > 23 || offsetMinutes > 59)
            return Refuse(
                problem, QStringLiteral("not an offset from UTC: %1%2:%3")
                             .arg(match.captured(9), match.captured(10), TwoDigits(offsetMinutes)));
        const qint64 offset = (offsetHours * 3600 + offsetMinutes * 60) *
                              (match.captured(9) == QLatin1String("-") ? -1 : 1);
        instant = wall - offset;
    } else {
        const std::vector<qint64> instants = InstantsOf(wall);
        if (instants.empty())
            return Refuse(problem, QStringLiteral("%1 does not exist in local time: the clocks "
                                                  "were put forward past it")
                                       .arg(WallText(wall, QLatin1Char(' '))));
        // In a fold the first time the clock read it; the row's offset names the second.
        instant = instants.front();
    }
    TTypedTime typed;
    typed.FirstUs = instant * UsPerSecond + fractionUs;
    typed.LastUs = typed.FirstUs + spanUs - 1;
    return typed;
}

QString ReceivedLocalText(qint64 receivedUs)
{
    // Whole seconds, rounded down: the row's second is the one its alert was received in.
    const qint64 seconds = FloorDiv(receivedUs, UsPerSecond);
    // The text of the second's minute without its seconds, kept for the next call: an export
    // writes millions of rows, most of them in the minute of the row before. Kept only for a
    // minute whose offset and fold are the same throughout, so that it is exact wherever the
    // clocks change.
    struct TMinute
    {
        qint64 Start = std::numeric_limits<qint64>::min();
        // The time zone it was made in (tests change TZ between calls).
        const char *Zone = nullptr;
        QString Head; // "YYYY-MM-DD HH:MM:"
        QString Tail; // the offset in a fold, or nothing
    };
    thread_local TMinute minute;
    const auto describe = [](qint64 instant, QString &head, QString &tail) {
        const qint64 offset = OffsetAt(instant);
        const qint64 wall = instant + offset;
        head = WallText(wall, QLatin1Char(' '));
        tail.clear();
        // Only around a change of offset can the local time name two instants.
        if ((OffsetAt(instant - SecondsPerDay) != offset ||
             OffsetAt(instant + SecondsPerDay) != offset) &&
            InstantsOf(wall).size() > 1)
            tail = QLatin1Char(' ') + OffsetText(offset);
        return offset;
    };
    const qint64 start = FloorDiv(seconds, 60) * 60;
    if (minute.Start != start || minute.Zone != tzname[0]) {
        QString firstHead, firstTail, lastHead, lastTail;
        const qint64 firstOffset = describe(start, firstHead, firstTail);
        const qint64 lastOffset = describe(start + 59, lastHead, lastTail);
        if (firstOffset != lastOffset || firstOffset % 60 != 0 || firstTail != lastTail) {
            QString head, tail;
            describe(seconds, head, tail);
            return head + tail;
        }
        minute.Start = start;
        minute.Zone = tzname[0];
        minute.Head = firstHead.chopped(2);
        minute.Tail = firstTail;
    }
    return minute.Head + TwoDigits(seconds - start) + minute.Tail;
}

QString ReceivedInstantText(qint64 receivedUs)
{
    const qint64 seconds = FloorDiv(receivedUs, UsPerSecond);
    return WallText(seconds, QLatin1Char('T')) + QLatin1Char('.') +
           QStringLiteral("%1").arg(receivedUs - seconds * UsPerSecond, 6, 10, QLatin1Char('0')) +
           QLatin1Char('Z');
}

QDate LocalDayOf(qint64 us)
{
    const qint64 seconds = FloorDiv(us, UsPerSecond);
    return QDate::fromJulianDay(FloorDiv(seconds + OffsetAt(seconds), SecondsPerDay) +
                                EpochJulianDay);
}

qint64 LocalDayStartUs(QDate day)
{
    const qint64 midnight = WallSeconds(day, 0, 0, 0);
    const std::vector<qint64> instants = InstantsOf(midnight);
    // Where the clocks skip midnight, the day starts as they jump: the instant of the change.
    const qint64 start =
        instants.empty() ? midnight - OffsetAt(midnight - SecondsPerDay) : instants.front();
    return start * UsPerSecond;
}
