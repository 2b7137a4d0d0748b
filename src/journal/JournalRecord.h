#pragma once

#include <QtGlobal>

#include <limits>
#include <string>

// One alert as a window accepted it: where and when it arrived, the fields as the window shows
// them and the text as it came, so that it can be shown again or fed through the windows anew.
// The texts are bytes, kept unchanged whatever the server sent.
struct TJournalRecord
{
    static constexpr double NoNumber = std::numeric_limits<double>::quiet_NaN();

    qint64 Id = 0;         // given by the journal, rising in the order of writing; 0 before that
    qint64 ReceivedUs = 0; // UTC, microseconds since 1970
    int WindowId = 0;
    int Kind = 0;       // the window's kind as the alert windows number them
    std::string Symbol; // cleaned, as the window shows it
    double Last = NoNumber;
    double PrevClose = NoNumber;
    double SmaDivergence = NoNumber;
    double DistFromBB = NoNumber;
    std::string Time;   // the server's time text
    std::string Action; // a Bollinger window's "add" or "delete"
    std::string Raw;    // the alert text as it arrived
    // The alert's key in its journal: the writer's session and the alert's number in it, so
    // that a batch written again after a commit whose answer was lost adds nothing. 0: none.
    qint64 Session = 0;
    qint64 Sequence = 0;
};

// Now in the journal's time, UTC microseconds since 1970.
qint64 JournalNowUs();
