/*
 * Checks the conversion between written times and instants in microseconds since 1970, in both
 * directions and under several time zones. Data tables give the zone, the text and the expected
 * instants in UTC; the test functions set TZ for the process, call the parser or the formatter,
 * and compare with what Utc makes of the expected text. Utc goes through Qt's ISO parser, so the
 * expected values do not depend on the functions under test. The zone guard must be in place
 * before a conversion that uses local time.
 */
#include "journal/ReceivedRange.h"
#include "journal/TypedTime.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QTest>

#include <cstdlib>
#include <ctime>

namespace {

// An instant written in UTC ("2026-10-25T00:30:00.250Z", up to six decimals), in microseconds.
qint64 Utc(const QString &text)
{
    // QDateTime keeps milliseconds only, so the fraction is cut off before parsing and added back
    // as an integer.
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // The cut takes the Z away with the decimals, so it is put back: "07:27:14.123456Z" becomes
    // "07:27:14Z". Without it Qt would read the text as local time.
    const QString seconds = point < 0 ? text : text.left(point) + QLatin1Char('Z');
    const QDateTime when = QDateTime::fromString(seconds, Qt::ISODate);
    // The Z is looked for in the original text, since a text with a fraction has just been given
    // one whether it had it or not.
    if (!when.isValid() || !text.endsWith(QLatin1Char('Z')))
        qFatal("not an instant: %s", qPrintable(text));
    const QString decimals = point < 0 ? QString() : text.mid(point + 1).chopped(1);
    // Padding on the right and cutting to six digits turns the fraction into microseconds: "5"
    // becomes 500000, "123" becomes 123000, no fraction becomes 0. It is added before 1970 too:
    // 1969-12-31T23:59:59.5Z is -1'000'000 + 500'000 = -500'000.
    return when.toSecsSinceEpoch() * 1'000'000 +
           (decimals + QStringLiteral("000000")).left(6).toLongLong();
}

// Local time follows TZ from here on, in this process, until the guard goes.
[[nodiscard]] auto UseTimeZone(const QString &zone)
{
    // qgetenv gives an empty array for an unset variable as well as for an empty one, so whether
    // TZ was set is kept separately.
    const QByteArray before = qgetenv("TZ");
    const bool had = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone.toLocal8Bit());
    ::tzset();
    // The lambda copies both values, as the locals are gone when the guard runs. Each change of TZ
    // is followed by tzset, which makes the C library read the variable again.
    return qScopeGuard([before, had] {
        if (had)
            qputenv("TZ", before);
        else
            qunsetenv("TZ");
        ::tzset();
    });
}

} // namespace

// Times as a person types them and as a program writes them, over time zones with their folds
// and gaps: each names the instant a History row shows, or is refused with the reason.
class tst_TypedTime : public QObject
{
    Q_OBJECT

private slots:
    // A row whose text has a date leaves the day null, and a row without one gives a valid day;
    // typedTimes relies on this to know whether the parser should ask for it.
    void typedTimes_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");     // of a time without a date
        QTest::addColumn<QString>("first"); // UTC; empty when refused
        QTest::addColumn<qint64>("spanUs");
        QTest::addColumn<QString>("problem"); // a part of the reason

