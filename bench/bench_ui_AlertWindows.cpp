// Handling one alert in an alert window with a full list, against an empty one, and painting a
// grid that shows 1000 entries, against one that shows 10. Prints `name: value` lines; the
// ratios compare figures measured in this same run.

#include "ui/windows/AlertWindow.h"
#include "ui/grid/GridCellPainter.h"
#include "ui/grid/QuickStrikeGrid.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TCase
{
    std::function<void(int)> Timed;
    // Puts the window back into the state the measurement needs; not measured.
    std::function<void(int)> Untimed;
};

// The median over rounds of the mean time of one call, in nanoseconds, for each case. The cases
// take turns round by round, so that a busy machine slows them alike.
std::vector<double> NanosecondsPerCall(int rounds, int callsPerRound,
                                       const std::vector<TCase> &cases)
{
    std::vector<std::vector<double>> means(cases.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < cases.size(); ++c) {
            Clock::duration total{};
            for (int i = 0; i < callsPerRound; ++i) {
                const int call = round * callsPerRound + i;
                if (cases[c].Untimed)
                    cases[c].Untimed(call);
                const auto start = Clock::now();
                cases[c].Timed(call);
                total += Clock::now() - start;
            }
            means[c].push_back(std::chrono::duration<double, std::nano>(total).count() /
                               callsPerRound);
        }
    }
    std::vector<double> medians;
    for (auto &caseMeans : means) {
        std::nth_element(caseMeans.begin(), caseMeans.begin() + rounds / 2, caseMeans.end());
        medians.push_back(caseMeans[rounds / 2]);
    }
    return medians;
}

std::string Alert(const std::string &fieldLine)
{
    return "PRAVEL-main\r\n" + fieldLine;
}

std::string QuickStrikeAlert(int i)
{
    return Alert(
        "w_id=1&symbol=S" + std::to_string(i % 5000) + "&last=" + std::to_string(10 + i % 97) +
        ".25&prev_close=12.00&sma_divergence=-0.12&time=" + "09:31:" + std::to_string(10 + i % 50));
}

std::string BollingerAlert(const std::string &symbol, double dist)
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "w_id=3&symbol=%s&action=add&last=20.15&prev_close=20.50&dist_from_bb=%.2f",
                  symbol.c_str(), dist);
    return Alert(line);
}

void Print(const char *name, double value)
{
    std::printf("%s: %.3f\n", name, value);
}

void QuickStrikeAlerts()
{
    constexpr int Rounds = 21, Calls = 2000;
    std::vector<std::string> alerts;
    for (int i = 0; i < Rounds * Calls; ++i)
        alerts.push_back(QuickStrikeAlert(i));

    TAlertWindow empty;
    empty.SetupWindow(1);
    empty.show();
    TAlertWindow full;
    full.SetupWindow(1);
    full.show();
    for (int i = 0; i < 1000; ++i)
        full.ReceiveAlert(alerts[i]);

    const auto ns = NanosecondsPerCall(
        Rounds, Calls,
        {{[&](int i) { empty.ReceiveAlert(alerts[i]); }, [&](int) { empty.ClearWindow(); }},
         {[&](int i) { full.ReceiveAlert(alerts[i]); }, {}}});
    Print("quickstrike_alert_empty_list_ns", ns[0]);
    Print("quickstrike_alert_at_1000_ns", ns[1]);
    Print("quickstrike_alert_at_1000_ratio_to_empty (goal <= 2)", ns[1] / ns[0]);
}

