/*
 * Figures and failures sit in vectors searched from the front by name, so they print in the order
 * of first use, and a repeated failure only raises its count.
 */
#include "SoakReport.h"

#include <cstdio>

long long &TSoakReport::Figure(const std::string &name)
{
    for (auto &figure : m_figures)
        if (figure.first == name)
            return figure.second;
    // The reference points into the vector and holds only until another figure is created, so Add
    // and Set use it at once.
    return m_figures.emplace_back(name, 0).second;
}

void TSoakReport::Add(const std::string &name, long long value)
{
    Figure(name) += value;
}

void TSoakReport::Set(const std::string &name, long long value)
{
    Figure(name) = value;
}

// Unlike Figure, this creates nothing: an unknown name reads as 0 and adds no output line.
long long TSoakReport::Get(const std::string &name) const
{
    for (const auto &figure : m_figures)
        if (figure.first == name)
            return figure.second;
    return 0;
}

void TSoakReport::Check(bool condition, const std::string &failure)
{
    if (condition)
        return;
    for (auto &known : m_failures)
        if (known.first == failure) {
            ++known.second;
            return;
        }
    m_failures.emplace_back(failure, 1);
}

void TSoakReport::Print() const
{
    for (const auto &[name, value] : m_figures)
        std::printf("soak.%s.%s: %lld\n", m_scenario.c_str(), name.c_str(), value);
    for (const auto &[failure, count] : m_failures)
        std::printf("soak.%s.failed: %s (%d times)\n", m_scenario.c_str(), failure.c_str(), count);
    std::fflush(stdout);
}
