#pragma once

#include <QDate>
#include <QString>

#include <functional>
#include <optional>

// The span of received instants a written time names, both ends included: a time to the second
// names that whole second, one with decimals the last decimal's span.
struct TTypedTime
{
    qint64 FirstUs = 0;
    qint64 LastUs = 0;
};

// Reads a time as a person types it, in local time: "YYYY-MM-DD H:MM[:SS]" or "H:MM[:SS]" on the
// day Day gives (asked only for a time without a date). In a daylight-saving fold the earlier of
// the two instants, unless an offset from UTC follows ("2026-10-25 01:30:00 +00:00"), as the
// History's rows write it for that hour. Or an instant as a program writes it, ISO 8601 with a T,
// up to six decimals and Z or an offset ("2026-12-18T07:27:14.123456Z"). Nothing, and why in
// Problem, for anything else or for a local time the clocks skipped.
std::optional<TTypedTime> ParseTypedTime(const QString &text, const std::function<QDate()> &day,
                                         QString *problem);

// When an alert was received as a History row shows it: local time to the second,
// "YYYY-MM-DD HH:MM:SS", followed by its offset from UTC (" +01:00") where the clocks went back
// and the local time alone would name two instants. ParseTypedTime reads it back as the second
// it shows.
QString ReceivedLocalText(qint64 receivedUs);

// The exact instant, as a replay's --from takes it: "2026-12-18T07:27:14.123456Z".
QString ReceivedInstantText(qint64 receivedUs);

// The local day an instant falls on, and the first instant of a local day (its midnight, or the
// end of a gap that swallows midnight).
QDate LocalDayOf(qint64 us);
qint64 LocalDayStartUs(QDate day);
