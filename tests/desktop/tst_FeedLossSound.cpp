#include "ChimeRecorder.h"
#include "PulseAudioServer.h"
#include "desktop/AlertSound.h"
#include "desktop/SoundResources.h"

#include <QMediaDevices>
#include <QTest>

#include <algorithm>

// The feed's loss has a sound of its own: played through a real sound server and recorded at its
// sink, the chime and the feed-loss call are told apart by their pitch, as a trader's ear tells
// them apart.
class tst_FeedLossSound : public QObject
{
    Q_OBJECT

    PulseAudioServer m_pulse;
    ChimeRecorder m_recorder;

    // The samples from the first loud one to the last, once a sound has been recorded whole:
    // loud samples followed by a tenth of a second of silence. Empty until then.
    std::vector<qint16> RecordedSound()
    {
        const std::vector<qint16> &samples = m_recorder.Samples();
        constexpr int Loud = 600;
        const auto loud = [](qint16 sample) { return std::abs(int(sample)) > Loud; };
        const auto first = std::find_if(samples.begin(), samples.end(), loud);
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
        if (first == samples.end() || last - samples.rbegin() < ChimeRecorder::Rate / 10)
            return {};
        return {first, last.base()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_pulse.Start(), qPrintable(m_pulse.ErrorString()));
        QVERIFY(m_recorder.Start(m_pulse.Environment(), PulseAudioServer::SinkName));
    }

    void toldApartByPitch_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QList<double>>("heard");
        QTest::addColumn<QList<double>>("notHeard");
        QTest::addColumn<double>("shortest"); // seconds
        const QList<double> chime{880, 1318.5}, alarm{740, 494};
        QTest::newRow("the alert chime rises, high")
            << QString::fromLatin1(TAlertSound::SoundUrl) << chime << alarm << 0.1;
        QTest::newRow("the feed's loss falls, lower, and lasts")
            << QString::fromLatin1(FeedLostSoundUrl) << alarm << chime << 0.7;
    }
    void toldApartByPitch()
    {
        QFETCH(QString, source);
        QFETCH(QList<double>, heard);
        QFETCH(QList<double>, notHeard);
        QFETCH(double, shortest);
        TAlertSound sound;
        sound.SetSource(QUrl(source));
        std::vector<std::string> debug;
        sound.OnDebugText = [&](const std::string &text) { debug.push_back(text); };
        QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioOutput().isNull(), 20000);
        // Silence before it, so that only this sound is measured.
        m_recorder.ClearSamples();
        sound.Play();
        QTRY_COMPARE_WITH_TIMEOUT(sound.Finished(), 1, 20000);
        std::vector<qint16> recorded;
        QTRY_VERIFY_WITH_TIMEOUT(!(recorded = RecordedSound()).empty(), 20000);
        QVERIFY(debug.empty());
        const double seconds = double(recorded.size()) / ChimeRecorder::Rate;
        QVERIFY2(seconds >= shortest, qPrintable(QString::number(seconds)));
        double weakestHeard = 32767;
        for (const double frequency : heard)
            weakestHeard = std::min(weakestHeard, ToneAmplitude(recorded, frequency));
        double strongestAbsent = 0;
        for (const double frequency : notHeard)
            strongestAbsent = std::max(strongestAbsent, ToneAmplitude(recorded, frequency));
        qInfo("%.2f s long; its own tones at %.0f at least, the other's at %.0f at most", seconds,
              weakestHeard, strongestAbsent);
        QVERIFY2(weakestHeard > 8 * strongestAbsent,
                 qPrintable(QStringLiteral("its own tones at %1 at least, the other's at %2")
                                .arg(weakestHeard)
                                .arg(strongestAbsent)));
    }
};

QTEST_GUILESS_MAIN(tst_FeedLossSound)
#include "tst_FeedLossSound.moc"
