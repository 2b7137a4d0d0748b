// The area an alert window repaints per alert, as a share of the whole grid: the real alert
// windows at 401 x 480 with full lists, fed one alert at a time and each let paint before the
// next. Measured as the grids paint, and in the same run with whole-window repaints (the cost
// they had before painting only what changed). Prints `name: value` lines.

#include "EndToEnd.h"
#include "ui/windows/AlertWindow.h"
#include "ui/grid/BollingerGrid.h"
#include "ui/grid/PaintingBaseline.h"
#include "ui/grid/QuickStrikeGrid.h"
#include "ui/grid/SymbolOnlyGrid.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPaintEvent>

#include <cstdio>
#include <memory>
#include <vector>

using namespace EndToEnd;

namespace {

constexpr int AlertsPerCase = 50;

// Adds up the area of every paint of a viewport.
class TPaintedArea : public QObject
{
public:
    explicit TPaintedArea(QWidget *viewport) { viewport->installEventFilter(this); }
    double Area = 0;
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            for (const QRect &part : static_cast<QPaintEvent *>(event)->region())
                Area += double(part.width()) * part.height();
        }
        return false;
    }
};

TOwnerDrawGrid *GridOf(const TAlertWindow &form)
{
    if (form.QuickStrikeGrid())
        return form.QuickStrikeGrid();
    if (form.BollingerGrid())
        return form.BollingerGrid();
    return form.SymbolOnlyGrid();
}

// The painted area per alert handed to the window, as a share of its grid's viewport.
double AreaPerAlert(TAlertWindow &form, TAlertLines &lines, bool fullRepaints)
{
    PaintingBaseline::SetOn(fullRepaints);
    TOwnerDrawGrid *grid = GridOf(form);
    const int interval =
        fullRepaints ? TOwnerDrawGrid::FullRepaintIntervalMs : TOwnerDrawGrid::RepaintIntervalMs;
    // Nothing left over from before.
    RunUntil([] { return false; }, 3 * TOwnerDrawGrid::FullRepaintIntervalMs);
    TPaintedArea painted(grid->viewport());
    for (int alert = 0; alert < AlertsPerCase; ++alert) {
        std::string text;
        do
            text = AlertText(lines.Next());
        while (AlertWindowId(text) != form.Tag());
        const int paints = painted.Paints;
        form.ReceiveAlert(text);
        // A Bollinger alert whose row lies below the view paints nothing.
        const QDeadlineTimer deadline(3 * interval);
        while (painted.Paints == paints && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    RunUntil([] { return false; }, 2 * interval);
    PaintingBaseline::SetOn(false);
    const QSize size = grid->viewport()->size();
    return painted.Area / AlertsPerCase / (double(size.width()) * size.height());
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::vector<std::unique_ptr<TAlertWindow>> windows;
    for (int n = 1; n <= 8; ++n) {
        windows.push_back(std::make_unique<TAlertWindow>());
        windows.back()->SetupWindow(n);
        windows.back()->resize(401, 480);
        windows.back()->show();
    }
    // Lists at their cap, as in a long session.
    TAlertLines lines(17);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = AlertText(lines.Next());
        for (auto &window : windows)
            window->ReceiveAlert(text);
    }
    RunUntil([] { return false; }, 500);

    struct TReport
    {
        const char *Name;
        int Window;
        const char *Goal;
    };
    for (const TReport &report : {TReport{"quickstrike", 1, "<= 0.2"},
                                  TReport{"symbol_only", 7, "-"}, TReport{"bollinger", 3, "-"}}) {
        TAlertWindow &form = *windows[std::size_t(report.Window - 1)];
        const double now = AreaPerAlert(form, lines, false);
        const double full = AreaPerAlert(form, lines, true);
        std::printf("painted_area_per_alert_%s_share_of_window: %.3f\n", report.Name, now);
        std::printf("painted_area_per_alert_%s_share_of_window_goal: %s\n", report.Name,
                    report.Goal);
        std::printf("painted_area_per_alert_%s_full_repaint_share_of_window: %.3f\n", report.Name,
                    full);
    }
    return 0;
}
