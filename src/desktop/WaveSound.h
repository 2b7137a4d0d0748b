#pragma once

#include "shared/Exception.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QUrl>

// A sound held in memory as the samples an audio output takes, read once from a WAVE file, so
// that every chime is written whole into an output of its own and nothing is decoded or read
// while alerts come.
struct TWaveSound
{
    QAudioFormat Format;
    QByteArray Samples;

    // Silence in this format: the middle value for unsigned 8-bit samples, zero for the rest.
    char SilenceByte() const { return Format.sampleFormat() == QAudioFormat::UInt8 ? '\x80' : 0; }
};

PRAVEL_EXCEPTION_CLASS(EUnreadableSound, Exception);

// Files larger than this are refused: an alert sound is a short one.
inline constexpr qsizetype LargestWaveFile = 16 * 1024 * 1024;

// A RIFF WAVE file of 8, 16 or 32-bit integer or 32-bit float samples (plain or extensible
// format). Raises EUnreadableSound saying why when it is not one.
TWaveSound DecodeWaveSound(const QByteArray &file);
// The same, read from a resource ("qrc:") or local file URL.
TWaveSound ReadWaveSound(const QUrl &source);
