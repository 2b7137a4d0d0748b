#include "AlertSound.h"

#include <QAudioDevice>
#include <QMediaDevices>

TAlertSound::TAlertSound(QObject *parent) : QObject(parent) {}

void TAlertSound::Play()
{
    ++m_plays;
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        ReportOnce("Sound: no audio device; alerts stay silent");
        return;
    }
    if (!m_effect) {
        m_effect = new QSoundEffect(this);
        m_effect->setSource(QUrl(QString::fromLatin1(SoundUrl)));
        connect(m_effect, &QSoundEffect::statusChanged, this, [this] {
            if (m_effect->status() == QSoundEffect::Error)
                ReportOnce("Sound: the alert sound cannot be played; alerts stay silent");
        });
    }
    if (m_effect->audioDevice() != QMediaDevices::defaultAudioOutput())
        m_effect->setAudioDevice(QMediaDevices::defaultAudioOutput());
    m_effect->stop();
    m_effect->play();
}

void TAlertSound::ReportOnce(const std::string &text)
{
    if (m_reported)
        return;
    m_reported = true;
    if (OnDebugText)
        OnDebugText(text);
}
