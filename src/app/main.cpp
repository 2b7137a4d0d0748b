#include "desktop/AlertSound.h"
#include "desktop/DesktopNotifier.h"
#include "pravel/AlertAnnouncer.h"
#include "pravel/DeclaredSettings.h"
#include "pravel/HeadlessClient.h"
#include "pravel/MainConnectionUnit.h"
#include "pravel/PasswordLine.h"
#include "shared/MiscDebugWindows.h"
#include "shared/ServerAddress.h"
#include "shared/TerminationSignals.h"
#include "ui/AlertWindowTestUnit.h"
#include "ui/ExternalLinkingUnit.h"
#include "ui/MiscDebugWindow.h"
#include "ui/OwnerDrawGrid.h"
#include "ui/PravelAlertsMain.h"
#include "ui/PravelApplication.h"
#include "ui/PreferredPlatform.h"

#include <QCommandLineParser>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
}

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

// The password of --headless: the first line of FILE, or of standard input without one. Never
// an argument, which every local user can read.
TPasswordLine ReadHeadlessPassword(const QString &fileName)
{
    if (fileName.isEmpty())
        return TPasswordLine::Read(STDIN_FILENO);
    return TPasswordLine::ReadFile(QFile::encodeName(fileName).toStdString());
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before the application exists, so that --help, --version and a
    // mistake are answered without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Pravel Trading Alerts: streams stock-market alerts from the alert server into eight "
        "alert windows."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("The alert server to connect to (default %1); an IPv6 address goes in "
                       "brackets: [::1]:9338.")
            .arg(QLatin1String(DefaultServerAddress)),
        QStringLiteral("HOST:PORT"));
    parser.addOption(serverOption);
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without a display: print every alert as one JSON line on standard "
                       "output and every change of the feed's health on standard error, until "
                       "SIGTERM or SIGINT. Output never waits for its reader: a reader more than "
                       "%1 MiB behind loses alerts, counted in a {\"dropped\":N,...} line once "
                       "it catches up. Exit status %2: standard output can no longer be written "
                       "(its reader has gone).")
            .arg(THeadlessClient::OutputCapacity / (1024 * 1024))
            .arg(OutputFailedExitStatus));
    const QCommandLineOption userOption(
        QStringLiteral("user"),
        QStringLiteral("With --headless: the user name (default: the one saved by the main "
                       "window)."),
        QStringLiteral("NAME"));
    const QCommandLineOption passwordFileOption(
        QStringLiteral("password-file"),
        QStringLiteral("With --headless: read the password from the first line of FILE (default: "
                       "from standard input), which must end within its first %1 KiB.")
            .arg(TPasswordLine::MaxBytes / 1024),
        QStringLiteral("FILE"));
    parser.addOption(headlessOption);
    parser.addOption(userOption);
    parser.addOption(passwordFileOption);
    // Qt-specific options (-platform, -style, ...) pass through to the application.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const bool parsed = parser.parse(arguments);
    const bool headless = parser.isSet(headlessOption);
    // Qt's own options mean nothing without a display.
    if (!parsed && (headless || parser.unknownOptionNames().isEmpty())) {
        QString error = parser.errorText();
        if (parser.unknownOptionNames().contains(QStringLiteral("password")))
            error += QStringLiteral(" (the password is read from --password-file FILE or "
                                    "standard input, never from the command line)");
        Print(stderr, QStringLiteral("pravel-alerts: %1\n").arg(error));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        // Without an application object the parser knows no program name.
        QString help = parser.helpText();
        const QString usage = QStringLiteral("Usage: ");
        const qsizetype nameEnd = help.indexOf(QLatin1Char(' '), usage.size());
        if (help.startsWith(usage) && nameEnd > 0)
            help.replace(usage.size(), nameEnd - usage.size(), QStringLiteral("pravel-alerts"));
        Print(stdout, help);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        Print(stdout, QStringLiteral("pravel-alerts %1\n").arg(QLatin1String(PRAVEL_VERSION)));
        return 0;
    }
    std::string serverAddress = DefaultServerAddress;
    if (parser.isSet(serverOption)) {
        const QString given = parser.value(serverOption);
        TServerAddress split = SplitServerAddress(given.toStdString());
        // Here the port is always named, so that a forgotten one is not taken for 8888.
        if (split.Problem.empty() && !split.PortGiven)
            split.Problem = "no port";
        if (!split.Problem.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: --server takes HOST:PORT or [IPV6]:PORT "
                                         "with a port from 1 to 65535, not \"%1\": %2\n")
                              .arg(given, QString::fromStdString(split.Problem)));
            return 2;
        }
        serverAddress = given.toStdString();
    }
    if (!headless && (parser.isSet(userOption) || parser.isSet(passwordFileOption))) {
        Print(stderr, QStringLiteral("pravel-alerts: --user and --password-file go with "
                                     "--headless\n"));
        return 2;
    }
    if (headless) {
        THeadlessOptions options{serverAddress, parser.value(userOption).toStdString(), {}};
        if (!parser.isSet(userOption))
            options.User = Settings::User.Read(TSettingsStore());
        if (options.User.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: --headless needs a user name: --user "
                                         "NAME, or one saved by the main window\n"));
            return 2;
        }
        TPasswordLine password = ReadHeadlessPassword(parser.value(passwordFileOption));
        const QString source =
            parser.isSet(passwordFileOption)
                ? QStringLiteral("--password-file \"%1\"").arg(parser.value(passwordFileOption))
                : QStringLiteral("standard input");
        if (!password.Problem.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: cannot take the password from %1: %2\n")
                              .arg(source, QString::fromLocal8Bit(password.Problem)));
            return 2;
        }
        if (password.Password.empty()) {
            Print(stderr, parser.isSet(passwordFileOption)
                              ? QStringLiteral("pravel-alerts: no password in %1\n").arg(source)
                              : QStringLiteral("pravel-alerts: --headless reads the password "
                                               "from standard input, and there was none\n"));
            return 2;
        }
        options.Password = std::move(password.Password);
        return RunHeadless(argc, argv, options);
    }

    // Qt reads the platform from the arguments; the environment is passed on to programs the
    // desk starts, which choose for themselves.
    QByteArray platform =
        PreferredPlatform(arguments, QProcessEnvironment::systemEnvironment()).toLocal8Bit();
    std::vector<char *> applicationArguments(argv, argv + argc);
    char platformOption[] = "-platform";
    if (!platform.isEmpty())
        applicationArguments.insert(applicationArguments.begin() + 1,
                                    {platformOption, platform.data()});
    int applicationArgumentCount = int(applicationArguments.size());
    applicationArguments.push_back(nullptr);
    TPravelApplication application(applicationArgumentCount, applicationArguments.data());
    // The title; a display name would be appended to every window's caption on X11.
    QCoreApplication::setApplicationName(QStringLiteral("Pravel Trading Alerts"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRAVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("pravel-alerts"));

    InstallDebugWindow();
    TMainConnection::GetInstance().SetServerAddress(serverAddress);

    MainForm = new TMainForm();
    TAlertSound sound;
    TDesktopNotifier notifier;
    sound.OnDebugText = notifier.OnDebugText = NoteInDebugLog;
    notifier.OnActivated = [](int WindowId) {
        if (MainForm)
            MainForm->ShowAlertWindow(WindowId);
    };
    MainForm->Announcer().OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
    MainForm->Announcer().OnNotify = [&notifier](int WindowId, const TAlertBatch &batch) {
        notifier.Notify(WindowId, AnnouncementSummary(WindowId, batch), AnnouncementBody(batch));
        // The taskbar's urgency hint, for a trader who is in another program.
        if (!QApplication::activeWindow()) {
            QWidget *window = MainForm->AlertWindows().at(std::size_t(WindowId - 1));
            QApplication::alert(window->isVisible() ? window : MainForm);
        }
    };
    AlertTestForm = new TAlertTestForm();
    new TExternalLinkingWindow();
    MainForm->show();
    // A log-out, a kill or Ctrl+C ends the program the way closing the main window does.
    TTerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TTerminationSignals::Received, MainForm,
                     &TMainForm::QuitOrderly);
    StartStallProbe(&application);
    const int result = application.exec();
    delete MainForm; // saves the settings
    return result;
}
