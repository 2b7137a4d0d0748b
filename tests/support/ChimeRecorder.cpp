/*
 * Runs parec as a child process and turns its raw output into samples, chimes and a running time.
 * Read is the one place that decodes the bytes, and the query methods go through it, so results
 * advance only when somebody asks. It keeps a small state: m_soundStart is -1 in silence and holds
 * the first loud sample while a sound lasts.
 */
#include "ChimeRecorder.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>

namespace {

// A sample this loud (of 32767) is sound; the chime peaks near 16000, the null sink's silence
// is exactly zero.
constexpr int Loud = 1000;

} // namespace

ChimeRecorder::~ChimeRecorder()
{
    Stop();
}

bool ChimeRecorder::Start(const QProcessEnvironment &environment, const QString &sink)
{
    m_parec.setProcessEnvironment(environment);
    m_parec.start(QStandardPaths::findExecutable(QStringLiteral("parec")),
                  {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                   QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                   QStringLiteral("--rate=") + QString::number(Rate), QStringLiteral("--raw"),
                   QStringLiteral("--latency-msec=20")});
    if (!m_parec.waitForStarted())
        return false;
    // The recorder takes a while to connect on a loaded machine; a chime played before it
    // records would go unheard.
    QDeadlineTimer deadline(30000);
    // Seconds() drains the output on each pass; 0.1 s means 800 samples have really arrived. The
    // lower bound of 1 ms covers a deadline that runs out between the check and the wait.
    while (Seconds() < 0.1 && m_parec.state() == QProcess::Running && !deadline.hasExpired())
        m_parec.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    return Seconds() >= 0.1;
}

void ChimeRecorder::Stop()
{
    if (m_parec.state() == QProcess::NotRunning)
        return;
    Read();
    m_parec.terminate();
    if (!m_parec.waitForFinished(5000)) {
        m_parec.kill();
        m_parec.waitForFinished();
    }
}

void ChimeRecorder::Read()
{
    m_partial += m_parec.readAllStandardOutput();
    // A read can split a 16-bit sample: of 5 bytes, 4 are decoded and the last waits in m_partial
    // for the next call.
    const qsizetype whole = m_partial.size() / 2 * 2;
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_partial.constData());
    const long long gap = static_cast<long long>(QuietGap * Rate);
    for (qsizetype i = 0; i < whole; i += 2, ++m_samples) {
        const int sample = std::int16_t(std::uint16_t(bytes[i] | bytes[i + 1] << 8));
        m_recorded.push_back(qint16(sample));
        if (std::abs(sample) >= Loud) {
            if (m_soundStart < 0)
                m_soundStart = m_samples;
            m_lastLoud = m_samples;
        } else if (m_soundStart >= 0 && m_samples - m_lastLoud > gap) {
            // Loud samples from 8000 to 10399 are reported at sample 11200, the first more than
            // 800 past the last loud one, as Start 1.0 and Length 0.3. Shorter dips do not split a
            // chime.
            m_chimes.push_back(
                {double(m_soundStart) / Rate, double(m_lastLoud + 1 - m_soundStart) / Rate});
            m_soundStart = -1;
        }
    }
    m_partial.remove(0, whole);
}

const std::vector<ChimeRecorder::Chime> &ChimeRecorder::Chimes()
{
    Read();
    return m_chimes;
}

double ChimeRecorder::Seconds()
{
    Read();
    return double(m_samples) / Rate;
}

double ChimeRecorder::LongestSilence()
{
    double longest = 0;
    double from = 0;
    // Measured from start to start: chimes at 1.2 and 3.05 in a 5 s recording give 1.2, 1.85 and
    // 1.95, so 1.95.
    for (const Chime &chime : Chimes()) {
        longest = std::max(longest, chime.Start - from);
        from = chime.Start;
    }
    return std::max(longest, Seconds() - from);
}

QString ChimeRecorder::Describe()
{
    QStringList chimes;
    for (const Chime &chime : Chimes())
        chimes << QString::number(chime.Start, 'f', 2) + QLatin1Char('+') +
                      QString::number(chime.Length, 'f', 2);
    return chimes.join(QLatin1Char(' ')) + QStringLiteral(" of %1 s").arg(Seconds(), 0, 'f', 2);
}

const std::vector<qint16> &ChimeRecorder::Samples()
{
    Read();
    return m_recorded;
}

void ChimeRecorder::ClearSamples()
{
    // Drains first, or sound from before the clear would turn up in the next Samples(). m_samples
    // is kept, so chime times do not shift.
    Read();
    m_recorded.clear();
}

double ToneAmplitude(const std::vector<qint16> &samples, double frequency)
{
    if (samples.empty())
        return 0;
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / ChimeRecorder::Rate);
    double previous = 0, beforePrevious = 0;
    for (const qint16 sample : samples) {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // At 2000 Hz the coefficient is practically 0, and the samples 0, 1000, 0, -1000 leave
    // previous at -2000 and beforePrevious at 0: the result is 2 * 2000 / 4 = 1000. Rounding can
    // take the power just below 0, hence the max before the root.
    const double power = previous * previous + beforePrevious * beforePrevious -
                         coefficient * previous * beforePrevious;
    return 2 * std::sqrt(std::max(power, 0.0)) / double(samples.size());
}
