// pravel-soak: runs the client core against the alert server's fault modes and against proxies
// that die, cycle after cycle, and checks recoveries, lost and repeated frames, crashes and
// memory. Each scenario runs in a child process of its own, so that a crash is counted instead
// of ending the soak. See --help.
#include "ProxySoak.h"
#include "ResidentMemory.h"
#include "SessionSoak.h"
#include "SoakReport.h"
#include "SoakScenarios.h"
#include "shared/ErrorReports.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>
#include <map>
#include <set>

namespace {

const char Description[] =
    "Runs the client core (main connection, conversation, socket and tunnel transports) against\n"
    "the alert server's fault modes and against proxies that die, one scenario after the other,\n"
    "each in a child process. Prints \"soak.SCENARIO.FIGURE: VALUE\" lines and totals, and exits\n"
    "with 1 when a check failed, a scenario crashed or hung.";

// A scenario's own time is spent on cycles; starting and stopping servers and proxies, and the
// last cycle begun, come on top.
const int GraceSeconds = 60;
const long MemoryLimitKiB = 4 * 1024;

// Figures that add up over the scenarios, and the one that is the worst of them.
const std::set<std::string> SummedFigures{"cycles",
                                          "faults_injected",
                                          "recoveries",
                                          "frames_lost",
                                          "frames_duplicated",
                                          "alerts_received",
                                          "direct_connections",
                                          "dead_proxy_attempts"};
// Each scenario is a process of its own, so Supervise keeps the highest of these values instead of
// a sum.
const char WorstFigure[] = "rss_growth_kib";

// Runs one scenario in this process and returns what becomes its exit code: 1 when at least one
// check failed, otherwise 0.
int RunScenario(const TSoakScenario &scenario, int seconds, int maxCycles)
{
    TSoakReport report(scenario.Name);
    long errorReports = 0;
    // The core reports every bad stream it meets, and the soak feeds it hundreds on purpose.
    SetDebugOutputDestination([&errorReports](const std::string &) { ++errorReports; });
    TMemoryFigures memory;
    const TSoakBudget budget{TSoakBudget::TClock::now() + std::chrono::seconds(seconds), maxCycles};
    if (scenario.Ending == TSoakEnding::ProxyGone)
        RunProxyScenario(scenario, budget, report, memory);
    else
        RunSessionScenario(scenario, budget, report, memory);
    report.Set("error_reports", errorReports);
    memory.End(report, MemoryLimitKiB);
    // Get returns 0 for a figure that was never created, so a scenario that made no cycle fails
    // here instead of passing with nothing checked. The check has to come before Print, which
    // writes only what the report holds by then.
    report.Check(report.Get("cycles") > 0, "not a single cycle");
    report.Print();
    // The destination set above refers to the local errorReports, so it is replaced before that
    // variable goes away.
    SetDebugOutputDestination({});
    return report.Failed() ? 1 : 0;
}

// Runs the scenarios one at a time, each in a child started from this same executable with
// --scenario, echoes the child's standard output and gathers the totals from the lines in it. The
// result is the exit code of the whole soak.
int Supervise(const std::vector<TSoakScenario> &scenarios, int seconds, int maxCycles)
{
    // The line "soak.close.cycles: 12" gives the key cycles and the value 12. Scenario names
    // contain hyphens, hence the wider class for that part. The number must end the line, so a
    // failure line, which ends in "(3 times)", is not taken for a figure.
    static const QRegularExpression figure(QStringLiteral("^soak\\.[\\w-]+\\.(\\w+): (-?\\d+)$"));
    static const QRegularExpression failure(QStringLiteral("^soak\\.[\\w-]+\\.failed: "));
    int weights = 0;
    for (const TSoakScenario &scenario : scenarios)
        weights += scenario.Weight;
    // Every summed figure starts at 0, so its total is printed even when no child reported it.
    std::map<std::string, long long> totals;
    for (const std::string &name : SummedFigures)
        totals[name] = 0;
    // Starting from 0 means that a scenario with negative growth does not show up in the worst
    // value.
    long long worstGrowth = 0;
    int crashes = 0;
    int hangs = 0;
    int failedChecks = 0;
    int failedScenarios = 0;
    for (const TSoakScenario &scenario : scenarios) {
        // With all scenarios the weights add up to 17, so 300 seconds give 52 to a scenario of
        // weight 3 and 17 to one of weight 1. The minimum of 1 matters because the child refuses
        // --seconds 0. The cycle limit is not divided: each child gets the full number.
        const int share = std::max(1, seconds * scenario.Weight / std::max(weights, 1));
        QProcess child;
        // Errors go straight to this process's own error stream, which leaves only standard output
        // to be parsed below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--scenario", QString::fromStdString(scenario.Name), "--seconds",
                     QString::number(share), "--max-cycles", QString::number(maxCycles)});
        const char *name = scenario.Name.c_str();
        // The wait is in milliseconds: a share of 17 seconds allows 77000. QProcess buffers the
        // child's output during the wait, so it can be read in one piece afterwards.
        if (!child.waitForFinished((share + GraceSeconds) * 1000)) {
            child.kill();
            // Waits for the killed process to be gone, so that the output and exit status read
            // below are final.
            child.waitForFinished();
            ++hangs;
            std::printf("soak.%s.hung: 1\n", name);
        }
        const QStringList lines =
            QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            std::printf("%s\n", qPrintable(line));
            // Counts kinds of failure, not occurrences: a line that ends in "(50 times)" adds 1.
            if (failure.match(line).hasMatch())
                ++failedChecks;
            const QRegularExpressionMatch match = figure.match(line);
            if (!match.hasMatch())
                continue;
            const std::string key = match.captured(1).toStdString();
            const long long value = match.captured(2).toLongLong();
            // Other figures, such as error_reports, are echoed above but enter no total.
            if (SummedFigures.contains(key))
                totals[key] += value;
            else if (key == WorstFigure)
                worstGrowth = std::max(worstGrowth, value);
        }
        // The exit code means something only after a normal exit, so the status is tested first. A
        // code other than 0 fails the soak even if the child printed no failure line, as when it
        // rejects its arguments with 2.
        if (child.exitStatus() == QProcess::CrashExit) {
            ++crashes;
            std::printf("soak.%s.crashed: 1\n", name);
        } else if (child.exitCode() != 0) {
            ++failedScenarios;
        }
        // Shows the finished scenario's lines before the next child starts, even when the output
        // goes to a file or pipe.
        std::fflush(stdout);
    }
    std::printf("soak.total.scenarios: %zu\n", scenarios.size());
    for (const auto &[key, value] : totals)
        std::printf("soak.total.%s: %lld\n", key.c_str(), value);
    std::printf("soak.total.%s_worst: %lld\n", WorstFigure, worstGrowth);
    std::printf("soak.total.crashes: %d\n", crashes);
    std::printf("soak.total.hangs: %d\n", hangs);
    std::printf("soak.total.failed_checks: %d\n", failedChecks);
    std::printf("soak.total.failed_scenarios: %d\n", failedScenarios);
    const bool passed = crashes == 0 && hangs == 0 && failedChecks == 0 && failedScenarios == 0;
    std::printf("soak.result: %s\n", passed ? "pass" : "FAIL");
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // A value already in the environment wins over the one built in. Child processes inherit the
    // variable, so they work with the same directory as the parent.
    if (qEnvironmentVariableIsEmpty("PRAVEL_BUILD_DIR"))
        qputenv("PRAVEL_BUILD_DIR", PRAVEL_BUILD_DIR);

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    const QCommandLineOption seconds(
        QStringLiteral("seconds"),
        QStringLiteral("Time for all scenarios together, shared by weight (default 300)."),
        QStringLiteral("N"), QStringLiteral("300"));
    const QCommandLineOption maxCycles(QStringLiteral("max-cycles"),
                                       QStringLiteral("Most cycles per scenario (default 400)."),
                                       QStringLiteral("N"), QStringLiteral("400"));
    const QCommandLineOption only(QStringLiteral("only"),
                                  QStringLiteral("Run only these scenarios (comma-separated)."),
                                  QStringLiteral("NAMES"));
    const QCommandLineOption scenario(
        QStringLiteral("scenario"),
        QStringLiteral("Run one scenario in this process, without a supervising parent."),
        QStringLiteral("NAME"));
    const QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the scenarios."));
    parser.addOptions({seconds, maxCycles, only, scenario, list});
    parser.process(application);

    bool ok = false;
    const int totalSeconds = parser.value(seconds).toInt(&ok);
    // The second toInt overwrites ok, so it runs only if the first succeeded; otherwise a bad
    // --seconds would be hidden by a good --max-cycles.
    const int cycles = ok ? parser.value(maxCycles).toInt(&ok) : 0;
    if (!ok || totalSeconds < 1 || cycles < 1) {
        std::fprintf(stderr, "pravel-soak: --seconds and --max-cycles take positive counts\n");
        return 2;
    }
    std::vector<TSoakScenario> scenarios = SoakScenarios();
    if (parser.isSet(list)) {
        for (const TSoakScenario &known : scenarios)
            std::printf("%s\n", known.Name.c_str());
        return 0;
    }
    // This is the mode Supervise starts its children in. It returns before Supervise is reached,
    // so a child never starts children of its own, and the whole of --seconds goes to the one
    // scenario.
    if (parser.isSet(scenario)) {
        for (const TSoakScenario &known : scenarios)
            if (known.Name == parser.value(scenario).toStdString())
                return RunScenario(known, totalSeconds, cycles);
        std::fprintf(stderr, "pravel-soak: no scenario %s\n", qPrintable(parser.value(scenario)));
        return 2;
    }
    // The list shrinks before Supervise adds up the weights, so the chosen scenarios share all the
    // time: --only close gets the full 300 seconds by default.
    if (parser.isSet(only)) {
        const QStringList wanted = parser.value(only).split(',', Qt::SkipEmptyParts);
        std::erase_if(scenarios, [&wanted](const TSoakScenario &known) {
            return !wanted.contains(QString::fromStdString(known.Name));
        });
        // A name that matches nothing leaves fewer scenarios than names, which stops the run
        // instead of silently skipping it. A name given twice is refused in the same way.
        if (scenarios.size() != std::size_t(wanted.size())) {
            std::fprintf(stderr, "pravel-soak: unknown scenario in --only (see --list)\n");
            return 2;
        }
    }
    return Supervise(scenarios, totalSeconds, cycles);
}
