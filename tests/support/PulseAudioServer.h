#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private PulseAudio for a test, as a desktop runs it: its default modules (among them the
// ones that suspend an idle sink and restore a stream's volume), a null sink named SinkName as
// the default, and a socket of its own in a temporary directory. Start() sets PULSE_SERVER for
// this process; Environment() is what a child process needs to reach it.
class PulseAudioServer
{
public:
    static constexpr const char *SinkName = "alerts";

    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    // Starts the server and waits until it answers; on false, ErrorString() says why (or the
    // programs are not installed: Installed()).
    bool Start();
    static bool Installed();

    QString Socket() const { return m_directory.path() + QStringLiteral("/native"); }
    QString ServerAddress() const { return QStringLiteral("unix:") + Socket(); }
    QProcessEnvironment Environment() const;
    // Runs pactl with the arguments; its standard output, or nothing when it failed.
    bool Pactl(const QStringList &arguments, QByteArray *output = nullptr) const;
    QString ErrorString() const { return m_error; }

private:
    QTemporaryDir m_directory{QDir::tempPath() + QStringLiteral("/pravel-pulse-XXXXXX")};
    QProcess m_server;
    QString m_error;
};
