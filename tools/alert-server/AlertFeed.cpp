/*
 * Paces alert texts taken from replay lines or made up from a seed. Each timer tick compares the
 * time since Start with the number already sent, fetches the missing lines through NextLine and
 * hands them to OnAlert with the category in front. When there are no replay lines, a generator
 * picks one of eight windows and builds its field line. It keeps quotes and listed Bollinger rows
 * between calls, so that successive alerts agree with each other.
 */
#include "AlertFeed.h"

#include <QFile>
#include <QTime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

const char *const NasdaqSymbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "GOOGL", "META", "TSLA",
                                     "AMD",  "INTC", "NFLX", "ADBE", "CSCO",  "PEP",  "COST",
                                     "AVGO", "QCOM", "TXN",  "SBUX", "PYPL",  "MU"};
const char *const NyseSymbols[] = {"JPM", "BAC", "WMT", "KO", "DIS", "XOM", "CVX",
                                   "PFE", "MRK", "T",   "VZ", "IBM", "GE",  "F",
                                   "GM",  "NKE", "MCD", "HD", "UNH", "BA"};
// Must equal the length of both arrays above, which are indexed without a further check.
constexpr int SymbolCount = 20;
// Each Bollinger window draws from this many symbols of its exchange, so the same rows recur.
constexpr int BollingerPool = 8;
// Ticks no faster than this, sending as many alerts per tick as the rate asks for.
constexpr int ShortestTickMs = 10;

// Percent-encodes everything but letters, digits and "-._~".
std::string Encode(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because isalnum does not accept negative values and hex needs an index from 0 to
    // 15. A colon (0x3A) becomes %3A.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Now()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
}

