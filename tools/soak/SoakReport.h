#pragma once

#include <string>
#include <utility>
#include <vector>

// The figures and failed checks of one scenario, printed as "soak.SCENARIO.NAME: VALUE" lines
// that the supervising run reads back and adds up.
class TSoakReport
{
public:
    explicit TSoakReport(std::string scenario) : m_scenario(std::move(scenario)) {}

    // Adds to a figure, creating it at 0 first; figures print in the order they were created.
    void Add(const std::string &name, long long value = 1);
    void Set(const std::string &name, long long value);
    long long Get(const std::string &name) const;

    void Check(bool condition, const std::string &failure);
    bool Failed() const { return !m_failures.empty(); }

    // Writes every figure, then one "soak.SCENARIO.failed: TEXT (N times)" line per kind of
    // failure, so that a systematic failure does not flood the output.
    void Print() const;

private:
    long long &Figure(const std::string &name);

    std::string m_scenario;
    std::vector<std::pair<std::string, long long>> m_figures;
    std::vector<std::pair<std::string, int>> m_failures;
};
