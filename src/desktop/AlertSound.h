#pragma once

#include "desktop/WaveSound.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAudioSink;
class QIODevice;

// The alert chime, shipped inside the program. Without an audio device (none present, no sound
// server running) the desk works silently and says so once through OnDebugText; that is never
// an error the trader must answer.
//
// The sound is read once and held in memory. Every chime gets an audio output of its own, into
// which the whole sound is written at once, and which is closed when the sound server has played
// it: an output is never started a second time. (An output restarted for each chime asks the
// server for a smaller buffer every time and, after a few chimes, plays nothing at all; and a
// sound server may take a second or two before it plays a new stream, so the end of one chime
// cannot be relied on to come before the next.) A chime that comes while others still sound
// plays beside them. An output that fails, that does not end its chime in time, or whose device
// goes away is closed; OnDebugText hears of that once.
class TAlertSound : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertSound)

public:
    static constexpr char SoundUrl[] = "qrc:/sounds/alert-chime.wav";
    // A chime not ended this long after it began means an output that no longer plays.
    static constexpr std::chrono::milliseconds DefaultStallLimit{5000};
    // Chimes sounding at once; a further one closes the oldest.
    static constexpr int MostOutputs = 4;

    explicit TAlertSound(QObject *parent = nullptr);
    ~TAlertSound() override;

    // The sound to play, a resource or file URL; the chime until set. Read at the next chime.
    void SetSource(const QUrl &source);
    const QUrl &Source() const { return m_source; }
    void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }

    // Plays the sound.
    void Play();
    // Plays tried, whether or not a device took them.
    int Plays() const { return m_plays; }
    // Chimes an output played to their end.
    int Finished() const { return m_finished; }
    // Outputs closed because they failed, stalled or lost their device.
    int Reopenings() const { return m_reopenings; }
    // Outputs opened, one per chime a device took.
    int Opened() const { return m_opened; }
    bool OutputOpen() const { return !m_outputs.empty(); }

    std::function<void(const std::string &text)> OnDebugText;

signals:
    // An output was closed, its chime played or failed.
    void outputClosed();

private:
    struct TOutput
    {
        QAudioSink *Sink = nullptr;
        QIODevice *Device = nullptr;
        // The sound, with silence after it where it is shorter than the output's buffer.
        QByteArray Samples;
        qsizetype Written = 0;
        bool Active = false;
        QElapsedTimer Age;
        // Not ended this long after it began, it has stalled.
        std::chrono::milliseconds Limit{};
    };

    // The sound, read at the first chime after the source was set; nothing when unreadable.
    const TWaveSound *Sound();
    void Open(const QAudioDevice &device, const TWaveSound &sound);
    // Writes what the outputs take of their chimes, and closes the ones that stalled.
    void Feed();
    void StateChanged(QAudioSink *sink);
    std::vector<TOutput>::iterator Find(QAudioSink *sink);
    void Close(std::vector<TOutput>::iterator output);
    // The output failed for the given reason; the next chime opens a new one.
    void Failed(std::vector<TOutput>::iterator output, const char *reason);
    void ReportOnce(bool &reported, const std::string &text);

    QUrl m_source{QString::fromLatin1(SoundUrl)};
    std::optional<TWaveSound> m_sound;
    bool m_soundRead = false;
    std::vector<TOutput> m_outputs;
    // Runs while an output has a chime to finish.
    QTimer m_feedTimer;
    std::chrono::milliseconds m_stallLimit = DefaultStallLimit;
    int m_plays = 0;
    int m_finished = 0;
    int m_reopenings = 0;
    int m_opened = 0;
    bool m_noDeviceReported = false;
    bool m_reopenReported = false;
    bool m_unreadableReported = false;
};
