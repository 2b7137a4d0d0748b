#include "AlertServerProcess.h"
#include "ChimeRecorder.h"
#include "CsvReader.h"
#include "NotificationService.h"
#include "PulseAudioServer.h"
#include "XDisplayQueries.h"
#include "journal/JournalError.h"
#include "journal/JournalStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

// The built program on a real X display (Xvfb) under real window managers (openbox, and xfwm4
// which centres every new window), and on a real Wayland compositor (weston, natively and
// through XWayland), driven only through the window system, as a user drives it: the path from
// the user's last action to the settings file and back to the next start.
namespace {

const QString MainTitle = QStringLiteral("^Pravel TEST 1\\.1\\.1$");

// How often a wait asks the display again. A question costs a few round trips to the X server
// in this process, so a short step costs next to nothing and the test follows the desk closely.
constexpr int PollMs = 25;

// The colour of the marker that counts the alerts a held list keeps back
// (TOwnerDrawGrid::WaitingMarkColor; this test links no widget code).
constexpr quint32 WaitingMarkRgb = 0xffd23c;

QString TitlePattern(const QString &caption)
{
    return '^' + QRegularExpression::escape(caption) + '$';
}

// Every key and value of an INI file.
using TSettingsDump = std::map<QString, QString>;

// Read as plain text: the settings layer would hand back a cached parse of a file whose size
// and time did not change.
TSettingsDump ReadSettingsFile(const QString &fileName)
{
    QFile file(fileName);
    TSettingsDump dump;
    if (!file.open(QIODevice::ReadOnly))
        return dump;
    QString section;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith('[') && line.endsWith(']'))
            section = line.mid(1, line.size() - 2);
        else if (const qsizetype equals = line.indexOf('='); equals > 0)
            dump[section + '/' + line.left(equals)] = line.mid(equals + 1);
    }
    return dump;
}

} // namespace

// A step on the desk, or the test's failure with the reason the step gives in m_why.
#define VERIFY_STEP(step) QVERIFY2(step, qPrintable(m_why))

class tst_PravelAlertsDesktop : public QObject
{
    Q_OBJECT

    QString m_program;
    std::unique_ptr<QTemporaryDir> m_directory;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QString m_windowManagerName;
    QProcess m_bus;
    QString m_busAddress;
    QString m_display;
    QProcessEnvironment m_environment;
    // The read-only questions to the display in charge (the actions go through xdotool).
    std::unique_ptr<XDisplayQueries> m_queries;
    // Why the last helper that returned false or nothing did so, for the failure message.
    QString m_why;

    // Runs a command of the X tools on the test's display; its standard output, trimmed.
    QString X(const QString &program, const QStringList &arguments, bool *ok = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        const bool finished = process.waitForFinished(20000);
        if (!finished)
            process.kill(), process.waitForFinished();
        if (ok)
            *ok =
                finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // Whether the display still answers; false, with m_why set, once the connection broke,
    // since every answer after that is nothing.
    bool Answered()
    {
        if (m_queries->IsConnected())
            return true;
        m_why = "the display answers no more: " + m_queries->ErrorString();
        return false;
    }

    // The ids of the windows whose name matches, mapped ones only when visible is set.
    QStringList Windows(const QString &pattern, bool visible)
    {
        return m_queries->Windows(pattern, visible);
    }

    // The first mapped window whose name matches; empty, with m_why set, when none is mapped
    // within 20 s.
    QString WaitForWindow(const QString &pattern)
    {
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QTest::qWait(PollMs)) {
            const QStringList found = Windows(pattern, true);
            if (!found.isEmpty())
                return found.first();
            if (!Answered())
                return {};
        }
        m_why = "no window named " + pattern + " was shown within 20 s";
        return {};
    }

    // "Iconic", "Normal", or empty for a window that is withdrawn (hidden).
    QString WindowState(const QString &id) { return m_queries->WindowState(id); }

    // Asks the window manager to activate the window, and waits until it has.
    bool Activate(const QString &id)
    {
        if (id.isEmpty())
            return false; // m_why says which window never came
        X("xdotool", {"windowactivate", "--sync", id});
        return WaitUntilActive(id);
    }

