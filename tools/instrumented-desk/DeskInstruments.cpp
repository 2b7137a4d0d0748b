// The program's own main() with measuring aids that the shipped program leaves out, switched on
// by the environment:
// - PRAVEL_STALL_PROBE=FILE: the event loop's lateness, and when a grid last painted, to FILE;
// - PRAVEL_FULL_REPAINT=1: the grids paint as they did before they painted only what changed,
//   the baseline against which the benchmarks measure today's painting;
// - PRAVEL_DEBUG_LOG=FILE: every line of the debug window's log to FILE as well.
#include "Instruments.h"

#include "shared/ErrorReports.h"
#include "ui/grid/OwnerDrawGrid.h"
#include "ui/grid/PaintingBaseline.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

// Notes when a grid last painted, on the monotonic clock.
class TGridPaintWatch : public QObject
{
public:
    using QObject::QObject;
    std::chrono::steady_clock::time_point LastPaint;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->parent() &&
            qobject_cast<TOwnerDrawGrid *>(watched->parent()))
            LastPaint = std::chrono::steady_clock::now();
        return false;
    }
};

// With PRAVEL_STALL_PROBE=FILE set, a 16 ms timer (one frame at 60 Hz) notes how late the event
// loop serves it, and every second one line "T WORST LASTPAINT" is appended to FILE: the
// monotonic clock, the second's worst lateness and when an alert grid last painted (0: never),
// all in milliseconds. For measuring the program under load.
void StartStallProbe(QObject *owner)
{
    using namespace std::chrono;
    static constexpr milliseconds Interval{16};
    const QString fileName = qEnvironmentVariable("PRAVEL_STALL_PROBE");
    if (fileName.isEmpty())
        return;
    auto *file = new QFile(fileName, owner);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    auto *timer = new QTimer(file);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(Interval);
    struct TTicks
    {
        steady_clock::time_point Last, SecondStart = steady_clock::now();
        steady_clock::duration Worst{};
    };
    auto ticks = std::make_shared<TTicks>();
    auto *paints = new TGridPaintWatch(file);
    QCoreApplication::instance()->installEventFilter(paints);
    QObject::connect(timer, &QTimer::timeout, file, [file, ticks, paints] {
        const auto now = steady_clock::now();
        if (ticks->Last != steady_clock::time_point())
            ticks->Worst = std::max(ticks->Worst, now - ticks->Last - Interval);
        ticks->Last = now;
        if (now - ticks->SecondStart < seconds(1))
            return;
        file->write(
            QByteArray::number(duration_cast<milliseconds>(now.time_since_epoch()).count()) + ' ' +
            QByteArray::number(duration<double, std::milli>(ticks->Worst).count(), 'f', 2) + ' ' +
            QByteArray::number(
                paints->LastPaint == steady_clock::time_point()
                    ? 0.0
                    : duration<double, std::milli>(paints->LastPaint.time_since_epoch()).count(),
                'f', 3) +
            '\n');
        ticks->Worst = {};
        ticks->SecondStart = now;
    });
    timer->start();
}

// With PRAVEL_DEBUG_LOG=FILE set, every line that reaches the debug window's log, reports and
// notes alike, is appended to FILE too, one line each, the moment it is written: what the desk
// told its trader, for a test that cannot read the window (native Wayland shows a test nothing).
void CopyDebugLog()
{
    const QString fileName = qEnvironmentVariable("PRAVEL_DEBUG_LOG");
    if (fileName.isEmpty())
        return;
    // Shared by both destinations, which outlive the application.
    auto file = std::make_shared<QFile>(fileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return;
    const auto copying = [file](TDebugOutputDestination destination) {
        return [file, destination = std::move(destination)](const std::string &text) {
            file->write(QByteArray::fromStdString(text) + '\n');
            if (destination)
                destination(text);
            else
                std::fprintf(stderr, "%s\n", text.c_str());
        };
    };
    SetDebugOutputDestination(copying(DebugOutputDestination()));
    SetDebugNoteDestination(copying(DebugNoteDestination()));
}

} // namespace

void StartInstruments(QApplication &application)
{
    PaintingBaseline::SetOn(qEnvironmentVariableIntValue("PRAVEL_FULL_REPAINT") != 0);
    StartStallProbe(&application);
    CopyDebugLog();
}
