// What the end-to-end benchmarks share: a realistic alert feed for all eight windows, the client
// core as the program assembles it (main connection, eight alert windows with their lists and
// grids), and the clocks and gauges they read.
#pragma once

#include "pravel/connection/MainConnection.h"
#include "ui/windows/AlertWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace EndToEnd {

// The alert server fixture finds the server in the build folder; the benchmarks live in its
// bench/ folder.
inline void LocateBuildFolder()
{
    if (qEnvironmentVariableIsEmpty("PRAVEL_BUILD_DIR"))
        qputenv("PRAVEL_BUILD_DIR",
                QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/.."))
                    .absolutePath()
                    .toLocal8Bit());
}

// Field lines for all eight windows in equal shares. Each window kind draws its symbols from a
// thousand, so that the quickstrike and symbol-only lists run at their 1000-entry cap and the
// Bollinger lists settle at several hundred rows that keep moving; one Bollinger alert in seven
// deletes a row.
class TAlertLines
{
public:
    static constexpr int SymbolCount = 1000;

    explicit TAlertLines(std::uint32_t seed) : m_random(seed) {}

    std::string Next()
    {
        const int window = 1 + Draw(8);
        const std::string symbol = Symbol(Draw(SymbolCount));
        char line[256];
        int length;
        if (window <= 2) {
            const int prevClose = 1000 + Draw(50000);
            const int last = window == 1 ? prevClose - Draw(prevClose / 10) - 1
                                         : prevClose + Draw(prevClose / 10) + 1;
            length = std::snprintf(line, sizeof line,
                                   "w_id=%d&symbol=%s&last=%d.%02d&prev_close=%d.%02d"
                                   "&sma_divergence=%s%d.%02d&time=%s",
                                   window, symbol.c_str(), last / 100, last % 100, prevClose / 100,
                                   prevClose % 100, window == 1 ? "-" : "", Draw(6), Draw(100),
                                   Time().c_str());
        } else if (window <= 6) {
            if (Draw(7) == 0)
                length = std::snprintf(line, sizeof line, "w_id=%d&symbol=%s&action=delete&time=%s",
                                       window, symbol.c_str(), Time().c_str());
            else
                length = std::snprintf(
                    line, sizeof line,
                    "w_id=%d&symbol=%s&action=add&last=%d.%02d&prev_close=%d.%02d"
                    "&dist_from_bb=%s%d.%02d&time=%s",
                    window, symbol.c_str(), 10 + Draw(500), Draw(100), 10 + Draw(500), Draw(100),
                    window % 2 ? "-" : "", Draw(4), Draw(100), Time().c_str());
        } else {
            length = std::snprintf(line, sizeof line, "w_id=%d&symbol=%s&time=%s", window,
                                   symbol.c_str(), Time().c_str());
        }
        return std::string(line, std::size_t(length));
    }

private:
    int Draw(int range) { return int(m_random() % unsigned(range)); }

    // Three or four capital letters, as ticker symbols are.
    static std::string Symbol(int index)
    {
        std::string symbol;
        for (int n = index + 26 * 26; n > 0; n /= 26)
            symbol.insert(symbol.begin(), char('A' + n % 26));
        return symbol;
    }

    std::string Time()
    {
        char text[16];
        std::snprintf(text, sizeof text, "%02d%%3A%02d%%3A%02d", 9 + Draw(7), Draw(60), Draw(60));
        return text;
    }

    std::mt19937 m_random;
};

inline std::string AlertText(const std::string &fieldLine)
{
    return std::string(TMainConnection::AlertCategory) + "\r\n" + fieldLine;
}

// Writes count field lines as a replay file for the alert server.
inline bool WriteReplayFile(const QString &fileName, int count, std::uint32_t seed)
{
    std::ofstream file(fileName.toStdString(), std::ios::binary);
    TAlertLines lines(seed);
    for (int i = 0; i < count; ++i)
        file << lines.Next() << '\n';
    return bool(file);
}

// The client side of the program without its main window: the main connection and the eight
// alert windows, each set up with its number and then listening to the connection, as the main
// window does it. The windows stay hidden; their grids still take a copy of
// every list handed to them.
class TClientCore
{
public:
    explicit TClientCore(std::string serverAddress)
        : Connection(TMainConnection::TOptions{std::move(serverAddress)})
    {
        for (int i = 0; i < 8; ++i) {
            Windows.push_back(std::make_unique<TAlertWindow>());
            Windows.back()->SetupWindow(i + 1);
            Windows.back()->ListenTo(Connection);
        }
    }

    // Fills the lists as a long-running session would have them, handing the alerts to the
    // connection directly, as the alert test window does.
    void Prefill(int count, std::uint32_t seed)
    {
        TAlertLines lines(seed);
        for (int i = 0; i < count; ++i)
            Connection.AlertsArrived(true, AlertText(lines.Next()), {});
    }

    void LogIn()
    {
        Connection.SetUserName("bench-trader");
        Connection.SetPassword("bench-password");
    }

    // The list lengths of windows 1 to 8, for the record.
    std::string ListLengths() const
    {
        std::string text;
        for (const auto &window : Windows) {
            const TAlertWindowState &state = window->State();
            const int length =
                state.WindowKind() == wkBollinger     ? state.BollingerEntries().Entries().size()
                : state.WindowKind() == wkQuickStrike ? state.QuickStrikeEntries().size()
                                                      : state.SymbolOnlyEntries().size();
            text += (text.empty() ? "" : " ") + std::to_string(length);
        }
        return text;
    }

    TMainConnection Connection;
    std::vector<std::unique_ptr<TAlertWindow>> Windows;
};

// Runs the event loop until done() holds, or at most timeoutMs; false on the timeout.
//
// It waits as the program's own event loop does, blocked until something happens. (Qt's
// processEvents with a time limit never blocks, whatever its flags say: waiting with it spins,
// and the spinning would be billed as the client's work.)
inline bool RunUntil(const std::function<bool()> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Precise, so that it never fires before the deadline has expired.
    QTimer wakeAtDeadline;
    wakeAtDeadline.setTimerType(Qt::PreciseTimer);
    wakeAtDeadline.setSingleShot(true);
    wakeAtDeadline.start(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

inline double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Resident set size of this process, in bytes.
inline std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// The value below which the given fraction of samples lies (nearest rank).
inline double Percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    const auto rank =
        std::size_t(std::clamp(fraction * double(samples.size()), 1.0, double(samples.size()))) - 1;
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(rank), samples.end());
    return samples[rank];
}

} // namespace EndToEnd
