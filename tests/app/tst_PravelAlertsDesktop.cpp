#include "AlertServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <map>
#include <memory>

// The built program on a real X display (Xvfb) with a real window manager (openbox), driven only
// through the window system, as a user drives it: the path from the user's last action to the
// settings file and back to the next start.
namespace {

const QString MainTitle = QStringLiteral("^Pravel TEST 1\\.1\\.1$");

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

class tst_PravelAlertsDesktop : public QObject
{
    Q_OBJECT

    QString m_program;
    std::unique_ptr<QTemporaryDir> m_directory;
    QProcess m_xvfb;
    QProcess m_windowManager;
    QString m_display;
    QProcessEnvironment m_environment;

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

    // The ids of the windows whose name matches, mapped ones only when visible is set.
    QStringList Windows(const QString &pattern, bool visible)
    {
        QStringList arguments{"search"};
        if (visible)
            arguments << "--onlyvisible";
        arguments << "--name" << pattern;
        return X("xdotool", arguments).split('\n', Qt::SkipEmptyParts);
    }

    QString WaitForWindow(const QString &pattern)
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            const QStringList found = Windows(pattern, true);
            if (!found.isEmpty())
                return found.first();
            QTest::qWait(100);
        }
        return {};
    }

    // "Iconic", "Normal", or empty for a window that is withdrawn (hidden).
    QString WindowState(const QString &id)
    {
        const QString text = X("xprop", {"-id", id, "WM_STATE"});
        if (text.contains("Iconic"))
            return "Iconic";
        if (text.contains("Normal"))
            return "Normal";
        return {};
    }

    void Activate(const QString &id) { X("xdotool", {"windowactivate", "--sync", id}); }

    // A window that the program opens takes the focus when the window manager gets to it, which
    // on a busy machine can come after the test has activated another window.
    void WaitUntilActive(const QString &id)
    {
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QTest::qWait(50))
            if (X("xdotool", {"getactivewindow"}).trimmed() == id)
                return;
    }

    void Keys(const QStringList &keys)
    {
        X("xdotool", QStringList{"key", "--delay", "60"} + keys);
        QTest::qWait(200);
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
        return program.waitForStarted(10000) && !WaitForWindow(MainTitle).isEmpty();
    }

    // Ends the program the given way and waits for its orderly end.
    bool EndProgram(QProcess &program, const QString &ending)
    {
        if (ending == "Alt+F4") {
            Activate(WaitForWindow(MainTitle));
            Keys({"alt+F4"});
        } else {
            const int signalNumber = ending == "SIGTERM"  ? SIGTERM
                                     : ending == "SIGINT" ? SIGINT
                                                          : SIGHUP;
            ::kill(static_cast<pid_t>(program.processId()), signalNumber);
        }
        // It may have ended already, which waitForFinished takes for a failure.
        if (program.state() != QProcess::NotRunning && !program.waitForFinished(20000))
            return false;
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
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
        bool ready = false;
        for (QDeadlineTimer wait(20000); !ready && !wait.hasExpired(); QTest::qWait(100))
            X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, &ready);
        QVERIFY2(ready, qPrintable(m_display));

        m_windowManager.setProcessEnvironment(m_environment);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        // The window manager is in charge once it names itself on the root window. On a busy
        // machine it has been seen to give up on a display that had just come up; it is then
        // started again.
        bool managed = false;
        QString said;
        for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
            m_windowManager.start("openbox", {"--sm-disable"});
            QVERIFY2(m_windowManager.waitForStarted(10000),
                     "openbox is missing (scripts/setup installs it)");
            for (QDeadlineTimer wait(20000); !managed && !wait.hasExpired(); QTest::qWait(100)) {
                managed = X("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
                if (!managed && m_windowManager.state() == QProcess::NotRunning)
                    break;
            }
            said += QString::fromLocal8Bit(m_windowManager.readAll());
            if (!managed) {
                m_windowManager.kill();
                m_windowManager.waitForFinished();
                QTest::qWait(500);
            }
        }
        QVERIFY2(managed, qPrintable(m_display + ": " + said));
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_windowManager, &m_xvfb}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    void init() { QDir(m_directory->path() + "/config").removeRecursively(); }

    // A start with sound and desktop notifications chosen on a desk without an audio device or
    // a notification service: alerts arrive and are announced, the program's notes about the
    // missing services wait in the debug window's log, and the window opens only when the
    // trader asks for it from the main window.
    void noDebugWindowAtAStartWithoutServices()
    {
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
        QVERIFY(!main.isEmpty());
        // The user name is known, so typing goes to the password.
        Activate(main);
        X("xdotool", {"type", "--delay", "60", "secret"});
        Keys({"Return"});
        // The feed sends 20 alerts a second from the login on; by the program's second ping,
        // 4.5 s apart, it has taken and announced dozens.
        const auto pinged = [&] {
            const std::vector<std::string> commands = Commands(server.Requests());
            return std::count(commands.begin(), commands.end(), "ping");
        };
        QTRY_VERIFY_WITH_TIMEOUT(pinged() >= 2, 40000);
        QCOMPARE(Windows("^Zantiq Debug Window$", true), QStringList());

        // The Windows page, then its Debug Window button by its accelerator.
        Activate(main);
        Keys({"ctrl+Tab", "alt+g"});
        QVERIFY(!WaitForWindow("^Zantiq Debug Window$").isEmpty());
        QVERIFY(EndProgram(program, "SIGTERM"));
    }

    void theLayoutSurvivesEveryOrderlyEnd_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Alt+F4 on the main window") << "Alt+F4";
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("SIGINT") << "SIGINT";
        QTest::newRow("SIGHUP") << "SIGHUP";
    }

    void theLayoutSurvivesEveryOrderlyEnd()
    {
        QFETCH(QString, ending);
        const QStringList captions{"Quickstrike Down",
                                   "Quickstrike Up",
                                   "Bollinger Long (NASDAQ)",
                                   "Bollinger Short (NASDAQ)",
                                   "Bollinger Long (NYSE)",
                                   "Bollinger Short (NYSE)",
                                   "Break Lo 5",
                                   "Break Hi 5"};

        QProcess first;
        QVERIFY(StartProgram(first));
        const QString main = WaitForWindow(MainTitle);
        // The keyboard, as a user without a mouse would: the "Windows" page, then buttons 1, 3
        // and 8 in the tab order. Each opened window takes the focus, so the main window is
        // activated again before the next key.
        Activate(main);
        Keys({"ctrl+Tab", "space"});
        const QString opened = WaitForWindow(TitlePattern(captions[0]));
        QVERIFY(!opened.isEmpty());
        WaitUntilActive(opened);
        Activate(main);
        Keys({"Tab", "Tab", "space"});
        const QString moved = WaitForWindow(TitlePattern(captions[2]));
        QVERIFY(!moved.isEmpty());
        WaitUntilActive(moved);
        Activate(main);
        Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"});
        const QString minimised = WaitForWindow(TitlePattern(captions[7]));
        QVERIFY(!minimised.isEmpty());
        // The window manager placed the new windows: not one on top of another.
        const QString firstPlace =
            X("xdotool", {"getwindowgeometry", WaitForWindow(TitlePattern(captions[0]))});
        const QString thirdPlace = X("xdotool", {"getwindowgeometry", moved});
        const QString eighthPlace = X("xdotool", {"getwindowgeometry", minimised});
        const auto position = [](const QString &geometry) {
            return geometry.section("Position: ", 1).section(' ', 0, 0);
        };
        QVERIFY2(position(firstPlace) != position(thirdPlace) &&
                     position(thirdPlace) != position(eighthPlace) &&
                     position(firstPlace) != position(eighthPlace),
                 qPrintable(firstPlace + thirdPlace + eighthPlace));
        X("xdotool", {"windowmove", "--sync", moved, "300", "200"});
        X("xdotool", {"windowminimize", "--sync", minimised});
        QTRY_COMPARE_WITH_TIMEOUT(WindowState(minimised), "Iconic", 20000);
        QVERIFY2(EndProgram(first, ending), qPrintable(ending));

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
        QVERIFY(StartProgram(second));
        QVERIFY(!WaitForWindow(TitlePattern(captions[0])).isEmpty());
        QVERIFY(!WaitForWindow(TitlePattern(captions[2])).isEmpty());
        const QStringList eighthAgain = Windows(TitlePattern(captions[7]), false);
        QCOMPARE(eighthAgain.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(WindowState(eighthAgain.first()), "Iconic", 20000);
        for (int n : {2, 4, 5, 6, 7})
            QCOMPARE(Windows(TitlePattern(captions[n - 1]), true), QStringList());
        QVERIFY2(EndProgram(second, ending), qPrintable(ending));
        QCOMPARE(ReadSettingsFile(SettingsFile()), saved);
    }

    // The watchlist editor by keyboard alone: Alt+letter for the page and the window, the menu
    // key and an item's letter for the editor, Tab out of the text and Ctrl+Return to confirm.
    // A Tab typed into the text would make "MSFT" another line than the one saved.
    void theWatchlistIsEditedByKeyboardAlone()
    {
        QProcess program;
        QVERIFY(StartProgram(program));
        Activate(WaitForWindow(MainTitle));
        Keys({"alt+w", "alt+q"});
        const QString window = WaitForWindow(TitlePattern("Quickstrike Down"));
        QVERIFY(!window.isEmpty());
        WaitUntilActive(window);
        Keys({"Menu", "d"});
        const QString dialog = WaitForWindow(TitlePattern("Watchlist"));
        QVERIFY(!dialog.isEmpty());
        WaitUntilActive(dialog);
        Keys({"alt+s"});
        X("xdotool", {"type", "--delay", "60", "AAPL"});
        Keys({"Return"});
        X("xdotool", {"type", "--delay", "60", "MSFT"});
        Keys({"Tab"});
        X("xdotool", {"type", "--delay", "60", "X"});
        Keys({"ctrl+Return"});
        QTRY_VERIFY_WITH_TIMEOUT(Windows(TitlePattern("Watchlist"), true).isEmpty(), 20000);
        QVERIFY(EndProgram(program, "SIGTERM"));
        QCOMPARE(ReadSettingsFile(SettingsFile()).at("Watchlist/Symbols"), "AAPL MSFT");
    }
};

QTEST_GUILESS_MAIN(tst_PravelAlertsDesktop)
#include "tst_PravelAlertsDesktop.moc"
