#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <vector>

// Records what a sound server plays on a sink (parec on the sink's monitor) and finds the chimes
// in it: a chime is a stretch of sound that begins after at least QuietGap of silence. Times are
// seconds of recording, which start when the recorder does. The recorder asks for a short
// latency: a recorder content with seconds of it lets a sink run that far ahead of the clock,
// which delays a new stream by as much.
class ChimeRecorder
{
public:
    struct Chime
    {
        double Start = 0;
        double Length = 0;
    };

    static constexpr int Rate = 8000;
    static constexpr double QuietGap = 0.1;

    ~ChimeRecorder();

    // Starts recording the monitor of the sink, and waits until it records; false when it does
    // not.
    bool Start(const QProcessEnvironment &environment, const QString &sink);
    void Stop();

    // The chimes recorded so far, each once it has ended; a stretch still sounding is not yet
    // among them.
    const std::vector<Chime> &Chimes();
    int Count() { return int(Chimes().size()); }
    // Seconds recorded so far.
    double Seconds();
    // The longest time from the start of the recording, or from one chime, to the next chime
    // (or to the end of the recording when there is none after it).
    double LongestSilence();
    // "1.20+0.31 3.05+0.30 …": each chime's start and length, for a failure's message.
    QString Describe();

    // Every sample recorded since the start or the last ClearSamples, at Rate.
    const std::vector<qint16> &Samples();
    void ClearSamples();

private:
    void Read();

    QProcess m_parec;
    std::vector<Chime> m_chimes;
    long long m_samples = 0;
    // The sample a stretch of sound began at, while one is sounding.
    long long m_soundStart = -1;
    long long m_lastLoud = -1;
    QByteArray m_partial;
    std::vector<qint16> m_recorded;
};

// The strength of one frequency in samples at ChimeRecorder::Rate (Goertzel): the amplitude a
// pure tone of that frequency would have, from 0 to 32767. Sounds are told apart by it.
double ToneAmplitude(const std::vector<qint16> &samples, double frequency);
