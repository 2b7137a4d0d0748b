#include "ChimeRecorder.h"
#include "PulseAudioServer.h"
#include "desktop/AlertSound.h"
#include "pravel/announce/AlertAnnouncer.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The chime through a real sound server: a private PulseAudio with its default modules and a
// null sink, watched with pactl, which reports every playback stream the server opens, and
// recorded from the sink's monitor, where each chime heard is counted.
class tst_AlertSound : public QObject
{
    Q_OBJECT

public:
    static constexpr char ChildVariable[] = "PRAVEL_SOUND_TEST_CHILD";

private:
    PulseAudioServer m_pulse;
    QProcess m_watch;
    QByteArray m_events;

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

    bool SinkSuspended()
    {
        QByteArray sinks;
        return m_pulse.Pactl({"list", "short", "sinks"}, &sinks) && sinks.contains("SUSPENDED");
    }

    // Every chime recorded sounded whole, none cut short (the chime lasts 0.35 s, of which about
    // 0.3 s is loud enough to count).
    static void VerifyWhole(ChimeRecorder &recorder)
    {
        for (const ChimeRecorder::Chime &chime : recorder.Chimes())
            QVERIFY2(
                chime.Length > 0.25,
                qPrintable(
                    QString("a chime at %1 s lasted %2 s").arg(chime.Start).arg(chime.Length)));
    }

private slots:
    void initTestCase()
    {
        if (!PulseAudioServer::Installed())
            QSKIP("pulseaudio, pactl and parec are not installed (scripts/setup installs them)");
        QVERIFY2(m_pulse.Start(), qPrintable(m_pulse.ErrorString()));
        m_watch.setProcessEnvironment(m_pulse.Environment());
        m_watch.start(QStandardPaths::findExecutable("pactl"), {"subscribe"});
        QVERIFY(m_watch.waitForStarted());
        // pactl is subscribed once it hears of a client coming, which the probes make; the
        // first probes may come before it is.
        QElapsedTimer waited;
        waited.start();
        while (!m_events.contains("on client") && waited.elapsed() < 30000) {
            m_pulse.Pactl({"info"});
            m_watch.waitForReadyRead(100);
            m_events += m_watch.readAllStandardOutput();
        }
        QVERIFY2(m_events.contains("on client"), m_events.constData());
    }

    void cleanupTestCase()
    {
        m_watch.terminate();
        if (!m_watch.waitForFinished(5000)) {
            m_watch.kill();
            m_watch.waitForFinished();
        }
    }

    void cleanup()
    {
        // Each test's streams gone before the next counts its own.
        QTRY_COMPARE_WITH_TIMEOUT(OpenStreams(), 0, 20000);
    }

