// The program under load: its instrumented build (the same main(), see tools/instrumented-desk)
// on a private Xvfb display with all eight alert windows shown, logged in through its own main
// window (typed with xdotool). Two feeds: 2,000 alerts a second for 20 seconds, and a burst of
// 20,000 a second for 5 seconds that then stops.
// It prints the program's CPU time per alert, the worst lateness of a 16 ms timer inside it
// (PRAVEL_STALL_PROBE), the longest the event loop was kept from a 60 Hz frame, and how long
// after the burst's last alert left the server a grid last painted. Each is measured twice in
// the same run: as the program paints, and with PRAVEL_FULL_REPAINT=1, which paints as it did
// before it painted only what changed (see src/ui/grid/PaintingBaseline.h). The idle program,
// shown but not logged in, is the baseline of the stall and CPU figures. The load is run once
// more with --no-journal: the GUI thread's and the whole program's CPU with the journal against
// without it, and the bytes each journaled alert takes on the disk.
#include "AlertServerProcess.h"
#include "EndToEnd.h"
#include "JournalDiskBytes.h"
#include "journal/JournalStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>

using namespace EndToEnd;

namespace {

constexpr int AlertRate = 2000;
constexpr int LoadSeconds = 20;
constexpr int BurstRate = 20000;
constexpr int BurstSeconds = 5;
constexpr int IdleSeconds = 10;
constexpr int SettleMs = 3000;
constexpr int StepTimeoutMs = 20000;
// One frame at 60 Hz.
constexpr double FrameMs = 1000.0 / 60;

// A child process that goes with the benchmark: stopped when the object goes, and by the system
// should the benchmark die.
class TChild : public QProcess
{
public:
    ~TChild() override { Stop(); }

    void Start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        setProgram(program);
        setArguments(arguments);
        setProcessEnvironment(environment);
        setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        start();
    }

    void Stop()
    {
        if (state() == QProcess::NotRunning)
            return;
        terminate();
        if (!waitForFinished(5000)) {
            kill();
            waitForFinished(5000);
        }
    }
};

// Runs xdotool on the display and returns what it printed; empty when it failed or hung.
QString XDoTool(const QProcessEnvironment &display, const QStringList &arguments)
{
    TChild tool;
    tool.Start(QStringLiteral("xdotool"), arguments, display);
    if (!tool.waitForFinished(StepTimeoutMs))
        return {};
    return tool.exitCode() == 0 ? QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed()
                                : QString();
}

// User and system CPU time of a process or, given one of its threads, of that thread alone, in
// seconds.
double CpuSeconds(qint64 pid, qint64 thread = 0)
{
    QFile stat(thread ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread)
                      : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which may hold blanks, start behind its ')'.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The worst lateness the probe noted in each second that ended within (from, to], in ms.
std::vector<double> SecondsWorstLateness(const QString &probeFile, double fromMs, double toMs)
{
    std::vector<double> worst;
    QFile file(probeFile);
    if (!file.open(QIODevice::ReadOnly))
        return worst;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() < 2)
            continue;
        const double at = fields[0].toDouble();
        if (at > fromMs && at <= toMs)
            worst.push_back(fields[1].toDouble());
    }
    return worst;
}

double NowMs()
{
    return WallSeconds() * 1000;
}

struct TPhase
{
    double CpuSeconds;
    // Of the GUI thread alone.
    double GuiCpuSeconds;
    // The worst lateness of the probe's timer in each second.
    std::vector<double> LatenessMs;
};

// CPU time and worst lateness of the program over the next seconds.
TPhase Measure(qint64 pid, const QString &probeFile, int seconds)
{
    // The GUI thread is the one the process began with.
    const double startMs = NowMs(), startCpu = CpuSeconds(pid), startGui = CpuSeconds(pid, pid);
    QThread::sleep(seconds);
    const double cpu = CpuSeconds(pid) - startCpu;
    const double gui = CpuSeconds(pid, pid) - startGui;
    // The probe writes once a second; wait for the line that covers the end.
    QThread::msleep(1100);
    return {cpu, gui, SecondsWorstLateness(probeFile, startMs + 1000, NowMs())};
}

// The last line's note of when a grid last painted, in ms on the monotonic clock; 0 if none.
double LastGridPaintMs(const QString &probeFile)
{
    QFile file(probeFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    double last = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        if (fields.size() >= 3)
            last = fields[2].toDouble();
    }
    return last;
}

int Fail(const QString &what)
{
    std::printf("e2e_gui_error: %s\n", qPrintable(what));
    return 1;
}

