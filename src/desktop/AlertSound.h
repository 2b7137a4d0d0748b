#pragma once

#include <QAudioDevice>
#include <QObject>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <string>

// The alert chime, shipped inside the program. Without an audio device (none present, no sound
// server running) the desk works silently and says so once through OnDebugText; that is never
// an error the trader must answer.
//
// The audio output is held only while the chime plays and for a short idle time after it: an
// output kept open through a long silence (a mute, a quiet market) has been seen to take later
// chimes without ever sounding them. An output that fails, that does not finish a chime in
// time, or whose device goes away is closed; the next chime opens a new one on the device that
// is the default then, and OnDebugText hears of the reopening once.
class TAlertSound : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertSound)

public:
    static constexpr char SoundUrl[] = "qrc:/sounds/alert-chime.wav";
    // The output is closed this long after the last chime ended.
    static constexpr std::chrono::milliseconds DefaultIdleClose{1000};
    // A chime (0.35 s) not ended this long after it began means an output that no longer plays.
    static constexpr std::chrono::milliseconds DefaultStallLimit{5000};

    explicit TAlertSound(QObject *parent = nullptr,
                         std::chrono::milliseconds idleClose = DefaultIdleClose,
                         std::chrono::milliseconds stallLimit = DefaultStallLimit);

    // The sound to play, a resource or file URL; the chime until set. Takes effect with the
    // next output opened.
    void SetSource(const QUrl &source);
    const QUrl &Source() const { return m_source; }

    // Plays the chime; one still playing starts over rather than overlapping.
    void Play();
    // Plays tried, whether or not a device took them.
    int Plays() const { return m_plays; }
    // Chimes the output played to their end.
    int Finished() const { return m_finished; }
    // Outputs closed because they failed, stalled or lost their device.
    int Reopenings() const { return m_reopenings; }
    bool OutputOpen() const { return m_effect != nullptr; }

    std::function<void(const std::string &text)> OnDebugText;

signals:
    // The output was closed, idle or failed.
    void outputClosed();

private:
    void Open(const QAudioDevice &device);
    // A chime played to its end.
    void Ended();
    void Close();
    // The output failed for the given reason; the next chime opens a new one.
    void Failed(const char *reason);
    void ReportOnce(bool &reported, const std::string &text);

    QUrl m_source{QString::fromLatin1(SoundUrl)};
    QSoundEffect *m_effect = nullptr;
    QTimer m_idleTimer;
    QTimer m_stallTimer;
    int m_plays = 0;
    int m_finished = 0;
    int m_reopenings = 0;
    // Set while a chime still playing is stopped to start over, which is no end of a chime.
    bool m_restarting = false;
    bool m_noDeviceReported = false;
    bool m_reopenReported = false;
};
