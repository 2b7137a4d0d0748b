// CPU of 60,000 "add"s to a Bollinger list that holds one entry without a usable distance (NaN),
// against the same adds with that entry carrying a number. A NaN that compared equal to every
// value once turned every insert into a scan from the top. Goal: ratio <= 1.5.
#include "pravel/alerts/BollingerList.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int Adds = 60000;
constexpr int Symbols = 1000;
constexpr int Rounds = 5;

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double RunAdds(const std::vector<std::string> &symbols, double oddDistance)
{
    TBollingerList list;
    list.Add("ODD", 1.0, 1.0, oddDistance);
    const double start = CpuSeconds();
    for (int i = 0; i < Adds; ++i) {
        // Every add changes its entry, so every one is a look-up, an erase and an insert.
        const double distance = double((i * 7919) % 2001 - 1000) / 100.0;
        list.Add(symbols[std::size_t(i % Symbols)], double(i), 1.0, distance);
    }
    return CpuSeconds() - start;
}

} // namespace

int main()
{
    std::vector<std::string> symbols;
    for (int i = 0; i < Symbols; ++i)
        symbols.push_back("S" + std::to_string(i));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double withNan = 1e9, without = 1e9;
    // Alternated, best of several, so that a busy moment of the machine hits both alike.
    for (int round = 0; round < Rounds; ++round) {
        without = std::min(without, RunAdds(symbols, 0.5));
        withNan = std::min(withNan, RunAdds(symbols, nan));
    }
    std::printf("bollinger_60k_adds_one_nan_ms: %.1f\n", withNan * 1000);
    std::printf("bollinger_60k_adds_no_nan_ms: %.1f\n", without * 1000);
    std::printf("bollinger_60k_adds_nan_ratio: %.2f\n", withNan / without);
    std::printf("bollinger_60k_adds_nan_ratio_goal: 1.5\n");
    return 0;
}