// One program start: a fresh alert server with the given feed, the program logged in against
// it, and measurements taken while it runs.
struct TSession
{
    bool FullRepaint = false;
    bool MeasureIdle = false;
    // 0: a burst that ends by itself.
    int LoadSeconds = 0;
    bool Journal = true;
};

struct TSessionResult
{
    TPhase Idle;
    TPhase Load;
    // The burst: the worst second's lateness from its start until a second after its end, and
    // how long after the server sent its last alert a grid last painted.
    double BurstWorstStallMs = 0;
    double BurstLastShownMs = 0;
    // The journal the program left: the alerts in it and the bytes its files take on the disk.
    qint64 JournalRows = 0;
    double JournalBytesOnDisk = 0;
};

class TBench
{
public:
    bool Start(QString &error)
    {
        // Xvfb picks a free display itself and names it on the given descriptor.
        m_xvfb.Start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1600x1000x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_xvfb.waitForReadyRead(StepTimeoutMs)) {
            error = QStringLiteral("Xvfb did not start");
            return false;
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        m_loopFile = m_folder.filePath(QStringLiteral("alerts.txt"));
        m_burstFile = m_folder.filePath(QStringLiteral("burst.txt"));
        if (!WriteReplayFile(m_loopFile, 100000, 31) ||
            !WriteReplayFile(m_burstFile, BurstRate * BurstSeconds, 37)) {
            error = QStringLiteral("cannot write the replay files");
            return false;
        }
        // A private settings folder that shows all eight windows side by side.
        m_config = m_folder.filePath(QStringLiteral("config"));
        QDir().mkpath(m_config + QStringLiteral("/Zantiq"));
        QFile settings(m_config + QStringLiteral("/Zantiq/Pravel Alerts.ini"));
        if (!settings.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write the settings");
            return false;
        }
        settings.write("[Main]\nUser=\nLeft=10\nTop=10\n");
        for (int n = 1; n <= 8; ++n)
            settings.write(QStringLiteral("[Window%1]\nLeft=%2\nTop=%3\nWidth=390\nHeight=440\n"
                                          "State=0\nVisible=1\n")
                               .arg(n)
                               .arg(10 + (n - 1) % 4 * 395)
                               .arg(270 + (n - 1) / 4 * 360)
                               .toLatin1());
        return true;
    }

    bool Run(const TSession &session, TSessionResult &result, QString &error)
    {
        QStringList feed{QStringLiteral("--replay"), session.LoadSeconds ? m_loopFile : m_burstFile,
                         QStringLiteral("--rate"),
                         QString::number(session.LoadSeconds ? AlertRate : BurstRate)};
        if (session.LoadSeconds)
            feed << QStringLiteral("--loop");
        AlertServerProcess server(feed);
        if (!server.Start()) {
            error = server.ErrorString();
            return false;
        }
        const QString probeFile =
            m_folder.filePath(QStringLiteral("stalls-%1.txt").arg(++m_sessions));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        // The journal of each run in a folder of its own, never the user's.
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_folder.filePath(QStringLiteral("data-%1").arg(m_sessions)));
        environment.insert(QStringLiteral("PRAVEL_STALL_PROBE"), probeFile);
        if (session.FullRepaint)
            environment.insert(QStringLiteral("PRAVEL_FULL_REPAINT"), QStringLiteral("1"));
        else
            environment.remove(QStringLiteral("PRAVEL_FULL_REPAINT"));
        TChild program;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.Start(
            qEnvironmentVariable("PRAVEL_BUILD_DIR") +
                QStringLiteral("/tools/instrumented-desk/pravel-alerts-instrumented"),
            QStringList{QStringLiteral("--server"), QString::fromStdString(server.Address())} +
                (session.Journal ? QStringList() : QStringList{QStringLiteral("--no-journal")}),
            environment);
        if (!program.waitForStarted(StepTimeoutMs)) {
            error = QStringLiteral("cannot start pravel-alerts: ") + program.errorString();
            return false;
        }
        const QString mainWindow =
            XDoTool(environment,
                    {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                     QStringLiteral("^Pravel TEST [0-9.]+$")})
                .section(QLatin1Char('\n'), 0, 0);
        if (mainWindow.isEmpty()) {
            error = QStringLiteral("the main window did not appear");
            return false;
        }
        QThread::msleep(SettleMs);
        if (session.MeasureIdle)
            result.Idle = Measure(program.processId(), probeFile, IdleSeconds);