        const QDate december(2026, 12, 18);
        const QString none;
        // The return type has to be written out: a deduced one would be a plain QTestData, which
        // cannot be copied.
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        // The forms a person types.
        row("UTC: date and time") << "UTC"
                                  << "2026-12-18 09:30" << QDate() << "2026-12-18T09:30:00Z"
                                  << qint64(1'000'000) << none;
        row("UTC: one-digit hour of the day")
            << "UTC"
            << "9:30" << december << "2026-12-18T09:30:00Z" << qint64(1'000'000) << none;
        row("UTC: with seconds") << "UTC"
                                 << "09:30:15" << december << "2026-12-18T09:30:15Z"
                                 << qint64(1'000'000) << none;
        row("UTC: spaces around") << "UTC"
                                  << " 23:59:59 " << december << "2026-12-18T23:59:59Z"
                                  << qint64(1'000'000) << none;
        row("UTC: a T between date and time")
            << "UTC"
            << "2026-05-03T09:30" << QDate() << "2026-05-03T09:30:00Z" << qint64(1'000'000) << none;
        // The forms a program writes: an exact instant.
        row("UTC: instant to the microsecond")
            << "UTC"
            << "2026-12-18T07:27:14.123456Z" << QDate() << "2026-12-18T07:27:14.123456Z"
            << qint64(1) << none;
        // Three decimals name a whole millisecond, so the interval runs from .123000 to .123999.
        row("UTC: instant to the millisecond")
            << "UTC"
            << "2026-12-18T07:27:14.123Z" << QDate() << "2026-12-18T07:27:14.123Z" << qint64(1000)
            << none;
        // The written offset counts, not the zone: 08:27:14 at +01:00 is 07:27:14 UTC. Without
        // decimals an instant still covers a whole second.
        row("UTC: instant with an offset") << "UTC"
                                           << "2026-12-18T08:27:14+01:00" << QDate()
                                           << "2026-12-18T07:27:14Z" << qint64(1'000'000) << none;
        // Refused, with the reason.
        row("not a time") << "UTC"
                          << "9.30" << december << none << qint64(0) << "not a time";
        row("digits alone") << "UTC"
                            << "0723" << december << none << qint64(0) << "not a time";
        row("words") << "UTC"
                     << "yesterday" << december << none << qint64(0) << "not a time";
        // This has the form of a time and fails on its range, so the reason differs from that for
        // "9.30".
        row("hour out of range") << "UTC"
                                 << "24:00" << december << none << qint64(0) << "no time of day";
        row("no such day") << "UTC"
                           << "2026-02-30 10:00" << QDate() << none << qint64(0) << "no day";
        row("nothing") << "UTC"
                       << "" << december << none << qint64(0) << "no time given";

        // London: the clocks go back at 02:00 BST on 2026-10-25 and forward at 01:00 GMT on
        // 2026-03-29.
        const QString london = QStringLiteral("Europe/London");
        row("London: summer") << london << "2026-07-01 12:00" << QDate() << "2026-07-01T11:00:00Z"
                              << qint64(1'000'000) << none;
        // 01:30 is read twice that night, at 00:30 and at 01:30 UTC. With no offset in the text
        // the earlier one is taken.
        row("London: fold, the earlier") << london << "2026-10-25 01:30:00" << QDate()
                                         << "2026-10-25T00:30:00Z" << qint64(1'000'000) << none;
        row("London: fold without a date, the earlier")
            << london << "01:30" << QDate(2026, 10, 25) << "2026-10-25T00:30:00Z"
            << qint64(1'000'000) << none;
        row("London: fold, the later as the row says it")
            << london << "2026-10-25 01:30:00 +00:00" << QDate() << "2026-10-25T01:30:00Z"
            << qint64(1'000'000) << none;
        row("London: fold, the earlier as the row says it")
            << london << "2026-10-25 01:30:00 +01:00" << QDate() << "2026-10-25T00:30:00Z"
            << qint64(1'000'000) << none;
        // The clocks go from 01:00 straight to 02:00, so no instant reads 01:30. The text must be
        // refused, not moved to a neighbouring time.
        row("London: gap") << london << "2026-03-29 01:30" << QDate() << none << qint64(0)
                           << "does not exist in local time";
        row("London: gap without a date") << london << "01:30" << QDate(2026, 3, 29) << none
                                          << qint64(0) << "does not exist in local time";
        // The first reading after the gap: 02:00 at +01:00 is 01:00 UTC, the very instant of the
        // change.
        row("London: just after the gap") << london << "2026-03-29 02:00" << QDate()
                                          << "2026-03-29T01:00:00Z" << qint64(1'000'000) << none;

