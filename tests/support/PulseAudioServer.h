#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <vector>

// A private PulseAudio with a null sink, whose monitor records what the sink played: a sound
// test hears what a trader would. Start() points this process at it (PULSE_SERVER).
class PulseAudioServer
{
public:
    static constexpr char Sink[] = "alerts";
    static constexpr int Rate = 44100;

    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    // Starts the server and waits until it takes clients; on false, ErrorString() says why.
    bool Start();
    QString ErrorString() const { return m_error; }

    // Records the sink's monitor from now on, as 16-bit mono samples at Rate; true once the
    // recorder is running.
    bool StartRecording();
    // The samples recorded since StartRecording or the last ClearRecording.
    const std::vector<qint16> &Recorded();
    void ClearRecording();

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    QProcess m_recorder;
    QByteArray m_pending;
    std::vector<qint16> m_samples;
    QString m_error;
};

// The strength of one frequency in samples at PulseAudioServer::Rate (Goertzel): the amplitude
// a pure tone of that frequency would have, from 0 to 32767.
double ToneAmplitude(const std::vector<qint16> &samples, double frequency);