        // A click into each field gives it the keyboard, as a user logs in; Return in the
        // password field logs in.
        XDoTool(environment, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), mainWindow});
        for (const QStringList &step :
             {QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow,
                          QStringLiteral("100"), QStringLiteral("100"), QStringLiteral("click"),
                          QStringLiteral("1")},
              QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                          QStringLiteral("bench-trader")},
              QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), mainWindow,
                          QStringLiteral("270"), QStringLiteral("100"), QStringLiteral("click"),
                          QStringLiteral("1")},
              QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                          QStringLiteral("bench-password")},
              QStringList{QStringLiteral("key"), QStringLiteral("Return")}})
            XDoTool(environment, step);
        const auto subscribed = [&server] {
            for (const auto &request : server.Requests())
                if (request.Command() == "add_alert_category")
                    return true;
            return false;
        };
        for (int waited = 0; !subscribed(); waited += 100) {
            if (waited > StepTimeoutMs) {
                error = QStringLiteral("the program did not log in");
                return false;
            }
            QThread::msleep(100);
        }
        const double feedStartMs = NowMs();
        if (session.LoadSeconds) {
            // Lists at their cap: the quickstrike and symbol-only ones take 4,000 alerts to fill.
            QThread::msleep(SettleMs);
            result.Load = Measure(program.processId(), probeFile, session.LoadSeconds);
        } else {
            std::vector<QJsonObject> ends;
            for (int waited = 0; (ends = server.Records(QStringLiteral("feed_end"))).empty();
                 waited += 100) {
                if (waited > BurstSeconds * 1000 + StepTimeoutMs) {
                    error = QStringLiteral("the burst did not end");
                    return false;
                }
                QThread::msleep(100);
            }
            const double endMs = ends.front().value(QStringLiteral("at_ms")).toDouble();
            // The grids have caught up once their last paint stays put for a while.
            double lastPaint = 0;
            for (int waited = 0; waited < StepTimeoutMs; waited += 1000) {
                QThread::msleep(1000);
                const double now = LastGridPaintMs(probeFile);
                if (now > endMs && now == lastPaint)
                    break;
                lastPaint = now;
            }
            result.BurstLastShownMs = lastPaint - endMs;
            const std::vector<double> lateness =
                SecondsWorstLateness(probeFile, feedStartMs, endMs + 1000);
            result.BurstWorstStallMs = Percentile(lateness, 1);
        }
        const bool stayed = program.state() == QProcess::Running && server.Closures() == 0;
        program.Stop();
        server.Stop();
        if (session.Journal && !JournalFigures(environment, result, error))
            return false;
        if (!stayed) {
            error = QStringLiteral("the program or its connection did not last the run");
            return false;
        }
        if ((session.MeasureIdle && result.Idle.LatenessMs.empty()) ||
            (session.LoadSeconds && (result.Load.LatenessMs.empty() || result.Load.CpuSeconds < 0 ||
                                     result.Load.GuiCpuSeconds < 0))) {
            error = QStringLiteral("the stall probe or the CPU time could not be read");
            return false;
        }
        return true;
    }

    void Stop() { m_xvfb.Stop(); }

