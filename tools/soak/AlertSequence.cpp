/*
 * Reads the connection and sequence number from the second line of an alert's text and sorts the
 * alert into one of the counters. The highest number per connection and the newest connection are
 * what a later alert is judged by; Report turns the counts into checks.
 */
#include "AlertSequence.h"

#include "SoakReport.h"

#include "shared/StringStringHashtables.h"
#include "shared/wire/UrlEncode.h"

#include <charconv>

namespace {

bool ReadNumber(const std::string &text, int &number)
{
    // The whole text must be a number above zero: "7x" stops early and is refused, and so is "0",
    // which Last keeps for a connection not heard.
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return !text.empty() && error == std::errc() && stop == end && number > 0;
}

} // namespace

void TAlertSequence::Alert(const std::string &text)
{
    ++Received;
    std::string categoryLine, rest, fieldLine, after;
    SplitAt("\r\n", text, categoryLine, rest);
    SplitAt("\r\n", rest, fieldLine, after);
    THashTable fields(0);
    ParseQueryString(fieldLine, fields);
    int connection = 0;
    int number = 0;
    if (!ReadNumber(fields.Get("conn"), connection) || !ReadNumber(fields.Get("seq"), number)) {
        ++Unnumbered;
        return;
    }
    if (connection < m_newest) {
        ++Stale;
        return;
    }
    m_newest = connection;
    int &last = m_last[connection];
    if (number <= last) {
        ++Duplicated;
        return;
    }
    // After 4, a 7 adds 2 for the missing 5 and 6; a connection's first alert is measured from 0.
    Lost += number - last - 1;
    last = number;
}

int TAlertSequence::Last(int connection) const
{
    const auto found = m_last.find(connection);
    return found == m_last.end() ? 0 : found->second;
}

void TAlertSequence::Report(TSoakReport &report) const
{
    report.Add("alerts_received", Received);
    report.Add("frames_lost", Lost);
    report.Add("frames_duplicated", Duplicated + Stale);
    report.Check(Lost == 0, "alerts were lost within a live conversation");
    report.Check(Duplicated == 0, "alerts arrived twice");
    report.Check(Stale == 0, "an alert of an abandoned conversation arrived");
    report.Check(Unnumbered == 0, "an alert arrived without its number");
}