    void playsTheChime()
    {
        ChimeRecorder recorder;
        QVERIFY(recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
        TAlertSound sound;
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        const int before = Streams();
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Count(), 1, 20000);
        VerifyWhole(recorder);
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), 1, 20000);
        QVERIFY(!sound.OutputOpen());
        QCOMPARE(Streams(), before + 1);
        QVERIFY(debug.empty());
    }

    // A burst of a thousand alerts, with the sound on for its window, plays once at once and once
    // when the cooldown ends, and then no more.
    void aBurstPlaysOncePerCooldown()
    {
        using namespace std::chrono_literals;
        TAlertSound sound;
        TAlertAnnouncer announcer;
        announcer.SetSoundCooldown(1200ms);
        announcer.SetSound(2, true);
        announcer.OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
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

    // Chimes that follow each other faster than a sound server reports their ends are all
    // heard, each whole. Each gets an output of its own: an output started again for each chime
    // asked the server for a smaller buffer every time, and from the fourth chime on its chimes
    // were cut to a few milliseconds and then not heard at all.
    void chimesInQuickSuccessionAreAllHeard()
    {
        ChimeRecorder recorder;
        QVERIFY(recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
        TAlertSound sound;
        constexpr int chimes = 12;
        // One chime every 0.5 s: longer than a chime, shorter than a sound server may take to
        // report its end.
        QTimer next;
        next.setInterval(500);
        connect(&next, &QTimer::timeout, this, [&] {
            sound.Play();
            if (sound.Plays() == chimes)
                next.stop();
        });
        next.start();
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), chimes, 40000);
        // A server that starts one output late may sound it against the next with no silence
        // between: such a stretch is as many chimes as its length holds.
        const auto heard = [&] {
            int count = 0;
            for (const ChimeRecorder::Chime &chime : recorder.Chimes())
                count += std::max(1, int(std::lround(chime.Length / 0.32)));
            return count;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(
            heard() == chimes,
            qPrintable(recorder.Describe() + QString(" finished %1").arg(sound.Finished())), 20000);
        VerifyWhole(recorder);
        QCOMPARE(sound.Opened(), chimes);
        QCOMPARE(sound.Reopenings(), 0);
    }

    // The sound turned on while a window's alerts flow, the way a trader turns it on from the
    // window's menu or the Alerts page: a chime at least every cooldown from then on, each whole,
    // through mutes and unmutes, for as long as the alerts come.
    void turnedOnWhileAlertsFlow_data()
    {
        QTest::addColumn<QString>("turnOn");
        QTest::addColumn<int>("cycles");
        QTest::newRow("the window's sound turned on") << "window" << 1;
        QTest::newRow("unmuted") << "mute" << 1;
        QTest::newRow("muted and unmuted three times") << "mute" << 3;
    }
    void turnedOnWhileAlertsFlow()
    {
        using namespace std::chrono_literals;
        QFETCH(QString, turnOn);
        QFETCH(int, cycles);
        // Shorter than the desk's default, to hear many chimes in a short test; long enough for
        // a chime (0.35 s) and a late end to fit between two.
        constexpr auto cooldown = 1000ms;
        // Time a loaded machine may add between a chime's turn and its sound.
        constexpr double slack = 1.0;
        ChimeRecorder recorder;
        QVERIFY(recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
        TAlertSound sound;
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        TAlertAnnouncer announcer;
        announcer.SetSoundCooldown(cooldown);
        announcer.OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
        const auto turn = [&](bool on) {
            if (turnOn == "window")
                announcer.SetSound(2, on);
            else
                announcer.SetMuted(!on);
        };
        if (turnOn == "mute")
            announcer.SetSound(2, true);
        turn(false);
        // Twenty alerts a second for window 2.
        QTimer alerts;
        alerts.setInterval(50);
        int alert = 0;
        connect(&alerts, &QTimer::timeout, this, [&] {
            announcer.ReceiveAlert(
                TAlertEntry(2, "PRAVEL-main\r\nw_id=2&symbol=S" + std::to_string(++alert % 40)));
        });
        alerts.start();
        QTRY_VERIFY(alert >= 20);
        QCOMPARE(sound.Plays(), 0);
        for (int cycle = 0; cycle < cycles; ++cycle) {
            const int heard = recorder.Count();
            const double from = recorder.Seconds();
            turn(true);
            // Eight cooldowns of chimes, then silence for a while.
            constexpr int expected = 8;
            QTRY_VERIFY2_WITH_TIMEOUT(recorder.Count() >= heard + expected,
                                      qPrintable(recorder.Describe()), 40000);
            VerifyWhole(recorder);
            const std::vector<ChimeRecorder::Chime> &chimes = recorder.Chimes();
            QVERIFY2(chimes[std::size_t(heard)].Start - from < slack,
                     qPrintable(QString("the first chime came %1 s after the sound was turned on")
                                    .arg(chimes[std::size_t(heard)].Start - from)));
            for (std::size_t i = std::size_t(heard) + 1; i < chimes.size(); ++i)
                QVERIFY2(chimes[i].Start - chimes[i - 1].Start < 1.0 + slack,
                         qPrintable(QString("%1 s without a chime after %2 s")
                                        .arg(chimes[i].Start - chimes[i - 1].Start)
                                        .arg(chimes[i - 1].Start)));
            turn(false);
            const int plays = sound.Plays();
            QTRY_VERIFY(alert >= plays + 20);
            QCOMPARE(sound.Plays(), plays);
        }
        QCOMPARE(sound.Reopenings(), 0);
        QCOMPARE(debug, std::vector<std::string>());
    }

    // The chime keeps sounding through any number of silences: a mute, the window's sound
    // switched off, the sink gone (a dummy output takes its place) and back.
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
        TAlertSound sound;
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        TAlertAnnouncer announcer;
        announcer.SetSoundCooldown(100ms);
        announcer.SetSound(1, true);
        announcer.OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
        QString sinkModule;
        const auto silenced = [&](bool on) {
            if (silence == "mute") {
                announcer.SetMuted(on);
            } else if (silence == "window") {
                announcer.SetSound(1, !on);
            } else if (on) {
                QByteArray modules;
                QVERIFY(m_pulse.Pactl({"list", "short", "modules"}, &modules));
                for (const QByteArray &line : modules.split('\n'))
                    if (line.contains("sink_name=alerts"))
                        sinkModule = QString::fromLatin1(line.split('\t').value(0));
                QVERIFY(!sinkModule.isEmpty());
                QVERIFY(m_pulse.Pactl({"unload-module", sinkModule}));
                QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::defaultAudioOutput().id() != "alerts",
                                         20000);
            } else {
                QVERIFY(m_pulse.Pactl({"load-module", "module-null-sink", "sink_name=alerts"}));
                QTRY_VERIFY_WITH_TIMEOUT(QMediaDevices::defaultAudioOutput().id() == "alerts",
                                         20000);
            }
        };
        for (int cycle = 0; cycle < 3; ++cycle) {
            ChimeRecorder recorder;
            QVERIFY(recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
            const int finished = sound.Finished();
            announcer.ReceiveAlert(
                TAlertEntry(1, "PRAVEL-main\r\nw_id=1&symbol=S" + std::to_string(cycle)));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.Count(), 1, 20000);
            VerifyWhole(recorder);
            QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), finished + 1, 20000);
            recorder.Stop();
            silenced(true);
            const int plays = sound.Plays();
            announcer.ReceiveAlert(
                TAlertEntry(1, "PRAVEL-main\r\nw_id=1&symbol=M" + std::to_string(cycle)));
            // A removed sink leaves a dummy output, which takes the chime unheard.
            QCOMPARE(sound.Plays() - plays, silence == "sink" ? 1 : 0);
            QTRY_VERIFY_WITH_TIMEOUT(!sound.OutputOpen(), 20000);
            silenced(false);
        }
        QCOMPARE(sound.Reopenings(), 0);
        // With its sink removed, a loaded server may have no output at all for a moment before
        // its dummy one, which is said; nothing else is.
        for (const std::string &text : debug)
            QVERIFY2(silence == "sink" && text.find("no audio device") != std::string::npos,
                     text.c_str());
    }

    // The sound server suspends a sink left idle for five seconds; the next chime wakes it and
    // plays to its end, and the one after is heard whole.
    void aChimeWakesASuspendedSink()
    {
        TAlertSound sound;
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        QTRY_VERIFY_WITH_TIMEOUT(SinkSuspended(), 30000);
        const int streams = Streams();
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), 1, 20000);
        QCOMPARE(Streams(), streams + 1);
        ChimeRecorder recorder;
        QVERIFY(recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Count(), 1, 20000);
        VerifyWhole(recorder);
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), 2, 20000);
        QCOMPARE(sound.Reopenings(), 0);
        QCOMPARE(debug, std::vector<std::string>());
    }

    // An output that does not end its chime in time (its sink suspended by the user, so nothing
    // plays) is taken for one that stopped playing: it is closed, and the log hears of it once
    // however many chimes stall. Once the sink plays again the next chime is heard.
    void aStalledOutputIsClosedAndNotedOnce()
    {
        using namespace std::chrono_literals;
        TAlertSound sound;
        sound.SetStallLimit(300ms);
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        QSignalSpy closed(&sound, &TAlertSound::outputClosed);
        QVERIFY(m_pulse.Pactl({"suspend-sink", PulseAudioServer::SinkName, "1"}));
        for (int chime = 1; chime <= 2; ++chime) {
            sound.Play();
            QVERIFY(sound.OutputOpen());
            QTRY_COMPARE_WITH_TIMEOUT(sound.Reopenings(), chime, 20000);
            QVERIFY(!sound.OutputOpen());
            QCOMPARE(closed.count(), chime);
        }
        QCOMPARE(sound.Finished(), 0);
        QVERIFY(m_pulse.Pactl({"suspend-sink", PulseAudioServer::SinkName, "0"}));
        ChimeRecorder recorder;
        QVERIFY(recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.Count(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), 1, 20000);
        QCOMPARE(debug, std::vector<std::string>{"Sound: the audio output stopped playing the "
                                                 "alert sound; a new one is opened for the next "
                                                 "alert"});
    }

    // A sound that cannot be read leaves the alerts silent, and the log hears of it once.
    void anUnreadableSoundIsNotedOnce()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath("not-a-sound.wav"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("plain text, no RIFF header");
        file.close();
        TAlertSound sound;
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        const QUrl source = QUrl::fromLocalFile(file.fileName());
        sound.SetSource(source);
        QCOMPARE(sound.Source(), source);
        const int streams = Streams();
        sound.Play();
        sound.Play();
        QCOMPARE(sound.Plays(), 2);
        QCOMPARE(sound.Opened(), 0);
        QCOMPARE(debug, std::vector<std::string>{"Sound: cannot read " +
                                                 source.toDisplayString().toStdString() +
                                                 ": it is not a WAVE file; alerts stay silent"});
        // Back to the chime, which plays.
        sound.SetSource(QUrl(QString::fromLatin1(TAlertSound::SoundUrl)));
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), 1, 20000);
        QCOMPARE(Streams(), streams + 1);
    }

    // With no sound server the chime is silent, and the debug output hears of it once. Run in a
    // process of its own, since the audio layer connects once per process.
    void silentWithoutADevice()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildVariable, "1");
        environment.insert("PULSE_SERVER", "unix:" + m_pulse.Socket() + "-none");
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
