#include "desktop/AlertSound.h"
#include "pravel/announce/AlertAnnouncer.h"

#include <QAudioDevice>
#include <QFile>
#include <QLocalSocket>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

// The chime through a real sound server: a private PulseAudio with a null sink, watched with
// pactl, which reports every playback stream the server opens.
class tst_AlertSound : public QObject
{
    Q_OBJECT

public:
    static constexpr char ChildVariable[] = "PRAVEL_SOUND_TEST_CHILD";

private:
    QTemporaryDir m_folder{QDir::tempPath() + "/pravel-pulse-XXXXXX"};
    QProcess m_server;
    QProcess m_watch;
    QByteArray m_events;

    bool Pactl(const QStringList &arguments)
    {
        QProcess pactl;
        pactl.start(QStandardPaths::findExecutable("pactl"), arguments);
        return pactl.waitForFinished(20000) && pactl.exitStatus() == QProcess::NormalExit &&
               pactl.exitCode() == 0;
    }

    // Playback streams the server has opened since the test began.
    int Streams()
    {
        m_events += m_watch.readAllStandardOutput();
        return int(m_events.count("Event 'new' on sink-input"));
    }

    // Playback streams open on the server now.
    int OpenStreams()
    {
        const int opened = Streams();
        return opened - int(m_events.count("Event 'remove' on sink-input"));
    }

private slots:
    void initTestCase()
    {
        const QString pulseaudio = QStandardPaths::findExecutable("pulseaudio");
        const QString pactl = QStandardPaths::findExecutable("pactl");
        if (pulseaudio.isEmpty() || pactl.isEmpty())
            QSKIP("pulseaudio and pactl are not installed (scripts/setup installs them)");
        QVERIFY(m_folder.isValid());
        const QString dir = m_folder.path();
        const QString socket = dir + "/native";
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", dir);
        environment.insert("PULSE_RUNTIME_PATH", dir);
        environment.insert("PULSE_STATE_PATH", dir + "/state");
        environment.insert("HOME", dir);
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY");
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(pulseaudio, {"-n", "--daemonize=no", "--exit-idle-time=-1",
                                    "--use-pid-file=no", "--disable-shm=yes", "-L",
                                    "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
                                    "-L", "module-null-sink sink_name=alerts"});
        QVERIFY(m_server.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 20000);
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        m_watch.start(pactl, {"subscribe"});
        QVERIFY(m_watch.waitForStarted());
        // pactl is subscribed once it hears of a client coming, which the probes make; the
        // first probes may come before it is, or before the server is ready.
        QElapsedTimer waited;
        waited.start();
        while (!m_events.contains("on client") && waited.elapsed() < 30000) {
            QProcess probe;
            probe.start(pactl, {"info"});
            probe.waitForFinished(10000);
            m_watch.waitForReadyRead(100);
            m_events += m_watch.readAllStandardOutput();
        }
        QVERIFY2(m_events.contains("on client"), m_events.constData());
    }

