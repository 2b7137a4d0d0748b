#pragma once

#include <QObject>
#include <QSoundEffect>

#include <functional>
#include <string>

// The alert chime, shipped inside the program. Without an audio device (none present, no sound
// server running) the desk works silently and says so once through OnDebugText; that is never
// an error the trader must answer.
class TAlertSound : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertSound)

public:
    static constexpr char SoundUrl[] = "qrc:/sounds/alert-chime.wav";

    explicit TAlertSound(QObject *parent = nullptr);

    // Plays the chime; one still playing starts over rather than overlapping.
    void Play();
    // Plays tried, whether or not a device took them.
    int Plays() const { return m_plays; }

    std::function<void(const std::string &Text)> OnDebugText;

private:
    void ReportOnce(const std::string &text);

    // Made on the first play, so that a desk that never chimes never opens the audio layer.
    QSoundEffect *m_effect = nullptr;
    int m_plays = 0;
    bool m_reported = false;
};
