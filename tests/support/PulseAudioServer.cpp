#include "PulseAudioServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

PulseAudioServer::~PulseAudioServer()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

bool PulseAudioServer::Installed()
{
    for (const char *program : {"pulseaudio", "pactl", "parec"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return false;
    return true;
}

QProcessEnvironment PulseAudioServer::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), ServerAddress());
    return environment;
}

bool PulseAudioServer::Start()
{
    if (!m_directory.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString dir = m_directory.path();
    // Its state (saved stream volumes, the default sink) and runtime files in the directory,
    // never in the home of the user running the tests; no session bus, no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir);
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    environment.insert(QStringLiteral("HOME"), dir);
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_server.setProcessEnvironment(environment);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    // The default script (no -n), then the test's own socket and sink.
    m_server.start(
        QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
        {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
         QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + Socket(),
         QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=") + QString::fromLatin1(SinkName)});
    if (!m_server.waitForStarted()) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_server.errorString();
        return false;
    }
    qputenv("PULSE_SERVER", ServerAddress().toLocal8Bit());
    // Ready when it answers with the test's sink as the default.
    const QDeadlineTimer deadline(30000);
    QByteArray info;
    while (!deadline.hasExpired()) {
        if (m_server.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("pulseaudio ended: ") +
                      QString::fromLocal8Bit(m_server.readAll().right(2000));
            return false;
        }
        if (QFile::exists(Socket()) && Pactl({QStringLiteral("get-default-sink")}, &info) &&
            info.trimmed() == SinkName)
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("pulseaudio did not answer with its sink as the default: ") +
              QString::fromLocal8Bit(info);
    return false;
}

bool PulseAudioServer::Pactl(const QStringList &arguments, QByteArray *output) const
{
    QProcess pactl;
    pactl.setProcessEnvironment(Environment());
    pactl.start(QStandardPaths::findExecutable(QStringLiteral("pactl")), arguments);
    const bool done = pactl.waitForFinished(20000) && pactl.exitStatus() == QProcess::NormalExit &&
                      pactl.exitCode() == 0;
    if (output)
        *output = pactl.readAllStandardOutput();
    return done;
}