class TFieldLine
{
public:
    TFieldLine &Add(const char *key, const std::string &value)
    {
        if (!m_text.empty())
            m_text += '&';
        m_text += key;
        m_text += '=';
        m_text += Encode(value);
        return *this;
    }
    std::string Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace

TSyntheticAlerts::TSyntheticAlerts(std::uint32_t seed) : m_random(seed) {}

double TSyntheticAlerts::Uniform(double low, double high)
{
    return std::uniform_real_distribution<double>(low, high)(m_random);
}

int TSyntheticAlerts::Pick(int count)
{
    return std::uniform_int_distribution<int>(0, count - 1)(m_random);
}

// The first use of a symbol draws a close between 8 and 600 in whole cents, which then stays
// fixed. Each call moves Last by at most 0.4%, so 100.00 becomes something from 99.60 to 100.40.
TSyntheticAlerts::TQuote &TSyntheticAlerts::Quote(const std::string &symbol)
{
    auto found = m_quotes.find(symbol);
    if (found == m_quotes.end()) {
        const double close = std::round(Uniform(8, 600) * 100) / 100;
        found = m_quotes.emplace(symbol, TQuote{close, close}).first;
    }
    // A small random walk, so that repeated alerts for a symbol show moving prices.
    TQuote &quote = found->second;
    quote.Last = std::max(0.5, quote.Last * (1 + Uniform(-0.004, 0.004)));
    return quote;
}

std::string TSyntheticAlerts::Next()
{
    const int window = 1 + Pick(8);
    if (window <= 2)
        return QuickStrike(window);
    if (window <= 6)
        return Bollinger(window);
    return Break(window);
}

std::string TSyntheticAlerts::QuickStrike(int window)
{
    const bool down = window == 1;
    const std::string symbol =
        Pick(2) ? NasdaqSymbols[Pick(SymbolCount)] : NyseSymbols[Pick(SymbolCount)];
    TQuote &quote = Quote(symbol);
    // A strike is a sharp move away from the previous close.
    const double move = Uniform(0.01, 0.08);
    // Overrides the step Quote has just made and stays in the shared quote, so later Bollinger
    // alerts move on from it. A close of 100.00 and a move of 0.05 give 95.00 in window 1 and
    // 105.00 in window 2.
    quote.Last = quote.PrevClose * (down ? 1 - move : 1 + move);
    const double divergence = (down ? -1 : 1) * Uniform(0.3, 6);
    return TFieldLine()
        .Add("w_id", std::to_string(window))
        .Add("symbol", symbol)
        .Add("last", Number(quote.Last))
        .Add("prev_close", Number(quote.PrevClose))
        .Add("sma_divergence", Number(divergence))
        .Add("time", Now())
        .Text();
}

std::string TSyntheticAlerts::Bollinger(int window)
{
    // 3 and 4 watch NASDAQ, 5 and 6 NYSE; the odd windows are long (below the lower band,
    // negative distance), the even ones short.
    const char *const *symbols = window <= 4 ? NasdaqSymbols : NyseSymbols;
    const bool longSide = window % 2 == 1;
    std::map<std::string, TBand> &listed = m_listed[window];
    TFieldLine line;
    line.Add("w_id", std::to_string(window));
    // Deletes pick from the listed rows, so they name a symbol that was added and not yet removed.
    if (!listed.empty() && Uniform(0, 1) < 0.2) {
        auto gone = listed.begin();
        std::advance(gone, Pick(int(listed.size())));
        line.Add("symbol", gone->first).Add("action", "delete");
        listed.erase(gone);
        return line.Add("time", Now()).Text();
    }
    // Window 3 draws from indexes 9 to 16; window 5 from 15 to 22, which wraps to 15 to 19 and 0
    // to 2.
    const std::string symbol = symbols[(window * 3 + Pick(BollingerPool)) % SymbolCount];
    TQuote &quote = Quote(symbol);
    const double distance = (longSide ? -1 : 1) * Uniform(0.01, 4);
    // TBand begins with Last but TQuote with PrevClose, so mind the order.
    TBand band{quote.Last, quote.PrevClose, distance};
    // Now and then an add repeats the listed values, which only restarts the row's expiry.
    if (const auto found = listed.find(symbol); found != listed.end() && Uniform(0, 1) < 0.25)
        band = found->second;
    listed[symbol] = band;
    return line.Add("symbol", symbol)
        .Add("action", "add")
        .Add("last", Number(band.Last))
        .Add("prev_close", Number(band.PrevClose))
        .Add("dist_from_bb", Number(band.DistFromBB))
        .Add("time", Now())
        .Text();
}

std::string TSyntheticAlerts::Break(int window)
{
    const std::string symbol =
        Pick(2) ? NasdaqSymbols[Pick(SymbolCount)] : NyseSymbols[Pick(SymbolCount)];
    return TFieldLine()
        .Add("w_id", std::to_string(window))
        .Add("symbol", symbol)
        .Add("time", Now())
        .Text();
}

TAlertFeed::TAlertFeed(std::string category, double perSecond, std::vector<std::string> lines,
                       bool loop, std::uint32_t seed)
    : m_category(std::move(category)), m_perSecond(perSecond), m_lines(std::move(lines)),
      m_loop(loop)
{
    // Tests the member, as the parameter has been moved from. A replay file without usable lines
    // also leads to synthetic alerts.
    if (m_lines.empty())
        m_synthetic = std::make_unique<TSyntheticAlerts>(seed);
    m_timer.setTimerType(Qt::PreciseTimer);
    // At 50 per second the interval is 20 ms; at 500 it is held at 10 ms and a tick sends about
    // five. The 0.001 floor avoids a division by zero.
    m_timer.setInterval(std::max(ShortestTickMs, int(1000 / std::max(perSecond, 0.001))));
    connect(&m_timer, &QTimer::timeout, this, &TAlertFeed::Tick);
}

void TAlertFeed::Start()
{
    if (m_perSecond <= 0 || m_timer.isActive())
        return;
    // Clock and count must restart together, because Tick measures one against the other.
    m_clock.start();
    m_sent = 0;
    m_timer.start();
}

bool TAlertFeed::ReadLines(const QString &fileName, std::vector<std::string> &lines)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && !line.startsWith('#'))
            lines.push_back(line.toStdString());
    }
    return true;
}

bool TAlertFeed::NextLine(std::string &line)
{
    if (m_synthetic) {
        line = m_synthetic->Next();
        return true;
    }
    if (m_nextLine == m_lines.size()) {
        if (!m_loop)
            return false;
        m_nextLine = 0;
    }
    line = m_lines[m_nextLine++];
    return true;
}

void TAlertFeed::Tick()
{
    // Counted from the start, so that the rate holds however late the ticks come.
    const auto due = std::int64_t(double(m_clock.elapsed()) * m_perSecond / 1000);
    std::string line;
    // At 300 per second, a tick after 10 ms finds 3 due; after a stall of one second the next tick
    // sends about 300 in a burst.
    while (m_sent < due) {
        if (!NextLine(line)) {
            // Reached only when one more line is due: three lines at 10 per second end at about
            // 400 ms, not with the third at 300 ms.
            m_timer.stop();
            if (OnEnd)
                OnEnd(m_sent);
            return;
        }
        ++m_sent;
        if (StampSendTime)
            // The clock every process on the machine shares, so a local client can subtract.
            line += "&sent_ns=" +
                    std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
        if (OnAlert)
            OnAlert(m_category + "\r\n" + line);
    }
}