private:
    // Reads the journal the program wrote into its data folder.
    static bool JournalFigures(const QProcessEnvironment &environment, TSessionResult &result,
                               QString &error)
    {
        const QString fileName = environment.value(QStringLiteral("XDG_DATA_HOME")) +
                                 QStringLiteral("/Zantiq/Pravel Alerts/journal.sqlite");
        try {
            result.JournalRows =
                TJournalStore(TJournalTarget::File(fileName), TJournalStore::Read).Count({});
        } catch (const std::exception &failure) {
            error = QStringLiteral("cannot read the journal: ") +
                    QString::fromLocal8Bit(failure.what());
            return false;
        }
        result.JournalBytesOnDisk = JournalDiskBytes(fileName);
        return result.JournalRows > 0;
    }

    TChild m_xvfb;
    QString m_display;
    QTemporaryDir m_folder;
    QString m_loopFile, m_burstFile, m_config;
    int m_sessions = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    LocateBuildFolder();
    for (const char *tool : {"Xvfb", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("e2e_gui_skipped: %s is not installed (scripts/setup installs it)\n", tool);
            return 0;
        }
    }
    TBench bench;
    QString error;
    if (!bench.Start(error))
        return Fail(error);
    TSessionResult now, full, burst, fullBurst, unjournaled;
    if (!bench.Run({false, true, LoadSeconds}, now, error) ||
        !bench.Run({false, false, LoadSeconds, false}, unjournaled, error) ||
        !bench.Run({true, false, LoadSeconds}, full, error) ||
        !bench.Run({false, false, 0}, burst, error) ||
        !bench.Run({true, false, 0}, fullBurst, error))
        return Fail(error);
    bench.Stop();

    const double alerts = double(AlertRate) * LoadSeconds;
    const double usPerAlert = now.Load.CpuSeconds / alerts * 1e6;
    const double fullUsPerAlert = full.Load.CpuSeconds / alerts * 1e6;
    std::printf("e2e_gui_alerts_per_s: %d\n", AlertRate);
    std::printf("e2e_gui_cpu_us_per_alert: %.1f\n", usPerAlert);
    std::printf("e2e_gui_cpu_us_per_alert_goal: <= 25\n");
    std::printf("e2e_gui_full_repaint_cpu_us_per_alert: %.1f\n", fullUsPerAlert);
    std::printf("e2e_gui_cpu_ratio_to_full_repaint: %.2f\n", usPerAlert / fullUsPerAlert);
    std::printf("e2e_gui_cpu_ratio_to_full_repaint_goal: <= 0.33\n");
    std::printf("e2e_gui_cpu_share_of_one_core: %.3f\n", now.Load.CpuSeconds / LoadSeconds);
    std::printf("e2e_gui_full_repaint_cpu_share_of_one_core: %.3f\n",
                full.Load.CpuSeconds / LoadSeconds);
    std::printf("e2e_gui_idle_cpu_share_of_one_core: %.3f\n", now.Idle.CpuSeconds / IdleSeconds);
    std::printf("e2e_gui_worst_stall_ms: %.1f\n", Percentile(now.Load.LatenessMs, 1));
    std::printf("e2e_gui_worst_stall_ms_goal: <= 8\n");
    std::printf("e2e_gui_full_repaint_worst_stall_ms: %.1f\n", Percentile(full.Load.LatenessMs, 1));
    std::printf("e2e_gui_idle_worst_stall_ms: %.1f\n", Percentile(now.Idle.LatenessMs, 1));
    // On a shared machine the single worst second may be a neighbour's doing; the median second
    // shows what the program's own work costs the loop.
    std::printf("e2e_gui_median_second_worst_stall_ms: %.1f\n",
                Percentile(now.Load.LatenessMs, 0.5));
    std::printf("e2e_gui_full_repaint_median_second_worst_stall_ms: %.1f\n",
                Percentile(full.Load.LatenessMs, 0.5));
    std::printf("e2e_gui_idle_median_second_worst_stall_ms: %.1f\n",
                Percentile(now.Idle.LatenessMs, 0.5));
    std::printf("e2e_gui_burst_alerts_per_s: %d for %d s\n", BurstRate, BurstSeconds);
    std::printf("e2e_gui_burst_worst_stall_ms: %.1f\n", burst.BurstWorstStallMs);
    std::printf("e2e_gui_burst_worst_stall_ms_goal: <= %.1f\n", FrameMs);
    std::printf("e2e_gui_full_repaint_burst_worst_stall_ms: %.1f\n", fullBurst.BurstWorstStallMs);
    std::printf("e2e_gui_burst_last_shown_after_end_ms: %.0f\n", burst.BurstLastShownMs);
    std::printf("e2e_gui_burst_last_shown_after_end_ms_goal: <= 250\n");
    std::printf("e2e_gui_full_repaint_burst_last_shown_after_end_ms: %.0f\n",
                fullBurst.BurstLastShownMs);
    std::printf("e2e_gui_thread_cpu_us_per_alert: %.1f\n", now.Load.GuiCpuSeconds / alerts * 1e6);
    std::printf("e2e_gui_thread_cpu_us_per_alert_no_journal: %.1f\n",
                unjournaled.Load.GuiCpuSeconds / alerts * 1e6);
    std::printf("e2e_gui_journal_thread_cpu_ratio: %.3f\n",
                now.Load.GuiCpuSeconds / unjournaled.Load.GuiCpuSeconds);
    std::printf("e2e_gui_journal_thread_cpu_ratio_goal: <= 1.10\n");
    std::printf("e2e_gui_cpu_us_per_alert_no_journal: %.1f\n",
                unjournaled.Load.CpuSeconds / alerts * 1e6);
    std::printf("e2e_gui_journal_process_cpu_ratio: %.3f\n",
                now.Load.CpuSeconds / unjournaled.Load.CpuSeconds);
    std::printf("e2e_gui_journal_disk_bytes_per_alert: %.1f (%lld alerts)\n",
                now.JournalBytesOnDisk / double(now.JournalRows), now.JournalRows);
    return 0;
}
