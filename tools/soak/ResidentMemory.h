#pragma once

class TSoakReport;

// Resident size of this process in KiB. Free heap pages go back to the system first, so that the
// figure follows the memory still in use rather than what the allocator keeps cached.
long ResidentKiB();

// The resident size of a scenario: before it, after its first cycle (the baseline, since that
// cycle warms up Qt's network code and the allocator) and after its end, when everything it made
// is gone again.
class TMemoryFigures
{
public:
    TMemoryFigures();
    void CycleDone();
    // Prints the figures and checks that the end lies within limitKiB of the baseline.
    void End(TSoakReport &report, long limitKiB);

private:
    long m_before;
    long m_baseline = -1;
};
