#pragma once

#include <map>
#include <string>

class TSoakReport;

// Follows the numbered alerts of the soak's server, whose field lines end in "&conn=ID&seq=N":
// within one server connection N must grow by exactly one, and once a newer connection has
// spoken, an older one must stay silent, since its conversation is gone.
class TAlertSequence
{
public:
    void Alert(const std::string &text);

    // The highest number seen on a connection, 0 when none.
    int Last(int connection) const;

    // Adds the counts to the report and checks that nothing was lost, repeated or stale.
    void Report(TSoakReport &report) const;

    long Received = 0;
    long Lost = 0;
    long Duplicated = 0;
    long Stale = 0;
    long Unnumbered = 0;

private:
    std::map<int, int> m_last;
    int m_newest = 0;
};