        const QString newYork = QStringLiteral("America/New_York");
        row("New York: winter") << newYork << "2026-12-18 09:30" << QDate()
                                << "2026-12-18T14:30:00Z" << qint64(1'000'000) << none;
        // At the summer offset of -04:00, 01:30 is 05:30 UTC; the second pass, at -05:00, is an
        // hour later and needs its offset written, as in the next row.
        row("New York: fold, the earlier") << newYork << "2026-11-01 01:30" << QDate()
                                           << "2026-11-01T05:30:00Z" << qint64(1'000'000) << none;
        row("New York: fold, the later as the row says it")
            << newYork << "2026-11-01 01:30:00 -05:00" << QDate() << "2026-11-01T06:30:00Z"
            << qint64(1'000'000) << none;
        row("New York: gap") << newYork << "2026-03-08 02:30" << QDate() << none << qint64(0)
                             << "does not exist in local time";
        row("New York: an instant is the same instant")
            << newYork << "2026-12-18T07:27:14.000001Z" << QDate() << "2026-12-18T07:27:14.000001Z"
            << qint64(1) << none;
    }

    void typedTimes()
    {
        QFETCH(QString, zone);
        QFETCH(QString, text);
        QFETCH(QDate, day);
        QFETCH(QString, first);
        QFETCH(qint64, spanUs);
        QFETCH(QString, problem);
        // The guard needs a name: an unnamed one would put TZ back at once, before the parser
        // runs.
        const auto zoneGuard = UseTimeZone(zone);
        bool dayAsked = false;
        QString why;
        const auto typed = ParseTypedTime(
            text,
            [&] {
                dayAsked = true;
                return day;
            },
            &why);
        // An empty expected instant marks a refused row. The early return leaves out the check on
        // the day, so a refused text may or may not have asked for it.
        if (first.isEmpty()) {
            QVERIFY(!typed);
            QVERIFY2(why.contains(problem), qPrintable(why));
            return;
        }
        QVERIFY2(typed, qPrintable(why));
        QCOMPARE(typed->FirstUs, Utc(first));
        // Both ends belong to the interval, hence the -1: 09:30:00 ends at 09:30:00.999999, and an
        // instant with six decimals has equal ends.
        QCOMPARE(typed->LastUs, Utc(first) + spanUs - 1);
        // The day is asked for only when the text has none.
        QCOMPARE(dayAsked, day.isValid());
    }

    // The row's text names the row's second, in the fold too: read back, it is the instant's
    // own second, and an exact instant is the instant itself.
    void rowTextsNameTheirInstant_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("instant");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
        row("UTC") << "UTC"
                   << "2026-12-18T07:27:14.654321Z"
                   << "2026-12-18 07:27:14";
        row("London, summer") << "Europe/London"
                              << "2026-07-01T11:00:00.5Z"
                              << "2026-07-01 12:00:00";
        row("London, first time through the fold") << "Europe/London"
                                                   << "2026-10-25T00:30:00.25Z"
                                                   << "2026-10-25 01:30:00 +01:00";
        row("London, second time through the fold") << "Europe/London"
                                                    << "2026-10-25T01:30:00.25Z"
                                                    << "2026-10-25 01:30:00 +00:00";
        // 02:00 UTC is the first instant after the repeated hour, so the offset is gone again.
        row("London, after the fold") << "Europe/London"
                                      << "2026-10-25T02:00:00Z"
                                      << "2026-10-25 02:00:00";
        // The last second of the fold, which ends at 07:00 UTC in New York: 06:59:59 at -05:00
        // reads 01:59:59.
        row("New York, second time through the fold") << "America/New_York"
                                                      << "2026-11-01T06:59:59.999Z"
                                                      << "2026-11-01 01:59:59 -05:00";
        // The fraction must be dropped towards the earlier second. Dividing -500'000 by a million
        // with truncation would give second 0, which is 1970-01-01 00:00:00.
        row("before 1970") << "UTC"
                           << "1969-12-31T23:59:59.5Z"
                           << "1969-12-31 23:59:59";
    }

    void rowTextsNameTheirInstant()
    {
        QFETCH(QString, zone);
        QFETCH(QString, instant);
        QFETCH(QString, shown);
        const auto zoneGuard = UseTimeZone(zone);
        const qint64 us = Utc(instant);
        QCOMPARE(ReceivedLocalText(us), shown);
        const auto typed = ParseTypedTime(
            shown, [] { return QDate(); }, nullptr);
        QVERIFY(typed);
        // The instant may lie anywhere in its second, so the interval only has to hold it; the
        // width check that follows keeps a wider interval from passing.
        QVERIFY(typed->FirstUs <= us && us <= typed->LastUs);
        QCOMPARE(typed->LastUs - typed->FirstUs, 999'999);
        // This text must carry its decimals even when they are zero, as for 02:00:00Z: an instant
        // written without them would cover a whole second and LastUs would be 999'999 too late.
        const auto exact = ParseTypedTime(
            ReceivedInstantText(us), [] { return QDate(); }, nullptr);
        QVERIFY(exact);
        QCOMPARE(exact->FirstUs, us);
        QCOMPARE(exact->LastUs, us);
    }

    // Row after row through the hours around a fold, as an export writes them: each names its
    // own second, and only the hour the clocks repeat carries its offset.
    void rowsThroughAFold()
    {
        const auto zoneGuard = UseTimeZone(QStringLiteral("Europe/London"));
        // Both passes through the hour from 01:00 to 02:00 local time carry an offset, so the
        // stretch is two hours long: 00:00 to 01:00 UTC at +01:00, then 01:00 to 02:00 UTC at
        // +00:00.
        const qint64 foldStart = Utc(QStringLiteral("2026-10-25T00:00:00Z"));
        const qint64 foldEnd = Utc(QStringLiteral("2026-10-25T02:00:00Z"));
        // The step of 7.3 seconds makes the rows fall at changing places in their second: .0, .3,
        // .6, .9, .2 and so on.
        for (qint64 us = Utc(QStringLiteral("2026-10-24T23:30:00Z"));
             us < Utc(QStringLiteral("2026-10-25T02:30:00Z")); us += 7'300'000) {
            const QString shown = ReceivedLocalText(us);
            const auto typed = ParseTypedTime(
                shown, [] { return QDate(); }, nullptr);
            QVERIFY2(typed, qPrintable(shown));
            QVERIFY2(typed->FirstUs <= us && us <= typed->LastUs, qPrintable(shown));
            // A date and time take 19 characters, and an offset such as " +01:00" makes them 26.
            // The fold's start belongs to it, its end does not.
            QCOMPARE(shown.size() > 19, us >= foldStart && us < foldEnd);
        }
    }

    // A local day starts at its midnight, or where the clocks jump over it.
    void localDays_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("start");
        QTest::newRow("UTC") << "UTC" << QDate(2026, 12, 18) << "2026-12-18T00:00:00Z";
        QTest::newRow("New York") << "America/New_York" << QDate(2026, 12, 18)
                                  << "2026-12-18T05:00:00Z";
        // Summer time still holds at this midnight, so the day starts at 23:00 UTC. It lasts 25
        // hours, as the next row shows: adding 24 hours to a start would miss the next one.
        QTest::newRow("London, the day of the fold")
            << "Europe/London" << QDate(2026, 10, 25) << "2026-10-24T23:00:00Z";
        QTest::newRow("London, the day after the fold")
            << "Europe/London" << QDate(2026, 10, 26) << "2026-10-26T00:00:00Z";
        // The clocks go from midnight to 01:00 as the offset changes from -04:00 to -03:00, so the
        // first instant of the day reads 01:00 and is 04:00 UTC.
        QTest::newRow("Santiago, midnight skipped")
            << "America/Santiago" << QDate(2026, 9, 6) << "2026-09-06T04:00:00Z";
    }

    void localDays()
    {
        QFETCH(QString, zone);
        QFETCH(QDate, day);
        QFETCH(QString, start);
        const auto zoneGuard = UseTimeZone(zone);
        QCOMPARE(LocalDayStartUs(day), Utc(start));
        QCOMPARE(LocalDayOf(Utc(start)), day);
        // One microsecond earlier must be the day before; with the check above, this fixes the
        // boundary exactly.
        QCOMPARE(LocalDayOf(Utc(start) - 1), day.addDays(-1));
    }

    // Two typed ends make a range with both included; one left empty leaves its end open.
    void typedRanges_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("first"); // UTC; empty: open, or refused
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("refusedEnd"); // -1: taken
        QTest::addColumn<QString>("problem");
        const QString none;
        QTest::newRow("both ends, the last second included")
            << "07:23:00"
            << "07:23:10"
            << "2026-12-18T07:23:00Z"
            << "2026-12-18T07:23:10.999999Z" << -1 << none;
        // Equal ends are not a reversed range: both texts name the same second, and the range is
        // that whole second.
        QTest::newRow("one second") << "07:23:10"
                                    << "7:23:10"
                                    << "2026-12-18T07:23:10Z"
                                    << "2026-12-18T07:23:10.999999Z" << -1 << none;
        QTest::newRow("from only")
            << "2026-12-17 23:00" << none << "2026-12-17T23:00:00Z" << none << -1 << none;
        // 08:00 stands for the second 08:00:00 and not for the minute, so the range ends at
        // 08:00:00.999999.
        QTest::newRow("to only") << none << "08:00" << none << "2026-12-18T08:00:00.999999Z" << -1
                                 << none;
        QTest::newRow("neither") << none << none << none << none << -1 << none;
        // Each text is a good time by itself; their order fails, and the refusal is laid on the
        // "to" end.
        QTest::newRow("ends before it starts")
            << "07:30"
            << "07:20" << none << none << int(TReceivedRange::TProblem::To) << "before it starts";
        QTest::newRow("from is no time")
            << "7h30"
            << "07:20" << none << none << int(TReceivedRange::TProblem::From) << "not a time";
        QTest::newRow("to is no time")
            << "07:20"
            << "later" << none << none << int(TReceivedRange::TProblem::To) << "not a time";
    }

    void typedRanges()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, refusedEnd);
        QFETCH(QString, problem);
        const auto zoneGuard = UseTimeZone(QStringLiteral("UTC"));
        int daysAsked = 0;
        TReceivedRange::TProblem why;
        const auto range = TReceivedRange::FromTyped(
            from, to,
            [&] {
                ++daysAsked;
                return QDate(2026, 12, 18);
            },
            &why);
        // Both ends can lack a date, yet the day is asked for once at most. Two calls around
        // midnight could otherwise put the ends on different days.
        QVERIFY(daysAsked <= 1);
        // The column holds the enum value as an int with -1 for a range that is taken, so the
        // enum's values must not be negative.
        if (refusedEnd >= 0) {
            QVERIFY(!range);
            QCOMPARE(int(why.End), refusedEnd);
            QVERIFY2(why.Why.contains(problem), qPrintable(why.Why));
            return;
        }
        QVERIFY2(range, qPrintable(why.Why));
        // An end left empty must show as open here; its stored value is not looked at.
        QCOMPARE(range->HasFirst(), !first.isEmpty());
        QCOMPARE(range->HasLast(), !last.isEmpty());
        if (!first.isEmpty())
            QCOMPARE(range->FirstUs, Utc(first));
        if (!last.isEmpty())
            QCOMPARE(range->LastUs, Utc(last));
    }
};

// This main makes a QCoreApplication, so no display is needed. The .moc is included because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_TypedTime)
#include "tst_TypedTime.moc"