    void cleanupTestCase()
    {
        for (QProcess *process : {&m_watch, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    void playsTheChime()
    {
        TAlertSound sound;
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        const int before = Streams();
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(Streams(), before + 1, 20000);
        QVERIFY(debug.empty());
    }

    // A burst of a thousand alerts, with the sound on for its window, plays once at once and once
    // when the cooldown ends, and then no more.
    void aBurstPlaysOncePerCooldown()
    {
        using namespace std::chrono_literals;
        // A cooldown shorter than the default, and an idle time short enough that the first
        // chime's output closes well before the cooldown ends, so the second opens its own.
        TAlertSound sound(nullptr, 100ms);
        TAlertAnnouncer announcer;
        announcer.SetSoundCooldown(1200ms);
        announcer.SetSound(2, true);
        announcer.OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
        // Earlier chimes' streams gone before counting.
        QTRY_COMPARE_WITH_TIMEOUT(OpenStreams(), 0, 20000);
        const int before = Streams();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000; ++i)
            announcer.ReceiveAlert(
                TAlertEntry(2, "PRAVEL-main\r\nw_id=2&symbol=S" + std::to_string(i % 50)));
        QCOMPARE(sound.Plays(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sound.Plays(), 2, 20000);
        QVERIFY(clock.elapsed() >= announcer.SoundCooldown().count() - 50);
        QTRY_COMPARE_WITH_TIMEOUT(Streams(), before + 2, 20000);
        // Nothing is left gathered, so no third chime can come; the second's stream ends alone.
        QVERIFY(!announcer.TimeUntilNextDue());
        QTRY_COMPARE_WITH_TIMEOUT(OpenStreams(), 0, 20000);
        QCOMPARE(Streams(), before + 2);
        QCOMPARE(sound.Plays(), 2);
    }

    // The chime keeps sounding through any number of silences: a mute, the window's sound
    // switched off, the sink gone and back. Each cycle waits until the sink played the chime to
    // its end and the output closed after its idle time, where a long silence used to leave an
    // open output that took every later chime without sounding it.
    void theChimeSurvivesEverySilence_data()
    {
        QTest::addColumn<QString>("silence");
        QTest::newRow("mute all sounds") << "mute";
        QTest::newRow("the window's sound off and on") << "window";
        QTest::newRow("the sink removed and back") << "sink";
    }
    void theChimeSurvivesEverySilence()
    {
        using namespace std::chrono_literals;
        QFETCH(QString, silence);
        // A short idle time, so that each cycle's silence outlasts it without waiting seconds;
        // a long stall limit, so that a loaded machine's slow start is no stall.
        TAlertSound sound(nullptr, 100ms, 20s);
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        TAlertAnnouncer announcer;
        announcer.SetSoundCooldown(100ms);
        announcer.SetSound(1, true);
        announcer.OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
        const auto silenced = [&](bool on) {
            if (silence == "mute")
                announcer.SetMuted(on);
            else if (silence == "window")
                announcer.SetSound(1, !on);
            else
                QVERIFY(
                    Pactl(on ? QStringList{"unload-module", "module-null-sink"}
                             : QStringList{"load-module", "module-null-sink", "sink_name=alerts"}));
        };
        for (int cycle = 0; cycle < 3; ++cycle) {
            const int streams = Streams();
            const int finished = sound.Finished();
            QTRY_VERIFY(!QMediaDevices::defaultAudioOutput().isNull());
            announcer.ReceiveAlert(
                TAlertEntry(1, "PRAVEL-main\r\nw_id=1&symbol=S" + std::to_string(cycle)));
            QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), finished + 1, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(Streams(), streams + 1, 20000);
            QTRY_VERIFY(!sound.OutputOpen());
            silenced(true);
            if (silence == "sink")
                QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::defaultAudioOutput().isNull(), 20000);
            const int plays = sound.Plays();
            announcer.ReceiveAlert(
                TAlertEntry(1, "PRAVEL-main\r\nw_id=1&symbol=M" + std::to_string(cycle)));
            QCOMPARE(sound.Plays() - plays, silence == "sink" ? 1 : 0);
            silenced(false);
        }
        QCOMPARE(sound.Reopenings(), 0);
        if (silence == "sink")
            QCOMPARE(debug, std::vector<std::string>{"Sound: no audio device; alerts stay silent"});
        else
            QCOMPARE(debug, std::vector<std::string>());
    }

    // An output that does not end its chime in time is taken for one that stopped playing: it is
    // closed, every later chime gets a new one, and the log hears of it
    // once. The stall limit is made shorter than the chime, so that every output stalls.
    void aStalledOutputIsReplacedAndNotedOnce()
    {
        using namespace std::chrono_literals;
        TAlertSound sound(nullptr, 100ms, 1ms);
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        QSignalSpy closed(&sound, &TAlertSound::outputClosed);
        for (int chime = 1; chime <= 3; ++chime) {
            sound.Play();
            QVERIFY(sound.OutputOpen());
            QTRY_COMPARE(sound.Reopenings(), chime);
            QVERIFY(!sound.OutputOpen());
            QCOMPARE(closed.count(), chime);
        }
        QCOMPARE(debug, std::vector<std::string>{"Sound: the audio output stopped playing the "
                                                 "alert sound; a new one is opened for the next "
                                                 "alert"});
    }

    // With no sound server the chime is silent, and the debug output hears of it once. Run in a
    // process of its own, since the audio layer connects once per process.
    void silentWithoutADevice()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildVariable, "1");
        environment.insert("PULSE_SERVER", "unix:" + m_folder.path() + "/no-such-socket");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // One line for three chimes.
        QCOMPARE(child.readAllStandardOutput(), "Sound: no audio device; alerts stay silent\n");
    }
};

// In the child of silentWithoutADevice: three chimes, and every debug line on standard output.
int PlayWithoutADevice()
{
    TAlertSound sound;
    sound.OnDebugText = [](const std::string &text) { std::printf("%s\n", text.c_str()); };
    for (int i = 0; i < 3; ++i)
        sound.Play();
    // The line comes with the first chime; no other is to follow (a failing effect, a second
    // report), which only time can show.
    QTest::qWait(300);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsSet(tst_AlertSound::ChildVariable))
        return PlayWithoutADevice();
    tst_AlertSound test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_AlertSound.moc"