    // Waits until the window manager has made the window the active one and X gives it the
    // keyboard. A window that the program opens takes the focus when the window manager gets to
    // it, which on a busy machine can come after the test has activated another window.
    bool WaitUntilActive(const QString &id)
    {
        QString active, focused;
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QTest::qWait(PollMs)) {
            active = m_queries->ActiveWindow();
            focused = m_queries->FocusedWindow();
            if (active == id && focused == id)
                return true;
            if (!Answered())
                return false;
        }
        m_why =
            QStringLiteral("window %1 did not become active with the keyboard within 20 s "
                           "(active: %2, keyboard: %3)")
                .arg(id, active.isEmpty() ? "none" : active, focused.isEmpty() ? "none" : focused);
        return false;
    }

    // Types keys into the window, which must be the active one. X hands the program its keys in
    // the order they were typed, so nothing is waited for after them: the caller waits for what
    // the keys do.
    bool Keys(const QString &window, const QStringList &keys)
    {
        if (!WaitUntilActive(window))
            return false;
        bool typed = false;
        X("xdotool", QStringList{"key", "--delay", "60"} + keys, &typed);
        if (!typed)
            m_why = "xdotool could not type " + keys.join(' ');
        return typed;
    }

    bool Type(const QString &window, const QString &text)
    {
        if (!WaitUntilActive(window))
            return false;
        bool typed = false;
        X("xdotool", {"type", "--delay", "60", text}, &typed);
        if (!typed)
            m_why = "xdotool could not type " + text;
        return typed;
    }

    QString SettingsFile() const
    {
        return m_directory->path() + "/config/Zantiq/Pravel Alerts.ini";
    }

    bool StartProgram(QProcess &program)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // No server: the layout is what this test is about.
        const QString address = QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
        program.setProcessEnvironment(m_environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--server", address});
        if (!program.waitForStarted(10000))
            return m_why = m_program + " does not start", false;
        return !WaitForWindow(MainTitle).isEmpty();
    }

    // Ends the program the given way and waits for its orderly end.
    bool EndProgram(QProcess &program, const QString &ending, const QString &mainTitle = MainTitle)
    {
        m_why = "the program did not end in order after " + ending;
        if (ending == "Alt+F4") {
            const QString main = WaitForWindow(mainTitle);
            if (!Activate(main) || !Keys(main, {"alt+F4"}))
                return false;
            // Now and then, on a busy machine, a close typed at once has gone unanswered with the
            // main window still up; whether the window manager or the program lost it is not
            // known yet. The trader would press again; so does the test, after logging how the
            // program's threads stood.
            if (!program.waitForFinished(10000) && program.state() != QProcess::NotRunning &&
                Windows(mainTitle, true).contains(main)) {
                qWarning("%s", qPrintable("Alt+F4 was typed again; after the first: " +
                                          DeskState(program)));
                if (!Activate(main) || !Keys(main, {"alt+F4"}))
                    return false;
            }
        } else {
            const int signalNumber = ending == "SIGTERM"  ? SIGTERM
                                     : ending == "SIGINT" ? SIGINT
                                                          : SIGHUP;
            ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        }
        // It may have ended already, which waitForFinished takes for a failure.
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(20000)) {
            m_why += " (" + DeskState(program) + ")";
            return false;
        }
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    // Which window has the keyboard and which are shown, how the threads of the program and of
    // the window manager stand, and what the window manager said: tells a key that went to
    // another window, or that the window manager did not act on, from a program that did not
    // end.
    QString DeskState(const QProcess &program)
    {
        QStringList shown;
        for (const QString &id : Windows(".", true))
            shown << m_queries->WindowName(id);
        return QStringLiteral("active: \"%1\"; keyboard: \"%2\"; shown: \"%3\"; the program's "
                              "threads: %4; the window manager's: %5; it said: \"%6\"")
            .arg(m_queries->WindowName(m_queries->ActiveWindow()),
                 m_queries->WindowName(m_queries->FocusedWindow()), shown.join("\", \""),
                 ThreadStates(program.processId()), ThreadStates(m_windowManager.processId()),
                 QString::fromLocal8Bit(m_windowManager.readAll()).trimmed());
    }

    // Each thread of a process with its kernel state (R runs, S sleeps, D waits on a device)
    // and the CPU it has used: tells a program stuck in a loop from one idle in its event loop.
    static QString ThreadStates(qint64 processId)
    {
        QStringList states;
        const QString tasks = QStringLiteral("/proc/%1/task").arg(processId);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(tasks + '/' + task + "/stat");
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // pid (name) state ... utime stime: the name may hold spaces, the rest follows it.
            const QByteArray stat = file.readAll();
            const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
            const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
            if (open < 0 || close < open || fields.size() < 13)
                continue;
            const double seconds =
                double(fields[11].toLongLong() + fields[12].toLongLong()) / ::sysconf(_SC_CLK_TCK);
            states << QStringLiteral("%1 %2 %3 s")
                          .arg(QString::fromUtf8(stat.mid(open + 1, close - open - 1)),
                               QString::fromLatin1(fields[0]), QString::number(seconds, 'f', 2));
        }
        return states.isEmpty() ? QStringLiteral("unknown") : states.join(", ");
    }

    static void Stop(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The window by which a window manager shows that it runs, named on the root window; empty
    // when no window manager ever ran. The name stays on the root window after the window
    // manager is gone, its window does not.
    QString SupportingWindow() { return m_queries->SupportingWindow(); }

    bool WindowExists(const QString &id) { return m_queries->WindowExists(id); }

    // The name the running window manager gives itself on the root window, empty without one.
    QString WindowManagerName()
    {
        const QString id = SupportingWindow();
        if (id.isEmpty())
            return {};
        return m_queries->WindowName(id);
    }

    // Stops the window manager and waits until the display has none: the X server destroys its
    // windows, the supporting one among them, and gives up its selections together once its
    // connection is gone. One started before then finds the display still taken.
    bool StopWindowManager()
    {
        const QString supporting = SupportingWindow();
        Stop(m_windowManager);
        m_windowManagerName.clear();
        if (supporting.isEmpty())
            return true;
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QTest::qWait(PollMs))
            if (!WindowExists(supporting))
                return Answered();
        m_why = "the supporting window " + supporting + " outlived its window manager by 20 s";
        return false;
    }

    // Makes the named window manager the one in charge of the display: it is once it names
    // itself on the root window. xfwm4 keeps its settings behind D-Bus, on a bus of the test's
    // own. On a busy machine a window manager has been seen to give up on a display that had
    // just come up; it is then started again.
    bool UseWindowManager(const QString &program, const QString &name, QString *said)
    {
        if (m_windowManagerName == name && m_windowManager.state() == QProcess::Running)
            return true;
        if (!StopWindowManager())
            return *said = m_why, false;
        QProcessEnvironment environment = m_environment;
        QStringList arguments{"--sm-disable"};
        if (program == "xfwm4") {
            if (m_bus.state() != QProcess::Running) {
                m_bus.setProcessEnvironment(m_environment);
                m_bus.start("dbus-daemon",
                            {"--session", "--nofork", "--nopidfile", "--print-address=1"});
                if (!m_bus.waitForStarted(10000))
                    return *said = "dbus-daemon is missing", false;
                for (QDeadlineTimer wait(20000); !m_bus.canReadLine() && !wait.hasExpired();)
                    m_bus.waitForReadyRead(200);
                m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
            }
            environment.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
            environment.insert("NO_AT_BRIDGE", "1");
            arguments = QStringList{"--compositor=off", "--sm-client-disable"};
        }
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_windowManager.start(program, arguments);
            if (!m_windowManager.waitForStarted(10000))
                return *said = program + " is missing (scripts/setup installs it)", false;
            for (QDeadlineTimer wait(30000); !wait.hasExpired(); QTest::qWait(PollMs)) {
                if (WindowManagerName() == name) {
                    m_windowManagerName = name;
                    return true;
                }
                if (!Answered())
                    return *said = m_why, false;
                if (m_windowManager.state() == QProcess::NotRunning)
                    break;
            }
            *said += QString::fromLocal8Bit(m_windowManager.readAll());
            if (!StopWindowManager())
                return *said += m_why, false;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("PRAVEL_BUILD_DIR") + "/src/app/pravel-alerts";
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());

        // The display number comes back on standard output, so no fixed number is ever taken.
        m_xvfb.start("Xvfb",
                     {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        QVERIFY2(m_xvfb.waitForStarted(10000), "Xvfb is missing (scripts/setup installs it)");
        QDeadlineTimer deadline(20000);
        while (!m_xvfb.canReadLine() && !deadline.hasExpired())
            m_xvfb.waitForReadyRead(200);
        m_display = ':' + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        QVERIFY2(m_display.size() > 1, "Xvfb gave no display");

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("DISPLAY", m_display);
        m_environment.insert("QT_QPA_PLATFORM", "xcb");
        m_environment.insert("XDG_CONFIG_HOME", m_directory->path() + "/config");
        m_environment.insert("XDG_RUNTIME_DIR", m_directory->path());
        m_environment.remove("WAYLAND_DISPLAY");
        m_environment.remove("SESSION_MANAGER");

        // The server may announce its number a moment before it takes clients.
        for (QDeadlineTimer wait(20000); !wait.hasExpired(); QTest::qWait(100)) {
            m_queries = std::make_unique<XDisplayQueries>(m_display);
            if (m_queries->IsConnected())
                break;
        }
        QVERIFY2(m_queries->IsConnected(), qPrintable(m_queries->ErrorString()));
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_windowManager, &m_bus, &m_xvfb})
            Stop(*process);
    }

    void init() { QDir(m_directory->path() + "/config").removeRecursively(); }

    // A display that stopped answering answers every question with nothing, which a check for
    // a window that is not there would take for a pass.
    void cleanup() { VERIFY_STEP(Answered()); }

    // A start with sound and desktop notifications chosen on a desk without an audio device or
    // a notification service: alerts arrive and are announced, the program's notes about the
    // missing services wait in the debug window's log, and the window opens only when the
    // trader asks for it from the main window.
    void noDebugWindowAtAStartWithoutServices()
    {
        // Activating a window and typing into it need a window manager.
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        AlertServerProcess server({"--rate", "20"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QFile settings(SettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\nUser=trader\n");
        for (int n = 1; n <= 8; ++n)
            settings.write(
                QStringLiteral("[Window%1]\nSound=1\nDesktopNotifications=1\n").arg(n).toUtf8());
        settings.close();

        QProcess program;
        const QProcessEnvironment desk = m_environment;
        m_environment.insert("PULSE_SERVER", "unix:" + m_directory->path() + "/no-sound-server");
        m_environment.insert("DBUS_SESSION_BUS_ADDRESS",
                             "unix:path=" + m_directory->path() + "/no-session-bus");
        program.setProcessEnvironment(m_environment);
        m_environment = desk;
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--server", QString::fromStdString(server.Address())});
        QVERIFY(program.waitForStarted(10000));
        const QString main = WaitForWindow(MainTitle);
        // The user name is known, so typing goes to the password.
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Type(main, "secret"));
        VERIFY_STEP(Keys(main, {"Return"}));
        // The feed sends 20 alerts a second from the login on; by the program's second ping,
        // 4.5 s apart, it has taken and announced dozens.
        const auto pinged = [&] {
            const std::vector<std::string> commands = Commands(server.Requests());
            return std::count(commands.begin(), commands.end(), "ping");
        };
        QTRY_VERIFY_WITH_TIMEOUT(pinged() >= 2, 40000);
        QCOMPARE(Windows("^Zantiq Debug Window$", true), QStringList());

        // The Windows page, then its Debug Window button by its accelerator.
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"ctrl+Tab", "alt+g"}));
        VERIFY_STEP(!WaitForWindow("^Zantiq Debug Window$").isEmpty());
        VERIFY_STEP(EndProgram(program, "SIGTERM"));
    }

    // The feed's loss is told to a trader who looks elsewhere: the server ended under a desk
    // that is logged in brings, once the loss has lasted five seconds, one desktop notification
    // that names it in the feed-health line's words, and no other while the feed stays away;
    // the server back on its port brings one that the feed is live again and how long it was
    // away, in place of the first.
    void theFeedsLossAndReturnAreNotified()
    {
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        NotificationService service;
        QVERIFY2(service.Start(), qPrintable(service.ErrorString()));
        auto server = std::make_unique<AlertServerProcess>(QStringList{"--rate", "5"});
        QVERIFY2(server->Start(), qPrintable(server->ErrorString()));
        const quint16 port = server->Port();
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QFile settings(SettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\nUser=trader\n");
        settings.close();

        QProcess program;
        QProcessEnvironment environment = m_environment;
        environment.insert("DBUS_SESSION_BUS_ADDRESS", service.Address());
        environment.insert("PULSE_SERVER", "unix:" + m_directory->path() + "/no-sound-server");
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--server", QString::fromStdString(server->Address())});
        QVERIFY(program.waitForStarted(10000));
        const auto ended = qScopeGuard([&] { Stop(program); });
        const QString main = WaitForWindow(MainTitle);
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Type(main, "secret"));
        VERIFY_STEP(Keys(main, {"Return"}));
        // A ping is sent only after the login was answered: the feed is live.
        const auto pinged = [&] {
            const std::vector<std::string> commands = Commands(server->Requests());
            return std::count(commands.begin(), commands.end(), "ping");
        };
        QTRY_VERIFY_WITH_TIMEOUT(pinged() >= 1, 40000);
        QCOMPARE(service.Summaries(), QStringList());

        server->Stop();
        QElapsedTimer away;
        away.start();
        QTRY_VERIFY_WITH_TIMEOUT(!service.Notifications.empty(), 40000);
        QVERIFY2(away.elapsed() >= 4500, qPrintable(QString::number(away.elapsed())));
        const NotificationService::Shown lost = service.Notifications.front();
        QCOMPARE(lost.App, "Pravel Trading Alerts");
        QVERIFY2(QRegularExpression("^Alert feed lost: (Disconnected: (closed by the server|"
                                    "refused)(, retry \\d+)?|No answer(, retry \\d+)?)$")
                     .match(lost.Summary)
                     .hasMatch(),
                 qPrintable(lost.Summary));
        QCOMPARE(lost.Replaces, 0u);

        // The server again on the port the desk knows; the desk has kept trying it meanwhile,
        // and keeps the one notification.
        server = std::make_unique<AlertServerProcess>(
            QStringList{"--rate", "5", "--port", QString::number(port)});
        QVERIFY2(server->Start(), qPrintable(server->ErrorString()));
        QTRY_VERIFY_WITH_TIMEOUT(service.Notifications.size() >= 2, 60000);
        const qint64 outage = away.elapsed();
        QCOMPARE(service.Notifications.size(), 2u);
        const NotificationService::Shown back = service.Notifications.back();
        const QRegularExpressionMatch match =
            QRegularExpression("^Alert feed live again after (\\d+) s away$").match(back.Summary);
        QVERIFY2(match.hasMatch(), qPrintable(back.Summary));
        const int seconds = match.captured(1).toInt();
        QVERIFY2(seconds >= 5 && seconds * 1000 <= outage, qPrintable(back.Summary));
        // In place of the notice of the loss.
        QCOMPARE(back.Replaces, NotificationService::FirstId);
        qInfo("%s", qPrintable(service.Summaries().join(" | ")));
        VERIFY_STEP(EndProgram(program, "SIGTERM"));
    }

    void theLayoutSurvivesEveryOrderlyEnd_data()
    {
        QTest::addColumn<QString>("windowManager");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ending");
        const std::pair<const char *, const char *> managers[] = {{"openbox", "Openbox"},
                                                                  {"xfwm4", "Xfwm4"}};
        for (const auto &[program, name] : managers)
            for (const char *ending : {"Alt+F4", "SIGTERM", "SIGINT", "SIGHUP"})
                QTest::addRow("%s, %s", program, ending) << program << name << ending;
    }

    void theLayoutSurvivesEveryOrderlyEnd()
    {
        QFETCH(QString, windowManager);
        QFETCH(QString, name);
        QFETCH(QString, ending);
        QString said;
        QVERIFY2(UseWindowManager(windowManager, name, &said), qPrintable(m_display + ": " + said));
        const QStringList captions{"Quickstrike Down",
                                   "Quickstrike Up",
                                   "Bollinger Long (NASDAQ)",
                                   "Bollinger Short (NASDAQ)",
                                   "Bollinger Long (NYSE)",
                                   "Bollinger Short (NYSE)",
                                   "Break Lo 5",
                                   "Break Hi 5"};

        QProcess first;
        VERIFY_STEP(StartProgram(first));
        const QString main = WaitForWindow(MainTitle);
        // The keyboard, as a user without a mouse would: the "Windows" page, then buttons 1, 3
        // and 8 in the tab order. Each opened window takes the focus, so the main window is
        // activated again before the next key.
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"ctrl+Tab", "space"}));
        const QString opened = WaitForWindow(TitlePattern(captions[0]));
        VERIFY_STEP(WaitUntilActive(opened));
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"Tab", "Tab", "space"}));
        const QString moved = WaitForWindow(TitlePattern(captions[2]));
        VERIFY_STEP(WaitUntilActive(moved));
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
        const QString minimised = WaitForWindow(TitlePattern(captions[7]));
        VERIFY_STEP(!minimised.isEmpty());
        // The program laid out the new windows, whatever the window manager does with new
        // ones: not one on top of another.
        const auto position = [this](const QString &window) {
            const std::optional<QPoint> place = m_queries->Position(window);
            return place ? QStringLiteral("%1,%2").arg(place->x()).arg(place->y()) : QString();
        };
        const QString firstPlace = position(opened);
        const QString thirdPlace = position(moved);
        const QString eighthPlace = position(minimised);
        QVERIFY2(!firstPlace.isEmpty() && !thirdPlace.isEmpty() && !eighthPlace.isEmpty() &&
                     firstPlace != thirdPlace && thirdPlace != eighthPlace &&
                     firstPlace != eighthPlace,
                 qPrintable(firstPlace + ' ' + thirdPlace + ' ' + eighthPlace));
        X("xdotool", {"windowmove", "--sync", moved, "300", "200"});
        X("xdotool", {"windowminimize", "--sync", minimised});
        QTRY_COMPARE_WITH_TIMEOUT(WindowState(minimised), "Iconic", 20000);
        VERIFY_STEP(EndProgram(first, ending));

        const TSettingsDump saved = ReadSettingsFile(SettingsFile());
        for (int n = 1; n <= 8; ++n) {
            const QString section = QStringLiteral("Window%1/").arg(n);
            const bool open = n == 1 || n == 3 || n == 8;
            QCOMPARE(saved.at(section + "Visible"), open ? "1" : "0");
            QCOMPARE(saved.at(section + "State"), n == 8 ? "1" : "0");
        }
        // The move placed the window's inside at 300, 200; the saved place is the frame's,
        // which lies up by the title bar and left by the border.
        const int left = saved.at("Window3/Left").toInt();
        const int top = saved.at("Window3/Top").toInt();
        QVERIFY2(left <= 300 && left >= 290 && top <= 200 && top >= 160,
                 qPrintable(QStringLiteral("%1,%2").arg(left).arg(top)));

        // The next start brings back what the user left, and saves it unchanged.
        QProcess second;
        VERIFY_STEP(StartProgram(second));
        VERIFY_STEP(!WaitForWindow(TitlePattern(captions[0])).isEmpty());
        VERIFY_STEP(!WaitForWindow(TitlePattern(captions[2])).isEmpty());
        const QStringList eighthAgain = Windows(TitlePattern(captions[7]), false);
        QCOMPARE(eighthAgain.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(WindowState(eighthAgain.first()), "Iconic", 20000);
        for (int n : {2, 4, 5, 6, 7})
            QCOMPARE(Windows(TitlePattern(captions[n - 1]), true), QStringList());
        VERIFY_STEP(EndProgram(second, ending));
        QCOMPARE(ReadSettingsFile(SettingsFile()), saved);
    }

    void aWaylandSessionKeepsTheLayout_data()
    {
        QTest::addColumn<bool>("native");
        QTest::newRow("native Wayland") << true;
        QTest::newRow("through XWayland") << false;
    }

    // On native Wayland the program learns neither places nor minimised states: the file keeps
    // the ones an X11 session left, the sizes and which windows are open are saved, and the debug
    // window's log says why, once. Without a choice of the user's it takes XWayland, where the
    // layout comes back.
    void aWaylandSessionKeepsTheLayout()
    {
        QFETCH(bool, native);
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // XWayland's socket folder, which an X server makes for itself but weston does not.
        const QString sockets = QStringLiteral("/tmp/.X11-unix");
        if (!QFileInfo::exists(sockets)) {
            QVERIFY(QDir().mkpath(sockets));
            QVERIFY(::chmod(qPrintable(sockets), 01777) == 0);
        }
        const QString socket = QStringLiteral("pravel-test-wayland");
        const QString log = runtime.filePath("weston.log");
        QProcessEnvironment session = m_environment;
        session.insert("XDG_RUNTIME_DIR", runtime.path());
        session.remove("DISPLAY");
        QProcess weston;
        weston.setProcessEnvironment(session);
        weston.setProcessChannelMode(QProcess::MergedChannels);
        weston.start("weston", {"--backend=headless-backend.so", "--socket=" + socket, "--xwayland",
                                "--idle-time=0", "--width=1280", "--height=1024", "--log=" + log});
        QVERIFY2(weston.waitForStarted(10000), "weston is missing (scripts/setup installs it)");
        const auto stopWeston = qScopeGuard([&weston] { Stop(weston); });
        // Weston names the X display it took for XWayland once it listens there.
        QString xDisplay;
        const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        for (QDeadlineTimer wait(30000); xDisplay.isEmpty() && !wait.hasExpired();
             QTest::qWait(100)) {
            QFile file(log);
            if (file.open(QIODevice::ReadOnly))
                xDisplay = listening.match(QString::fromUtf8(file.readAll())).captured(1);
            QVERIFY2(weston.state() == QProcess::Running, weston.readAll().constData());
        }
        QVERIFY2(!xDisplay.isEmpty() && QFileInfo::exists(runtime.filePath(socket)),
                 qPrintable(log));

        // Window 2 is closed with a size of its own, window 5 has a size no window can have.
        const QByteArray layout = "[Main]\nUser=trader\nLeft=200\nTop=150\n"
                                  "[Window1]\nWidth=420\nHeight=310\nLeft=640\nTop=100\n"
                                  "State=0\nVisible=1\n"
                                  "[Window2]\nWidth=390\nHeight=290\nLeft=300\nTop=300\n"
                                  "State=0\nVisible=0\n"
                                  "[Window3]\nWidth=400\nHeight=300\nLeft=640\nTop=500\n"
                                  "State=0\nVisible=1\n"
                                  "[Window5]\nWidth=0\nHeight=99999\nVisible=0\n"
                                  "[Window8]\nWidth=380\nHeight=280\nLeft=100\nTop=520\n"
                                  "State=1\nVisible=1\n";
        QVERIFY(QDir().mkpath(QFileInfo(SettingsFile()).path()));
        {
            QFile file(SettingsFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(layout);
        }
        const TSettingsDump before = ReadSettingsFile(SettingsFile());

        session.insert("WAYLAND_DISPLAY", socket);
        session.insert("XDG_SESSION_TYPE", "wayland");
        session.insert("DISPLAY", xDisplay);
        if (native) {
            session.insert("QT_QPA_PLATFORM", "wayland");
            // Under the leak checker, the EGL driver's allocation that its unloading leaves is
            // traced to the library its suppression names only by the full unwinder.
            if (session.contains("ASAN_OPTIONS"))
                session.insert("ASAN_OPTIONS",
                               session.value("ASAN_OPTIONS") + ":fast_unwind_on_malloc=0");
        } else {
            session.remove("QT_QPA_PLATFORM");
        }
        // A line in the probe's file says that the event loop runs, the windows shown; the
        // probe is in the instrumented build of the same program.
        const QString probe = runtime.filePath("stall-probe");
        session.insert("PRAVEL_STALL_PROBE", probe);
        // The debug window's log, copied line by line by the same build.
        const QString debugLog = runtime.filePath("debug-log");
        session.insert("PRAVEL_DEBUG_LOG", debugLog);
        QProcess program;
        program.setProcessEnvironment(session);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QTcpServer unused;
        QVERIFY(unused.listen(QHostAddress::LocalHost, 0));
        program.start(qEnvironmentVariable("PRAVEL_BUILD_DIR") +
                          "/tools/instrumented-desk/pravel-alerts-instrumented",
                      {"--server", QStringLiteral("127.0.0.1:%1").arg(unused.serverPort())});
        unused.close();
        QVERIFY(program.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(probe).size() > 0, 30000);

        const QProcessEnvironment x11 = m_environment;
        m_environment.insert("DISPLAY", xDisplay);
        std::unique_ptr<XDisplayQueries> xvfb =
            std::exchange(m_queries, std::make_unique<XDisplayQueries>(xDisplay));
        const auto restoreDisplay = qScopeGuard([this, x11, &xvfb] {
            m_environment = x11;
            m_queries = std::move(xvfb);
        });
        const QStringList onX = Windows(MainTitle, false);
        VERIFY_STEP(Answered());
        if (native) {
            QCOMPARE(onX, QStringList());
        } else {
            // The program took XWayland by itself, the windows saved open open there.
            QCOMPARE(onX.size(), 1);
            for (const char *caption :
                 {"Quickstrike Down", "Bollinger Long (NASDAQ)", "Break Hi 5"})
                QVERIFY2(!WaitForWindow(TitlePattern(caption)).isEmpty(), caption);
        }
        VERIFY_STEP(EndProgram(program, "SIGTERM"));

        // Said once for the whole run, reading and saving the layout alike; not at all where
        // the places are known.
        QFile debugLines(debugLog);
        QVERIFY2(debugLines.open(QIODevice::ReadOnly), qPrintable(debugLog));
        const QByteArray logged = debugLines.readAll();
        QCOMPARE(logged.count("left to the Wayland compositor"), native ? 1 : 0);

        const TSettingsDump after = ReadSettingsFile(SettingsFile());
        for (int n = 0; n <= 8; ++n) {
            const QString section =
                n == 0 ? QStringLiteral("Main/") : QStringLiteral("Window%1/").arg(n);
            for (const char *key : {"Left", "Top", "State"}) {
                if (n == 0 && QByteArray(key) == "State")
                    continue;
                const auto was = before.find(section + key);
                const auto is = after.find(section + key);
                if (native) {
                    // Kept as it was, absent if it was.
                    QVERIFY2(was == before.end() ? is == after.end()
                                                 : is != after.end() && is->second == was->second,
                             qPrintable(section + key));
                } else if (was != before.end() && QByteArray(key) != "State") {
                    // Weston's X window manager neither moves X windows where the compositor
                    // shows them nor minimises them; the places the program set come back.
                    QVERIFY2(
                        is != after.end() && is->second == was->second,
                        qPrintable(section + key + '=' + (is == after.end() ? "" : is->second)));
                }
            }
            // What it does know is saved.
            if (n > 0) {
                QCOMPARE(after.at(section + "Visible"), (n == 1 || n == 3 || n == 8) ? "1" : "0");
                QVERIFY2(after.count(section + "Width") && after.count(section + "Height"),
                         qPrintable(section));
            }
        }
        // The sizes come back as they were, a closed window's too; a size no window can have
        // gives way to the one a window gets without a saved size.
        const auto size = [&after](int n) {
            const QString section = QStringLiteral("Window%1/").arg(n);
            return after.at(section + "Width") + 'x' + after.at(section + "Height");
        };
        QCOMPARE(size(1), "420x310");
        QCOMPARE(size(2), "390x290");
        QCOMPARE(size(3), "400x300");
        QCOMPARE(size(8), "380x280");
        QCOMPARE(size(5), size(4));
    }

    // The watchlist editor by keyboard alone: Alt+letter for the page and the window, the menu
    // key and an item's letter for the editor, Tab out of the text and Ctrl+Return to confirm.
    // A Tab typed into the text would make "MSFT" another line than the one saved.
    void theWatchlistIsEditedByKeyboardAlone()
    {
        // Activating a window and typing into it need a window manager.
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        QProcess program;
        VERIFY_STEP(StartProgram(program));
        const QString main = WaitForWindow(MainTitle);
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"alt+w", "alt+q"}));
        const QString window = WaitForWindow(TitlePattern("Quickstrike Down"));
        VERIFY_STEP(WaitUntilActive(window));
        VERIFY_STEP(Keys(window, {"Menu", "d"}));
        const QString dialog = WaitForWindow(TitlePattern("Watchlist"));
        VERIFY_STEP(WaitUntilActive(dialog));
        VERIFY_STEP(Keys(dialog, {"alt+s"}));
        VERIFY_STEP(Type(dialog, "AAPL"));
        VERIFY_STEP(Keys(dialog, {"Return"}));
        VERIFY_STEP(Type(dialog, "MSFT"));
        VERIFY_STEP(Keys(dialog, {"Tab"}));
        VERIFY_STEP(Type(dialog, "X"));
        VERIFY_STEP(Keys(dialog, {"ctrl+Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(Windows(TitlePattern("Watchlist"), true).isEmpty(), 20000);
        VERIFY_STEP(EndProgram(program, "SIGTERM"));
        QCOMPARE(ReadSettingsFile(SettingsFile()).at("Watchlist/Symbols"), "AAPL MSFT");
    }

    // The replay desk as a user opens it: the saved layout comes up with the journaled alerts
    // in it and the end of the replay in the titles; a window the user moves and the window
    // manager's close leave the live desk's file as it was, and the journal too.
    void theReplayDeskLeavesTheLiveDeskAsItWas()
    {
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        const QString data = m_directory->path() + "/replay-data";
        const TJournalTarget journal =
            TJournalTarget::File(data + "/Zantiq/Pravel Alerts/journal.sqlite");
        {
            std::vector<TJournalRecord> records;
            for (int i = 0; i < 50; ++i) {
                TJournalRecord record;
                record.ReceivedUs = 1'765'000'000'000'000 + i * 1'000'000LL;
                record.WindowId = 1 + i % 2;
                record.Symbol = "S" + std::to_string(i);
                record.Raw = "PRAVEL-main\r\nw_id=" + std::to_string(record.WindowId) +
                             "&symbol=" + record.Symbol + "&last=10&prev_close=9";
                records.push_back(record);
            }
            TJournalStore(journal, TJournalStore::Write).Insert(records);
        }
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QFile settings(SettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\nUser=trader\nLeft=20\nTop=30\n[Window1]\nVisible=1\nLeft=600\n"
                       "Top=100\nWidth=401\nHeight=300\nState=0\n");
        settings.close();
        const QByteArray before = [&] {
            QFile file(SettingsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        QProcess program;
        QProcessEnvironment environment = m_environment;
        environment.insert("XDG_DATA_HOME", data);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--replay", "--speed", "max"});
        QVERIFY(program.waitForStarted(10000));
        const QString ended = QStringLiteral(" .+ replay ended [0-9]{2}:[0-9]{2}:[0-9]{2}$");
        VERIFY_STEP(!WaitForWindow("^Pravel TEST 1\\.1\\.1" + ended).isEmpty());
        const QString window = WaitForWindow("^Quickstrike Down" + ended);
        VERIFY_STEP(!window.isEmpty());
        QCOMPARE(Windows("^Quickstrike Up", true), QStringList());
        X("xdotool", {"windowmove", "--sync", window, "300", "200"});
        VERIFY_STEP(EndProgram(program, "Alt+F4", "^Pravel TEST 1\\.1\\.1" + ended));
        QFile after(SettingsFile());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
        QCOMPARE(TJournalStore(journal, TJournalStore::Read).Count({}), qint64(50));
    }

    // Sound turned on while the desk runs, from each window's menu (a right click, then U), for
    // two windows at 200 alerts a second each, at a PulseAudio with its default modules: a chime
    // at least every cooldown (2 s) for a whole minute, heard on the sink's monitor, and a mute
    // and unmute (Alt+M on the Alerts page) silences it and brings it back.
    void chimesTurnedOnFromTheMenuAreHeardForAMinute()
    {
        if (!PulseAudioServer::Installed())
            QSKIP("pulseaudio, pactl and parec are not installed (scripts/setup installs them)");
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        PulseAudioServer pulse;
        QVERIFY2(pulse.Start(), qPrintable(pulse.ErrorString()));
        // The feed's rate is shared by the eight windows.
        AlertServerProcess server({"--rate", "1600"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QFile settings(SettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\nUser=trader\n"
                       "[Window1]\nVisible=1\nLeft=100\nTop=450\nWidth=401\nHeight=300\nState=0\n"
                       "[Window2]\nVisible=1\nLeft=600\nTop=450\nWidth=401\nHeight=300\nState=0\n");
        settings.close();

        ChimeRecorder recorder;
        QVERIFY(recorder.Start(pulse.Environment(), PulseAudioServer::SinkName));
        QProcess program;
        QProcessEnvironment environment = m_environment;
        environment.insert("PULSE_SERVER", pulse.ServerAddress());
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--server", QString::fromStdString(server.Address())});
        QVERIFY(program.waitForStarted(10000));
        const auto end = qScopeGuard([&] { Stop(program); });
        const QString main = WaitForWindow(MainTitle);
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Type(main, "secret"));
        VERIFY_STEP(Keys(main, {"Return"}));
        const auto pinged = [&] {
            const std::vector<std::string> commands = Commands(server.Requests());
            return std::count(commands.begin(), commands.end(), "ping");
        };
        QTRY_VERIFY_WITH_TIMEOUT(pinged() >= 1, 40000);
        // Alerts flow; the sound is off in both windows.
        QCOMPARE(recorder.Count(), 0);

        const auto shown = [&] {
            return m_queries->WindowsOfProcess(program.processId(), true).size();
        };
        for (const QString caption : {"Quickstrike Down", "Quickstrike Up"}) {
            const QString window = WaitForWindow(TitlePattern(caption));
            VERIFY_STEP(Activate(window));
            const qsizetype before = shown();
            X("xdotool", {"mousemove", "--window", window, "--sync", "200", "150"});
            X("xdotool", {"click", "3"});
            QTRY_VERIFY_WITH_TIMEOUT(shown() > before, 10000);
            VERIFY_STEP(Keys(window, {"u"}));
            QTRY_VERIFY_WITH_TIMEOUT(shown() == before, 10000);
        }
        // The first chime comes at once, then one at least every cooldown.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.Count() >= 1, 20000);
        const double from = recorder.Chimes().front().Start;
        QTRY_VERIFY_WITH_TIMEOUT(recorder.Seconds() >= from + 60, 120000);
        const auto verifyEveryCooldown = [&](double since, double until) {
            double last = since;
            int heard = 0;
            for (const ChimeRecorder::Chime &chime : recorder.Chimes()) {
                if (chime.Start < since || chime.Start > until)
                    continue;
                ++heard;
                // A cooldown, and what a loaded machine may add.
                QVERIFY2(chime.Start - last < 2.0 + 1.5,
                         qPrintable(QString("%1 s without a chime: %2")
                                        .arg(chime.Start - last)
                                        .arg(recorder.Describe())));
                // Whole, within what a loaded recorder trims at the edges; a cut chime was
                // 10-110 ms long.
                QVERIFY2(chime.Length > 0.2, qPrintable(recorder.Describe()));
                last = chime.Start;
            }
            QVERIFY2(until - last < 2.0 + 1.5, qPrintable(recorder.Describe()));
            QVERIFY2(heard >= int((until - since) / 2.0) - 1, qPrintable(recorder.Describe()));
        };
        verifyEveryCooldown(from, from + 60);

        // Mute All Sounds on the Alerts page, by its accelerator: silence, then the chimes again.
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"alt+a", "alt+m"}));
        const int heard = recorder.Count();
        const double muted = recorder.Seconds();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.Seconds() >= muted + 6, 30000);
        // A chime already on its way when the mute came may still be heard.
        QVERIFY2(recorder.Count() <= heard + 1, qPrintable(recorder.Describe()));
        VERIFY_STEP(Keys(main, {"alt+m"}));
        const double unmuted = recorder.Seconds();
        QTRY_VERIFY_WITH_TIMEOUT(recorder.Seconds() >= unmuted + 12, 60000);
        verifyEveryCooldown(unmuted, unmuted + 12);
        QVERIFY(EndProgram(program, "SIGTERM"));
    }

    // With the bundled server at 200 alerts a second (about 25 a second to each window), a
    // pointer resting over a streaming list holds its rows: two looks at the screen some alerts
    // apart show the same rows, a marker counts what waits, and clicks at one spot link one
    // symbol, the one seen there. Away from the list, the rows move on. A row picked with the
    // keyboard holds them the same way, and Return links it.
    void aHeldListLinksTheSymbolSeen()
    {
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        AlertServerProcess server({"--rate", "200"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        // The symbols the desk links are written down by a program of the trader's.
        const QString linked = m_directory->path() + "/linked.txt";
        const QString linker = m_directory->path() + "/link.sh";
        QFile::remove(linked);
        {
            QFile script(linker);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"$1\" >> '" + linked.toUtf8() + "'\n");
        }
        QVERIFY(
            QFile::setPermissions(linker, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The linking program is a process of its own, which a loaded machine may start late.
        constexpr int LinkMs = 30000;
        const auto links = [&] {
            QFile file(linked);
            return file.open(QIODevice::ReadOnly)
                       ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                       : QStringList();
        };
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QFile settings(SettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\nUser=trader\n[Window1]\nVisible=1\nLeft=600\nTop=100\n"
                       "Width=401\nHeight=400\nState=0\n[SymbolConnector]\nStartProgram=1\n"
                       "Program=" +
                       linker.toUtf8() + "\nArguments={symbol}\n");
        settings.close();

        QProcess program;
        program.setProcessEnvironment(m_environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--server", QString::fromStdString(server.Address())});
        QVERIFY(program.waitForStarted(10000));
        const auto end = qScopeGuard([&] { Stop(program); });
        const QString main = WaitForWindow(MainTitle);
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Type(main, "secret"));
        VERIFY_STEP(Keys(main, {"Return"}));
        const QString window = WaitForWindow(TitlePattern("Quickstrike Down"));
        QVERIFY(!window.isEmpty());
        const QSize size = m_queries->Size(window).value_or(QSize());
        QVERIFY(size.width() > 200 && size.height() > 200);
        // The rows below the header, left of the scroll bar; the header, where the marker sits.
        const auto rows = [&] {
            return m_queries->Pixels(window, 0, 30, size.width() - 30, size.height() - 30);
        };
        const auto header = [&] { return m_queries->Pixels(window, 0, 0, size.width(), 14); };
        const auto marked = [&] {
            const QByteArray pixels = header();
            for (qsizetype at = 0; at + 4 <= pixels.size(); at += 4)
                if ((qFromLittleEndian<quint32>(pixels.constData() + at) & 0xffffff) ==
                    WaitingMarkRgb)
                    return true;
            return false;
        };
        // Waits until more alerts wait: the marker's count changes.
        const auto moreWait = [&] {
            const QByteArray count = header();
            if (QTest::qWaitFor([&] { return header() != count; }, 10000))
                return true;
            m_why = "the count of waiting alerts did not change within 10 s";
            return false;
        };
        // The feed runs: the rows move (with the pointer off the list, which holds it).
        X("xdotool", {"mousemove", "--sync", "5", "1015"});
        const QByteArray streaming = rows();
        QVERIFY(!streaming.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rows() != streaming, 60000);

        // The window the trader works in; the pointer rests over its third row.
        VERIFY_STEP(Activate(window));
        X("xdotool", {"mousemove", "--window", window, "--sync", "60", "70"});
        QTRY_VERIFY_WITH_TIMEOUT(marked(), 10000);
        const QByteArray seen = rows();
        VERIFY_STEP(moreWait());
        QCOMPARE(rows(), seen);
        X("xdotool", {"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(links().size(), 1, LinkMs);
        // The linked row's outline goes; the rows are the same as before the click.
        QTRY_COMPARE_WITH_TIMEOUT(rows(), seen, 10000);
        VERIFY_STEP(moreWait());
        QCOMPARE(rows(), seen);
        X("xdotool", {"click", "1"});
        QTRY_COMPARE_WITH_TIMEOUT(links().size(), 2, LinkMs);
        QCOMPARE(links()[1], links()[0]);

        // Away from the list, what waited shows and the rows move on.
        X("xdotool", {"mousemove", "--sync", "5", "1015"});
        QTRY_VERIFY_WITH_TIMEOUT(!marked(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rows() != seen, 10000);

        // Down picks the top row, which then holds still as under the pointer; Return links it,
        // twice the same.
        VERIFY_STEP(Activate(window));
        VERIFY_STEP(Keys(window, {"Down"}));
        QTRY_VERIFY_WITH_TIMEOUT(marked(), 10000);
        const QByteArray picked = rows();
        VERIFY_STEP(moreWait());
        QCOMPARE(rows(), picked);
        VERIFY_STEP(Keys(window, {"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(links().size(), 3, LinkMs);
        VERIFY_STEP(moreWait());
        VERIFY_STEP(Keys(window, {"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(links().size(), 4, LinkMs);
        QCOMPARE(links()[3], links()[2]);
        // Escape lets go of the row.
        VERIFY_STEP(Keys(window, {"Escape"}));
        QTRY_VERIFY_WITH_TIMEOUT(!marked(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rows() != picked, 10000);
        VERIFY_STEP(EndProgram(program, "SIGTERM"));
    }

    // The history as a trader uses it on a live desk: alerts arrive from the bundled server and
    // are journaled in the desk's data folder; the History window opens from the Windows page
    // by its accelerator and lists them (its CSV export, chosen in the file dialog by keyboard,
    // holds the alerts journaled by then, and only journaled ones); "Replay from here" on a row,
    // by mouse, starts a replay desk whose every window says it is a replay. The window, sized
    // by the window manager and closed with Alt+F4, leaves its size in the settings file.
    void theHistoryListsTheJournalAndReplaysFromARow()
    {
        QString said;
        QVERIFY2(UseWindowManager("openbox", "Openbox", &said),
                 qPrintable(m_display + ": " + said));
        AlertServerProcess server({"--rate", "20"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const QString data = m_directory->path() + "/history-data";
        QVERIFY(QDir(data).removeRecursively());
        const TJournalTarget journal =
            TJournalTarget::File(data + "/Zantiq/Pravel Alerts/journal.sqlite");
        const auto journaled = [&journal] {
            try {
                TJournalStore store(journal, TJournalStore::Read);
                return store.Newest({}, std::numeric_limits<qint64>::max(), 1'000'000);
            } catch (const EJournalError &) {
                return std::vector<TJournalRecord>();
            }
        };
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        QFile settings(SettingsFile());
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[Main]\nUser=trader\n[Window1]\nVisible=1\nLeft=600\nTop=100\n"
                       "Width=401\nHeight=300\nState=0\n");
        settings.close();

        QProcess program;
        QProcessEnvironment environment = m_environment;
        environment.insert("XDG_DATA_HOME", data);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(m_program, {"--server", QString::fromStdString(server.Address())});
        QVERIFY(program.waitForStarted(10000));
        const QString main = WaitForWindow(MainTitle);
        QVERIFY(!main.isEmpty());
        // The replay desk is the live desk's child, out of the test's hands but for its windows;
        // whatever happens it ends with the test.
        QString replayMain;
        const auto endReplay = qScopeGuard([&] {
            if (const qint64 pid = replayMain.isEmpty() ? 0 : m_queries->ProcessId(replayMain);
                pid > 0)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            Stop(program);
        });
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Type(main, "secret"));
        VERIFY_STEP(Keys(main, {"Return"}));
        // The journal writes in batches; dozens of alerts are in it within seconds.
        QTRY_VERIFY_WITH_TIMEOUT(journaled().size() >= 40, 60000);

        // The Windows page, then History by its accelerator.
        VERIFY_STEP(Activate(main));
        VERIFY_STEP(Keys(main, {"alt+w", "alt+i"}));
        const QString history = WaitForWindow("^History$");
        QVERIFY(!history.isEmpty());
        VERIFY_STEP(WaitUntilActive(history));
        const std::size_t before = journaled().size();

        // Export to CSV by its accelerator; the file dialog takes a typed path.
        const QString csv = m_directory->path() + "/history-export.csv";
        QFile::remove(csv);
        VERIFY_STEP(Keys(history, {"alt+e"}));
        const QString dialog = WaitForWindow("^Export to CSV$");
        QVERIFY(!dialog.isEmpty());
        VERIFY_STEP(Keys(dialog, {"ctrl+a"}));
        VERIFY_STEP(Type(dialog, csv));
        VERIFY_STEP(Keys(dialog, {"Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(csv), 30000);
        QFile exported(csv);
        QVERIFY(exported.open(QIODevice::ReadOnly));
        TRecords rows;
        QString error;
        QVERIFY2(ReadCsv(exported.readAll(), rows, error), qPrintable(error));
        QVERIFY2(rows.size() >= qsizetype(before) + 1,
                 qPrintable(QStringLiteral("%1 rows, %2 alerts").arg(rows.size()).arg(before)));
        QCOMPARE(rows.front().at(2), QByteArray("Symbol"));
        std::set<QByteArray> symbols;
        for (const TJournalRecord &record : journaled())
            symbols.insert(QByteArray::fromStdString(record.Symbol));
        for (qsizetype row = 1; row < rows.size(); ++row)
            QVERIFY2(symbols.count(rows[row].at(2)), rows[row].at(2).constData());

        // A right click on a row of the grid, in the middle of the window, and the menu's
        // "Replay from here" by its letter.
        QTRY_VERIFY_WITH_TIMEOUT(Windows("^Export to CSV$", true).isEmpty(), 20000);
        VERIFY_STEP(Activate(history));
        const QSize size = m_queries->Size(history).value_or(QSize());
        const int width = size.width();
        const int height = size.height();
        QVERIFY2(width > 200 && height > 200,
                 qPrintable(QStringLiteral("%1x%2").arg(width).arg(height)));
        // A left click would link the symbol, which is not what this is about.
        const auto shown = [&] {
            return m_queries->WindowsOfProcess(program.processId(), true).size();
        };
        const qsizetype windowsBefore = shown();
        X("xdotool", {"mousemove", "--window", history, "--sync", QString::number(width / 3),
                      QString::number(height / 2)});
        X("xdotool", {"click", "3"});
        // The menu is a window of its own once it shows.
        QTRY_VERIFY_WITH_TIMEOUT(shown() > windowsBefore, 10000);
        VERIFY_STEP(Keys(history, {"r"}));
        const QString replay = QStringLiteral(" .+ replay( ended)? [0-9]{2}:[0-9]{2}:[0-9]{2}$");
        replayMain = WaitForWindow("^Pravel TEST 1\\.1\\.1" + replay);
        QVERIFY(!replayMain.isEmpty());
        const QString replayWindow = WaitForWindow("^Quickstrike Down" + replay);
        QVERIFY(!replayWindow.isEmpty());
        // The live desk's windows keep their plain titles.
        QCOMPARE(Windows(MainTitle, true).size(), 1);
        QCOMPARE(Windows(TitlePattern("Quickstrike Down"), true).size(), 1);
        // The replay's window stands a step (48 pixels) down and to the right of the live one it
        // copies, not over it.
        const QString liveWindow = Windows(TitlePattern("Quickstrike Down"), true).front();
        QTRY_COMPARE_WITH_TIMEOUT(m_queries->Position(replayWindow).value_or(QPoint()) -
                                      m_queries->Position(liveWindow).value_or(QPoint()),
                                  QPoint(48, 48), 10000);
        // The replay ends the user's way, and takes its windows with it.
        VERIFY_STEP(Activate(replayMain));
        VERIFY_STEP(Keys(replayMain, {"alt+F4"}));
        QTRY_VERIFY_WITH_TIMEOUT(Windows("replay", false).isEmpty(), 20000);
        replayMain.clear();

        // Sized by the window manager and closed through it, the window keeps its size.
        X("xdotool", {"windowsize", "--sync", history, "780", "470"});
        VERIFY_STEP(Activate(history));
        VERIFY_STEP(Keys(history, {"alt+F4"}));
        QTRY_VERIFY_WITH_TIMEOUT(Windows("^History$", true).isEmpty(), 20000);
        const TSettingsDump saved = ReadSettingsFile(SettingsFile());
        QCOMPARE(saved.count("History/Width") ? saved.at("History/Width") : QString(), "780");
        QCOMPARE(saved.count("History/Height") ? saved.at("History/Height") : QString(), "470");
        QVERIFY(EndProgram(program, "SIGTERM"));

        // The next run opens it at that size.
        QProcess next;
        QVERIFY(StartProgram(next));
        const QString nextMain = WaitForWindow(MainTitle);
        VERIFY_STEP(Activate(nextMain));
        VERIFY_STEP(Keys(nextMain, {"alt+w", "alt+i"}));
        const QString again = WaitForWindow("^History$");
        QVERIFY(!again.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(m_queries->Size(again).value_or(QSize()), QSize(780, 470), 20000);
        QVERIFY(EndProgram(next, "SIGTERM"));
    }
};

QTEST_GUILESS_MAIN(tst_PravelAlertsDesktop)
#include "tst_PravelAlertsDesktop.moc"
