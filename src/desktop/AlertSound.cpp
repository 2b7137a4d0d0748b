#include "desktop/AlertSound.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <utility>

TAlertSound::TAlertSound(QObject *parent, std::chrono::milliseconds idleClose,
                         std::chrono::milliseconds stallLimit)
    : QObject(parent)
{
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleClose);
    connect(&m_idleTimer, &QTimer::timeout, this, &TAlertSound::Close);
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stallLimit);
    connect(&m_stallTimer, &QTimer::timeout, this,
            [this] { Failed("stopped playing the alert sound"); });
}

void TAlertSound::SetSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    Close();
}

void TAlertSound::Play()
{
    ++m_plays;
    // Asked at every chime, so that a device that came since is found.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        Close();
        ReportOnce(m_noDeviceReported, "Sound: no audio device; alerts stay silent");
        return;
    }
    if (m_effect && m_effect->audioDevice() != device)
        Close();
    if (!m_effect)
        Open(device);
    m_idleTimer.stop();
    m_restarting = true;
    m_effect->stop();
    m_restarting = false;
    m_effect->play();
    m_stallTimer.start();
}

void TAlertSound::Open(const QAudioDevice &device)
{
    m_effect = new QSoundEffect(device, this);
    m_effect->setSource(m_source);
    // An output that is closed may still be delivering its last signals.
    connect(m_effect, &QSoundEffect::statusChanged, this, [this, effect = m_effect] {
        if (effect == m_effect && effect->status() == QSoundEffect::Error)
            Failed("cannot play the alert sound");
    });
    connect(m_effect, &QSoundEffect::playingChanged, this, [this, effect = m_effect] {
        if (effect == m_effect && !m_restarting && !effect->isPlaying())
            Ended();
    });
}

void TAlertSound::Ended()
{
    m_stallTimer.stop();
    ++m_finished;
    m_idleTimer.start();
}

void TAlertSound::Close()
{
    m_idleTimer.stop();
    m_stallTimer.stop();
    QSoundEffect *effect = std::exchange(m_effect, nullptr);
    if (!effect)
        return;
    effect->stop();
    // It may be the one whose signal brought us here.
    effect->deleteLater();
    emit outputClosed();
}

void TAlertSound::Failed(const char *reason)
{
    Close();
    ++m_reopenings;
    ReportOnce(m_reopenReported, std::string("Sound: the audio output ") + reason +
                                     "; a new one is opened for the next alert");
}

void TAlertSound::ReportOnce(bool &reported, const std::string &text)
{
    if (reported)
        return;
    reported = true;
    if (OnDebugText)
        OnDebugText(text);
}