void BollingerAlerts()
{
    constexpr int Rounds = 21, Calls = 2000;
    std::mt19937 random(7);
    std::vector<std::string> symbols;
    for (int i = 0; i < 1000; ++i)
        symbols.push_back("B" + std::to_string(i));
    const auto dist = [&] { return double(int(random() % 2001) - 1000) / 100.0; };

    // Baseline: an "add" into an empty list, which an untimed "delete" empties again.
    TAlertWindow empty;
    empty.SetupWindow(3);
    std::vector<std::string> adds, deletes;
    for (int i = 0; i < Rounds * Calls; ++i) {
        const std::string &symbol = symbols[i % 1000];
        adds.push_back(BollingerAlert(symbol, dist()));
        deletes.push_back(Alert("w_id=3&symbol=" + symbol + "&action=delete"));
    }
    // At 1000 symbols: each "add" moves a listed symbol to a new place.
    TAlertWindow full;
    full.SetupWindow(3);
    for (int i = 0; i < 1000; ++i)
        full.ReceiveAlert(BollingerAlert(symbols[i], dist()));
    std::vector<std::string> moves;
    for (int i = 0; i < Rounds * Calls; ++i)
        moves.push_back(BollingerAlert(symbols[random() % 1000], dist()));

    // Each alert handed over to the grid on its own, as when alerts come one per turn of the
    // event loop: the dearest case, since a burst in one turn is handed over once. The windows
    // stay hidden, so that the posted work run here is the hand-over and not painting.
    const auto alone = [](TAlertWindow &form, const std::string &alert) {
        form.ReceiveAlert(alert);
        QCoreApplication::sendPostedEvents();
    };
    const auto ns = NanosecondsPerCall(Rounds, Calls,
                                       {{[&](int i) { alone(empty, adds[i]); },
                                         [&](int i) {
                                             if (i > 0)
                                                 alone(empty, deletes[i - 1]);
                                         }},
                                        {[&](int i) { alone(full, moves[i]); }, {}}});
    Print("bollinger_alert_empty_list_ns", ns[0]);
    Print("bollinger_alert_at_1000_ns", ns[1]);
    Print("bollinger_alert_at_1000_ratio_to_empty (goal <= 2)", ns[1] / ns[0]);
}

// A quickstrike grid in a form of the given height, showing the given number of entries.
struct TPaintedGrid
{
    TPaintedGrid(int entries, int height)
    {
        form.setFont(AlertGridFont());
        form.resize(401, height);
        grid.resize(form.size());
        grid.SetTextColor(QColor(255, 75, 75));
        std::vector<TQuickStrikeEntry> list;
        for (int i = 0; i < entries; ++i)
            list.push_back({"SYM" + std::to_string(i), 10 + i * 0.25, 12.0, -0.12 * i, "09:31:05"});
        grid.SetEntries(TQuickStrikeEntries(list));
        form.show();
        target = QImage(grid.viewport()->size(), QImage::Format_RGB32);
    }
    void Paint() { grid.viewport()->render(&target); }

    QWidget form;
    TQuickStrikeGrid grid{&form};
    QImage target;
};

void Painting()
{
    constexpr int Rounds = 21, Calls = 20;
    // A view of exactly ten data rows below the header, so that both grids fill it.
    TPaintedGrid probe(10, 480);
    const int tenRows = 11 * probe.grid.DefaultRowHeight() +
                        (probe.grid.height() - probe.grid.viewport()->height());
    TPaintedGrid tenInTen(10, tenRows), thousandInTen(1000, tenRows);
    // The alert window's own size: the full list fills every row, the short one only ten.
    TPaintedGrid tenInWindow(10, 480), thousandInWindow(1000, 480);

    const auto ns = NanosecondsPerCall(Rounds, Calls,
                                       {{[&](int) { tenInTen.Paint(); }, {}},
                                        {[&](int) { thousandInTen.Paint(); }, {}},
                                        {[&](int) { tenInWindow.Paint(); }, {}},
                                        {[&](int) { thousandInWindow.Paint(); }, {}}});
    Print("paint_10_entries_ns", ns[0]);
    Print("paint_1000_entries_ns", ns[1]);
    Print("paint_1000_entries_ratio_to_10 (goal <= 1.5)", ns[1] / ns[0]);
    Print("paint_window_size_10_entries_ns", ns[2]);
    Print("paint_window_size_1000_entries_ns", ns[3]);
    // Here the longer list also puts text into the 15 rows that stay blank with ten entries.
    Print("paint_window_size_1000_entries_ratio_to_10", ns[3] / ns[2]);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A section name as the argument runs only that section, for profiling.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == "quickstrike")
        QuickStrikeAlerts();
    if (only.isEmpty() || only == "bollinger")
        BollingerAlerts();
    if (only.isEmpty() || only == "paint")
        Painting();
    return 0;
}
