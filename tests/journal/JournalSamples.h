/*
 * Supplies journal records that are hard to store faithfully, and the comparison that shows
 * whether they came back intact. SampleRecord fills the common fields, and JournalSamples then
 * sets the remaining ones by hand for each case; nothing here parses the raw text. A test stores a
 * sample's Record, reads it back and passes both to CompareRecord, which compares texts byte by
 * byte and numbers without tolerance.
 */
#pragma once

#include "journal/JournalRecord.h"

#include <QTest>

#include <cmath>
#include <string>
#include <vector>

using namespace std::string_literals;

// A record of each window kind and of every kind of content the network could send, for the
// round trips of both databases.
struct TJournalSample
{
    // Points at a string literal in the samples below, so copying a sample is fine; a pointer into
    // a temporary string would dangle.
    const char *Name;
    TJournalRecord Record;
};

inline TJournalRecord SampleRecord(int windowId, int kind, std::string symbol, std::string raw)
{
    TJournalRecord record;
    // Too large for 32 bits and with non-zero low digits, so a narrowed or rounded column shows up
    // as a difference.
    record.ReceivedUs = 1'765'000'000'123'456;
    record.WindowId = windowId;
    record.Kind = kind;
    record.Symbol = std::move(symbol);
    record.Raw = std::move(raw);
    return record;
}

inline std::vector<TJournalSample> JournalSamples()
{
    std::vector<TJournalSample> samples;
    {
        TJournalRecord r = SampleRecord(1, 0, "AAPL",
                                        "alert\r\nw_id=1&symbol=AAPL&last=187.25&prev_close=185."
                                        "5&sma_divergence=1.25&time=09%3A31%3A07\r\n");
        r.Last = 187.25;
        r.PrevClose = 185.5;
        r.SmaDivergence = 1.25;
        r.Time = "09:31:07";
        samples.push_back({"quickstrike", r});
    }
    {
        TJournalRecord r = SampleRecord(3, 1, "MSFT", "alert\r\nw_id=3&action=add&symbol=MSFT\r\n");
        r.Last = 410.5;
        r.PrevClose = 400;
        r.DistFromBB = -2.75;
        r.Action = "add";
        samples.push_back({"bollinger add", r});
    }
    {
        TJournalRecord r =
            SampleRecord(4, 1, "MSFT", "alert\r\nw_id=4&action=delete&symbol=MSFT\r\n");
        // The number fields keep the defaults of TJournalRecord, which must survive the round trip
        // too.
        r.Action = "delete";
        samples.push_back({"bollinger delete without numbers", r});
    }
    samples.push_back(
        {"symbol-only", SampleRecord(5, 2, "BRK.B", "alert\r\nw_id=5&symbol=BRK.B\r\n")});
    {
        // Quotes, wildcards and placeholder marks come back unchanged only if the texts are bound
        // as values and not pasted into a statement.
        TJournalRecord r = SampleRecord(2, 0, "X'); DROP TABLE alerts;--", "'\"\\%_?:1$1");
        r.Time = "?; DELETE FROM alerts";
        samples.push_back({"statement text in every field", r});
    }
    {
        TJournalRecord r = SampleRecord(7, 0, "=cmd|' /C calc'!A0", "=HYPERLINK(\"x\")\r\n\t+1");
        r.Time = "@SUM(1)";
        samples.push_back({"spreadsheet formulas", r});
    }
    {
        // Covers bytes UTF-8 never uses, a lead byte without its continuation, stray
        // continuations, an encoded surrogate and a code point above U+10FFFF. Converting through
        // a Unicode string would replace them.
        TJournalRecord r =
            SampleRecord(8, 0, "\xff\xfe\xc3", "\x80\xbf\xed\xa0\x80 \xf4\x90\x80\x80");
        r.Time = "\xe2\x82";
        samples.push_back({"invalid UTF-8", r});
    }
    {
        // The s suffix keeps the length, 3 and 5 bytes here; a plain literal would end at its
        // first zero byte.
        TJournalRecord r = SampleRecord(1, 0, "A\0B"s, "x\0y\0\0"s);
        r.Time = "\0"s;
        samples.push_back({"zero bytes", r});
    }
    samples.push_back({"empty texts", SampleRecord(6, 2, "", "")});
    {
        // 70000 characters exceed what a 16-bit length can count, 65535.
        TJournalRecord r = SampleRecord(1, 0, "\xe6\x97\xa5\xe6\x9c\xac", std::string(70000, 'r'));
        r.Last = 1.7976931348623157e308;
        r.PrevClose = -1.25e-300;
        // The smallest positive double, which turns into zero if subnormal values are flushed or
        // too few digits are written.
        r.SmaDivergence = 4.9406564584124654e-324;
        samples.push_back({"extreme numbers and a long text", r});
    }
    {
        TJournalRecord r = SampleRecord(-5, 0, "NEG", "w_id=-5");
        r.ReceivedUs = -1;
        samples.push_back({"negative window and time", r});
    }
    return samples;
}

inline bool SameNumber(double a, double b)
{
    // NaN equals nothing under ==, and 0.0 equals -0.0, so both cases are settled explicitly: two
    // NaNs match, zeros of opposite sign do not.
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

inline QByteArray Shown(const std::string &text)
{
    // Passing the size keeps zero bytes, and hex makes a failure readable: A, zero, B shows as 41
    // 00 42.
    return QByteArray(text.data(), qsizetype(text.size())).toHex(' ');
}

// Every field but the Id, which the journal gives.
inline void CompareRecord(const TJournalRecord &actual, const TJournalRecord &expected)
{
    QCOMPARE(actual.ReceivedUs, expected.ReceivedUs);
    QCOMPARE(actual.WindowId, expected.WindowId);
    QCOMPARE(actual.Kind, expected.Kind);
    QCOMPARE(Shown(actual.Symbol), Shown(expected.Symbol));
    // QCOMPARE on doubles is approximate, hence the exact check. By default a failed check leaves
    // only this function, so a caller that loops goes on unless it asks whether the test has
    // failed.
    QVERIFY2(SameNumber(actual.Last, expected.Last), "Last");
    QVERIFY2(SameNumber(actual.PrevClose, expected.PrevClose), "PrevClose");
    QVERIFY2(SameNumber(actual.SmaDivergence, expected.SmaDivergence), "SmaDivergence");
    QVERIFY2(SameNumber(actual.DistFromBB, expected.DistFromBB), "DistFromBB");
    QCOMPARE(Shown(actual.Time), Shown(expected.Time));
    QCOMPARE(Shown(actual.Action), Shown(expected.Action));
    QCOMPARE(Shown(actual.Raw), Shown(expected.Raw));
}
