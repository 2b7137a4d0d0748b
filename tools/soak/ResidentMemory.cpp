/*
 * Measures resident memory before a scenario, after its first finished cycle and at its end, and
 * checks the growth between the last two.
 */
#include "ResidentMemory.h"

#include "SoakReport.h"

#include <malloc.h>
#include <unistd.h>

#include <fstream>

long ResidentKiB()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    if (!(statm >> size >> resident))
        return -1;
    // The second field counts pages: with pages of 4096 bytes, 1000 of them make 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TMemoryFigures::TMemoryFigures() : m_before(ResidentKiB()) {}

void TMemoryFigures::CycleDone()
{
    // Later calls change nothing.
    if (m_baseline < 0)
        m_baseline = ResidentKiB();
}

void TMemoryFigures::End(TSoakReport &report, long limitKiB)
{
    const long end = ResidentKiB();
    // Without a finished cycle the growth is zero.
    const long baseline = m_baseline < 0 ? end : m_baseline;
    report.Set("rss_before_kib", m_before);
    report.Set("rss_start_kib", baseline);
    report.Set("rss_end_kib", end);
    report.Set("rss_growth_kib", end - baseline);
    report.Check(end - baseline <= limitKiB,
                 "resident memory grew by more than " + std::to_string(limitKiB / 1024) + " MiB");
}
