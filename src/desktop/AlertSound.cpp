#include "desktop/AlertSound.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <algorithm>
#include <utility>

namespace {

// Often enough to keep a sound longer than an output's buffer coming without a gap.
constexpr std::chrono::milliseconds FeedInterval{20};
constexpr std::chrono::milliseconds LongestBuffer{3000};

} // namespace

TAlertSound::TAlertSound(QObject *parent) : QObject(parent)
{
    m_feedTimer.setInterval(FeedInterval);
    connect(&m_feedTimer, &QTimer::timeout, this, &TAlertSound::Feed);
}

TAlertSound::~TAlertSound()
{
    for (TOutput &output : m_outputs)
        output.Sink->stop();
}

void TAlertSound::SetSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    m_sound.reset();
    m_soundRead = false;
    m_unreadableReported = false;
}

const TWaveSound *TAlertSound::Sound()
{
    if (!m_soundRead) {
        m_soundRead = true;
        try {
            m_sound = ReadWaveSound(m_source);
        } catch (const EUnreadableSound &error) {
            ReportOnce(m_unreadableReported, "Sound: cannot read " +
                                                 m_source.toDisplayString().toStdString() + ": " +
                                                 error.Message() + "; alerts stay silent");
        }
    }
    return m_sound ? &*m_sound : nullptr;
}

void TAlertSound::Play()
{
    ++m_plays;
    const TWaveSound *sound = Sound();
    if (!sound)
        return;
    // Asked at every chime, so that a device that came since is found.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        ReportOnce(m_noDeviceReported, "Sound: no audio device; alerts stay silent");
        return;
    }
    if (int(m_outputs.size()) >= MostOutputs)
        Close(m_outputs.begin());
    Open(device, *sound);
}

void TAlertSound::Open(const QAudioDevice &device, const TWaveSound &sound)
{
    auto *sink = new QAudioSink(device, sound.Format, this);
    // Queued, so that a change never comes in the middle of a call here, and in the order the
    // output went through its states: the idle state it starts in is not the one that ends it.
    connect(
        sink, &QAudioSink::stateChanged, this,
        [this, sink](QAudio::State state) {
            const auto output = Find(sink);
            if (output == m_outputs.end())
                return;
            switch (state) {
            case QAudio::ActiveState:
                output->Active = true;
                break;
            case QAudio::IdleState:
                // Out of samples: the end of the chime, or a gap before the rest is written.
                if (output->Active && output->Written == output->Samples.size()) {
                    ++m_finished;
                    Close(output);
                }
                break;
            case QAudio::StoppedState:
                if (sink->error() != QAudio::NoError)
                    Failed(output, "cannot play the alert sound");
                break;
            case QAudio::SuspendedState:
                break;
            }
        },
        Qt::QueuedConnection);
    // A buffer that takes the whole sound (up to a few seconds of it), so that the server holds
    // all of a chime from its start and a busy event loop here cannot leave a gap in it.
    sink->setBufferSize(std::min<qsizetype>(
        sound.Samples.size(), sound.Format.bytesForDuration(qint64(LongestBuffer.count()) * 1000)));
    ++m_opened;
    QIODevice *input = sink->start();
    if (!input || sink->error() != QAudio::NoError) {
        sink->deleteLater();
        ++m_reopenings;
        ReportOnce(m_reopenReported, "Sound: the audio output cannot play the alert sound; a "
                                     "new one is opened for the next alert");
        return;
    }
    TOutput output{sink, input, sound.Samples, 0, false, {}, m_stallLimit};
    // An output starts playing once its buffer is filled; a shorter sound is filled up with
    // silence, or it would never start.
    if (const qsizetype buffer = sink->bufferSize(); output.Samples.size() < buffer)
        output.Samples.append(buffer - output.Samples.size(), sound.SilenceByte());
    // A long sound may take its length to play before it is overdue.
    output.Limit += std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::microseconds(sound.Format.durationForBytes(qint32(output.Samples.size()))));
    output.Age.start();
    m_outputs.push_back(std::move(output));
    m_feedTimer.start();
    Feed();
}

void TAlertSound::Feed()
{
    for (auto output = m_outputs.begin(); output != m_outputs.end();) {
        if (output->Written < output->Samples.size()) {
            const qint64 written =
                output->Device->write(output->Samples.constData() + output->Written,
                                      output->Samples.size() - output->Written);
            if (written > 0)
                output->Written += written;
        }
        if (output->Age.elapsed() > output->Limit.count()) {
            Failed(output, "stopped playing the alert sound");
            output = m_outputs.begin();
            continue;
        }
        ++output;
    }
}

std::vector<TAlertSound::TOutput>::iterator TAlertSound::Find(QAudioSink *sink)
{
    return std::find_if(m_outputs.begin(), m_outputs.end(),
                        [sink](const TOutput &output) { return output.Sink == sink; });
}

void TAlertSound::Close(std::vector<TOutput>::iterator output)
{
    QAudioSink *sink = output->Sink;
    m_outputs.erase(output);
    if (m_outputs.empty())
        m_feedTimer.stop();
    sink->stop();
    // Its last state change may still be queued.
    sink->deleteLater();
    emit outputClosed();
}

void TAlertSound::Failed(std::vector<TOutput>::iterator output, const char *reason)
{
    Close(output);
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
