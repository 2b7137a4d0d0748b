/*
 * Plays and records sound without hardware. Start launches the server on a socket in a temporary
 * folder and sets PULSE_SERVER, which pactl and parec then inherit, so StartRecording has to
 * follow it. parec's raw bytes collect in m_pending until Recorded turns them into samples, which
 * ToneAmplitude can measure for one frequency.
 */
#include "PulseAudioServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <cmath>
#include <cstring>
#include <numbers>

PulseAudioServer::PulseAudioServer()
    : m_folder(QDir::tempPath() + QStringLiteral("/pravel-pulse-XXXXXX"))
{}

PulseAudioServer::~PulseAudioServer()
{
    // The recorder is a client of the server, so it ends first. The folder, declared before both
    // processes, is removed after them.
    for (QProcess *process : {&m_recorder, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

bool PulseAudioServer::Start()
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    const QString pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (pulseaudio.isEmpty() || pactl.isEmpty())
        return m_error = QStringLiteral("pulseaudio and pactl are not installed (scripts/setup "
                                        "installs them)"),
               false;
    // The comma expression stores the message and then returns false.
    if (!m_folder.isValid())
        return m_error = QStringLiteral("no temporary folder"), false;
    const QString dir = m_folder.path();
    const QString socket = dir + QStringLiteral("/native");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Runtime files, state and home all point into the folder, and the session bus and display are
    // dropped, to keep this server apart from the user's desktop session.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir);
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    environment.insert(QStringLiteral("HOME"), dir);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // With -n no default script is loaded, so the modules named here are the ones set up; an idle
    // time of -1 keeps the server up while no client is connected.
    m_server.start(pulseaudio,
                   {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                    QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
                    QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                    QStringLiteral("-L"),
                    QStringLiteral("module-null-sink sink_name=") + QString::fromLatin1(Sink)});
    if (!m_server.waitForStarted(10000))
        return m_error = QStringLiteral("pulseaudio does not start"), false;
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socket).toLocal8Bit());
    // The server takes clients once pactl reaches it.
    for (QDeadlineTimer wait(30000); !wait.hasExpired(); QThread::msleep(50)) {
        // A probe that hangs past its ten seconds is killed when it goes out of scope, and the
        // loop tries again.
        QProcess probe;
        probe.start(pactl, {QStringLiteral("info")});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            return true;
    }
    m_error =
        QStringLiteral("pulseaudio does not answer: ") + QString::fromLocal8Bit(m_server.readAll());
    return false;
}

bool PulseAudioServer::StartRecording()
{
    m_recorder.start(
        QStandardPaths::findExecutable(QStringLiteral("parec")),
        {QStringLiteral("--device=") + QString::fromLatin1(Sink) + QStringLiteral(".monitor"),
         QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
         QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--raw"),
         QStringLiteral("--latency-msec=20")});
    if (!m_recorder.waitForStarted(10000))
        return m_error = QStringLiteral("parec does not start"), false;
    return true;
}

const std::vector<qint16> &PulseAudioServer::Recorded()
{
    m_pending += m_recorder.readAllStandardOutput();
    // A read may end in the middle of a sample. Of 5 pending bytes, whole is 2, so 4 are copied
    // and the last waits for its other half.
    const qsizetype whole = m_pending.size() / 2;
    const std::size_t old = m_samples.size();
    m_samples.resize(old + std::size_t(whole));
    std::memcpy(m_samples.data() + old, m_pending.constData(), std::size_t(whole) * 2);
    m_pending.remove(0, whole * 2);
    return m_samples;
}

void PulseAudioServer::ClearRecording()
{
    // Draining first discards the sound that has already arrived, while an odd trailing byte stays
    // in m_pending to keep later samples aligned.
    Recorded();
    m_samples.clear();
}

double ToneAmplitude(const std::vector<qint16> &samples, double frequency)
{
    if (samples.empty())
        return 0;
    const double coefficient =
        2 * std::cos(2 * std::numbers::pi * frequency / PulseAudioServer::Rate);
    double previous = 0, beforePrevious = 0;
    for (const qint16 sample : samples) {
        // Take 0, 100, 0, -100 at a quarter of Rate: the coefficient is about 0, current runs 0,
        // 100, 0, -200, power is 40000, and 2 * 200 / 4 gives the amplitude 100.
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    // Rounding can leave power slightly below zero, whose root would be NaN.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}
