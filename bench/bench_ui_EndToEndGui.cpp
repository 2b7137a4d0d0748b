// The program under load: the real pravel-alerts on a private Xvfb display with all eight alert
// windows shown, logged in through its own main window (typed with xdotool), fed 2,000 alerts a
// second for 30 seconds by the alert server. It prints the program's CPU time per alert and the
// worst lateness of a 16 ms timer inside it (PRAVEL_STALL_PROBE), the longest the event loop was
// kept from a 60 Hz frame. The baseline is the same program idle, shown but not logged in,
// measured in the same run.
#include "AlertServerProcess.h"
#include "EndToEnd.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>

using namespace EndToEnd;

namespace {

constexpr int AlertRate = 2000;
constexpr int LoadSeconds = 30;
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

// User and system CPU time of a process, in seconds.
double ProcessCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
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
        if (fields.size() != 2)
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
    // The worst lateness of the probe's timer in each second.
    std::vector<double> LatenessMs;
};

// CPU time and worst lateness of the program over the next seconds.
TPhase Measure(qint64 pid, const QString &probeFile, int seconds)
{
    const double startMs = NowMs(), startCpu = ProcessCpuSeconds(pid);
    QThread::sleep(seconds);
    const double cpu = ProcessCpuSeconds(pid) - startCpu;
    // The probe writes once a second; wait for the line that covers the end.
    QThread::msleep(1100);
    return {cpu, SecondsWorstLateness(probeFile, startMs + 1000, NowMs())};
}

int Fail(const QString &what)
{
    std::printf("e2e_gui_error: %s\n", qPrintable(what));
    return 1;
}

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

    // Xvfb picks a free display itself and names it on the given descriptor.
    TChild xvfb;
    xvfb.Start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    if (!xvfb.waitForReadyRead(StepTimeoutMs))
        return Fail(QStringLiteral("Xvfb did not start"));
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine()).trimmed();

    QTemporaryDir folder;
    const QString replayFile = folder.filePath(QStringLiteral("alerts.txt"));
    if (!WriteReplayFile(replayFile, 100000, 31))
        return Fail(QStringLiteral("cannot write ") + replayFile);
    AlertServerProcess server({QStringLiteral("--replay"), replayFile, QStringLiteral("--loop"),
                               QStringLiteral("--rate"), QString::number(AlertRate)});
    if (!server.Start())
        return Fail(server.ErrorString());

    // A private settings folder that shows all eight windows side by side.
    const QString config = folder.filePath(QStringLiteral("config"));
    QDir().mkpath(config + QStringLiteral("/Zantiq"));
    QFile settings(config + QStringLiteral("/Zantiq/Pravel Alerts.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("cannot write the settings"));
    settings.write("[Main]\nUser=\nLeft=10\nTop=10\n");
    for (int n = 1; n <= 8; ++n)
        settings.write(QStringLiteral("[Window%1]\nLeft=%2\nTop=%3\nWidth=390\nHeight=440\n"
                                      "State=0\nVisible=1\n")
                           .arg(n)
                           .arg(10 + (n - 1) % 4 * 395)
                           .arg(270 + (n - 1) / 4 * 360)
                           .toLatin1());
    settings.close();

    const QString probeFile = folder.filePath(QStringLiteral("stalls.txt"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("PRAVEL_STALL_PROBE"), probeFile);
    TChild program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.Start(
        qEnvironmentVariable("PRAVEL_BUILD_DIR") + QStringLiteral("/src/app/pravel-alerts"),
        {QStringLiteral("--server"), QString::fromStdString(server.Address())}, environment);
    if (!program.waitForStarted(StepTimeoutMs))
        return Fail(QStringLiteral("cannot start pravel-alerts: ") + program.errorString());

    const QString mainWindow =
        XDoTool(environment, {QStringLiteral("search"), QStringLiteral("--sync"),
                              QStringLiteral("--name"), QStringLiteral("^Pravel TEST [0-9.]+$")})
            .section(QLatin1Char('\n'), 0, 0);
    if (mainWindow.isEmpty())
        return Fail(QStringLiteral("the main window did not appear"));
    QThread::msleep(SettleMs);
    const TPhase idle = Measure(program.processId(), probeFile, IdleSeconds);

    // Without a window manager the main window takes the keyboard only once a key arrives, and
    // the first Tab then lands in the user name field; Return in the password field logs in.
    XDoTool(environment, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), mainWindow});
    for (const QStringList &step :
         {QStringList{QStringLiteral("key"), QStringLiteral("Tab")},
          QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                      QStringLiteral("bench-trader")},
          QStringList{QStringLiteral("key"), QStringLiteral("Tab")},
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
        if (waited > StepTimeoutMs)
            return Fail(QStringLiteral("the program did not log in"));
        QThread::msleep(100);
    }
    // Lists at their cap: the quickstrike and symbol-only ones take 4,000 alerts to fill.
    QThread::msleep(SettleMs);
    const TPhase load = Measure(program.processId(), probeFile, LoadSeconds);
    const bool stayed = program.state() == QProcess::Running && server.Closures() == 0;
    program.Stop();
    server.Stop();
    xvfb.Stop();
    if (!stayed)
        return Fail(QStringLiteral("the program or its connection did not last the run"));
    if (idle.LatenessMs.empty() || load.LatenessMs.empty() || load.CpuSeconds < 0)
        return Fail(QStringLiteral("the stall probe or the CPU time could not be read"));

    const double alerts = double(AlertRate) * LoadSeconds;
    std::printf("e2e_gui_alerts_per_s: %d\n", AlertRate);
    std::printf("e2e_gui_cpu_us_per_alert: %.1f\n", load.CpuSeconds / alerts * 1e6);
    std::printf("e2e_gui_cpu_share_of_one_core: %.3f\n", load.CpuSeconds / LoadSeconds);
    std::printf("e2e_gui_cpu_share_of_one_core_goal: < 0.25\n");
    std::printf("e2e_gui_idle_cpu_share_of_one_core: %.3f\n", idle.CpuSeconds / IdleSeconds);
    std::printf("e2e_gui_worst_stall_ms: %.1f\n", Percentile(load.LatenessMs, 1));
    std::printf("e2e_gui_worst_stall_ms_goal: <= %.1f\n", FrameMs);
    std::printf("e2e_gui_idle_worst_stall_ms: %.1f\n", Percentile(idle.LatenessMs, 1));
    // On a shared machine the single worst second may be a neighbour's doing; the median second
    // shows what the program's own work costs the loop.
    std::printf("e2e_gui_median_second_worst_stall_ms: %.1f\n", Percentile(load.LatenessMs, 0.5));
    std::printf("e2e_gui_idle_median_second_worst_stall_ms: %.1f\n",
                Percentile(idle.LatenessMs, 0.5));
    return 0;
}
