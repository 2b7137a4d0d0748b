/*
 * Builds small WAVE files in memory and checks what DecodeWaveSound and ReadWaveSound make of
 * them. Put writes the little-endian numbers and Wave assembles the chunks, so a data row can
 * spoil one property and leave the rest well formed. The rows that decode are compared by format,
 * samples and silence byte, the refused ones by the exact text of the EUnreadableSound they throw.
 * The last test goes through URLs instead: a resource, a file on disk and two URLs that must
 * throw.
 */
#include "desktop/WaveSound.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

// The sound is read once from its WAVE file into the samples an output takes; what is not a
// sound the desk can play is refused with its reason.
class tst_WaveSound : public QObject
{
    Q_OBJECT

    static void Put(QByteArray &bytes, std::uint32_t value, int count)
    {
        // The lowest byte goes first, as RIFF stores its numbers: 0xFFFE in two bytes becomes FE
        // FF. The count must not exceed four, since shifting a 32-bit value by 32 or more is
        // undefined.
        for (int i = 0; i < count; ++i)
            bytes.append(char(value >> (8 * i) & 0xff));
    }

    // A WAVE file: the format chunk (extended to the extensible form when subFormat is set),
    // optional chunks before the data, and the data chunk with its declared length.
    static QByteArray Wave(std::uint16_t encoding, int channels, int rate, int bits,
                           const QByteArray &samples, const QByteArray &before = {},
                           std::uint16_t subFormat = 0, qint64 declared = -1)
    {
        QByteArray fmt;
        Put(fmt, subFormat ? 0xFFFE : encoding, 2);
        Put(fmt, std::uint32_t(channels), 2);
        Put(fmt, std::uint32_t(rate), 4);
        // Bytes per second, and on the next line bytes per frame: 44100 Hz mono at 16 bits gives
        // 88200 and 2.
        Put(fmt, std::uint32_t(rate * channels * bits / 8), 4);
        Put(fmt, std::uint32_t(channels * bits / 8), 2);
        Put(fmt, std::uint32_t(bits), 2);
        // The extensible form adds 22 bytes after their own count: 2 for the valid bits, 4 for the
        // channel mask and 16 for the sub-format identifier. The real encoding sits in the
        // identifier's first two bytes; the other 14 are filler here, so the chunk grows from 16
        // to 40 bytes.
        if (subFormat) {
            Put(fmt, 22, 2);
            Put(fmt, std::uint32_t(bits), 2);
            Put(fmt, 0, 4);
            Put(fmt, subFormat, 2);
            fmt.append(14, '\x01');
        }
        QByteArray body = "WAVEfmt ";
        Put(body, std::uint32_t(fmt.size()), 4);
        body += fmt + before + "data";
        // A negative length means the true one. Any other value is written as given, even when it
        // disagrees with the samples that follow.
        Put(body, std::uint32_t(declared < 0 ? samples.size() : declared), 4);
        body += samples;
        QByteArray file = "RIFF";
        // The RIFF length counts what follows it, so the body has to be complete first. It is
        // taken from the real bytes and stays right even when the data chunk declares a false
        // length.
        Put(file, std::uint32_t(body.size()), 4);
        return file + body;
    }

private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("sampleFormat");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QByteArray>("samples");
        // Eight bytes make whole frames in each format below: four of 16-bit mono or 8-bit stereo,
        // two of 32-bit mono, one of 32-bit stereo. The samples can therefore be expected back
        // unchanged.
        const QByteArray four("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        QTest::newRow("16-bit mono")
            << Wave(1, 1, 44100, 16, four) << int(QAudioFormat::Int16) << 1 << 44100 << four;
        QTest::newRow("8-bit stereo")
            << Wave(1, 2, 8000, 8, four) << int(QAudioFormat::UInt8) << 2 << 8000 << four;
        QTest::newRow("32-bit integer")
            << Wave(1, 1, 48000, 32, four) << int(QAudioFormat::Int32) << 1 << 48000 << four;
        QTest::newRow("32-bit float")
            << Wave(3, 2, 48000, 32, four) << int(QAudioFormat::Float) << 2 << 48000 << four;
        // The encoding argument 0 is not written, because a sub-format replaces it with 0xFFFE;
        // the 1 at the end is what must be recognised as integer samples.
        QTest::newRow("extensible 16-bit")
            << Wave(0, 2, 22050, 16, four, {}, 1) << int(QAudioFormat::Int16) << 2 << 22050 << four;
        // An odd-length chunk before the data is padded to an even length.
        QByteArray list = "LIST";
        // The chunk declares 3 bytes but occupies 4. A reader that skipped only 3 would look for
        // the next chunk one byte too early and miss the data.
        Put(list, 3, 4);
        list += QByteArray("abc\0", 4);
        QTest::newRow("a padded chunk before the data")
            << Wave(1, 1, 44100, 16, four, list) << int(QAudioFormat::Int16) << 1 << 44100 << four;
        // A length too large (a writer that could not know it) ends at the file's end; a
        // partial frame at the end is left out.
        QTest::newRow("a data length past the end")
            << Wave(1, 1, 44100, 16, four + "\x09", {}, 0, 0xFFFFFFFF) << int(QAudioFormat::Int16)
            << 1 << 44100 << four;
    }
    void decodes()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, sampleFormat);
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(QByteArray, samples);
        const TWaveSound sound = DecodeWaveSound(file);
        QCOMPARE(int(sound.Format.sampleFormat()), sampleFormat);
        QCOMPARE(sound.Format.channelCount(), channels);
        QCOMPARE(sound.Format.sampleRate(), rate);
        QCOMPARE(sound.Samples, samples);
        // Unsigned 8-bit samples rest at the middle of their range, 0x80, while signed and float
        // samples rest at zero. Filling 8-bit output with zeros would hold it at its lowest level,
        // not at silence.
        QCOMPARE(sound.SilenceByte(), sampleFormat == QAudioFormat::UInt8 ? '\x80' : '\0');
    }

    void refuses_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        const QByteArray four("\x01\x02\x03\x04", 4);
        QTest::newRow("text") << QByteArray("hello, world") << "it is not a WAVE file";
        QTest::newRow("empty") << QByteArray() << "it is not a WAVE file";
        // Four bits per sample also make the written frame size 4 / 8 = 0, yet the encoding is the
        // reason that has to be reported.
        QTest::newRow("compressed")
            << Wave(2, 1, 44100, 4, four) << "its samples are compressed (format 2)";
        // Six bytes are two whole 24-bit frames, so the sample size alone is at fault.
        QTest::newRow("24-bit") << Wave(1, 1, 44100, 24, QByteArray(6, 0))
                                << "24-bit integer samples are not supported";
        QTest::newRow("no channels") << Wave(1, 0, 44100, 16, four) << "it has 0 channels";
        QTest::newRow("rate zero")
            << Wave(1, 1, 0, 16, four) << "its sample rate 0 Hz is out of range";
        QTest::newRow("no samples") << Wave(1, 1, 44100, 16, {}) << "it holds no samples";
        // A 16-bit stereo frame takes 4 bytes. The 2 given here leave no whole frame, which counts
        // the same as no samples.
        QTest::newRow("only half a frame")
            << Wave(1, 2, 44100, 16, "\x01\x02") << "it holds no samples";
        // The data chunk is empty as well, but the missing format must be the reason given.
        QTest::newRow("no format") << QByteArray("RIFF\x0c\0\0\0WAVEdata\0\0\0\0", 20)
                                   << "its samples come before their format";
        // The format chunk's content starts at byte 20, so 30 bytes leave 10 of the 16 it
        // declares.
        QTest::newRow("cut in the header")
            << Wave(1, 1, 44100, 16, four).left(30) << "its format chunk is too short";
        QByteArray mismatched = Wave(1, 2, 44100, 16, four);
        // Byte 32 is 12 bytes into the format chunk's content, which starts at 20. The right value
        // would be 2 channels * 16 / 8 = 4.
        mismatched[32] = 3; // the frame size
        QTest::newRow("a frame size that does not match")
            << mismatched << "its frame size does not match its sample size";
    }
    void refuses()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        try {
            DecodeWaveSound(file);
            // Reached only when the decoder returns normally, so a row that is wrongly accepted
            // fails instead of passing unnoticed.
            QFAIL("refused nothing");
        } catch (const EUnreadableSound &error) {
            QCOMPARE(QString::fromStdString(error.Message()), reason);
        }
    }

    // The program's own chime, from its resource, and a file from disk.
    void readsFromAUrl()
    {
        const TWaveSound chime = ReadWaveSound(QUrl(QStringLiteral("qrc:/sounds/alert-chime.wav")));
        QCOMPARE(chime.Format.sampleFormat(), QAudioFormat::Int16);
        QCOMPARE(chime.Format.channelCount(), 1);
        QCOMPARE(chime.Format.sampleRate(), 44100);
        // In double arithmetic the product lands just below 15435, so the cast cuts it to 15434
        // samples of two bytes each. Rounding instead would expect one sample more.
        QCOMPARE(chime.Samples.size(), qsizetype(44100 * 0.35) * 2);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QFile file(folder.filePath(QStringLiteral("beep.wav")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Wave(1, 1, 8000, 8, "\x80\x90\x70\x80"));
        // Closing flushes the buffered bytes, so the read below finds the whole file.
        file.close();
        QCOMPARE(ReadWaveSound(QUrl::fromLocalFile(file.fileName())).Samples,
                 QByteArray("\x80\x90\x70\x80"));
        // An unsupported scheme and a missing resource must both end in the same exception type as
        // a malformed file.
        for (const QString &url : {QStringLiteral("https://example.invalid/beep.wav"),
                                   QStringLiteral("qrc:/sounds/no-such.wav")})
            QVERIFY_THROWS_EXCEPTION(EUnreadableSound, ReadWaveSound(QUrl(url)));
    }
};

QTEST_GUILESS_MAIN(tst_WaveSound)
#include "tst_WaveSound.moc"
