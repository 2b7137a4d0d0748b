// The downward pipeline of an alert, from compressed bytes to the alert windows' decoding:
// TTalkWithServer (bounded decompression, frame cutting, slot lookup) hands each frame to
// TMainConnection::AlertsArrived, which reads the alert once and calls eight listeners that each
// split its text and decode the field line into a fresh THashTable again (as every window did
// when each alert was broadcast to all of them; kept as a fixed load to compare the headless
// mode with). The baseline is plain zlib inflate into one buffer, cut into frames in place, over
// the same reads in the same run. Ratios are our speed over the baseline's: 1.0 means as fast.
// The headless mode's pipeline is the engine with the headless client as its one listener,
// writing every alert as a JSON line to /dev/null; its ratio is over the eight-listener
// pipeline.
#include "HandFedConversation.h"
#include "InflateBaseline.h"
#include "hashtable/HashTable.h"
#include "hashtable/QueryStringTable.h"
#include "pravel/connection/MainConnection.h"
#include "pravel/headless/HeadlessClient.h"
#include "shared/wire/TalkWithServer.h"
#include "shared/wire/UrlEncode.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int AlertCount = 100000;
constexpr int ListenerCount = 8;
constexpr std::size_t ReadSize = 1460;
constexpr int Rounds = 5;
// A fresh conversation's first request with a callback takes message id 1.
constexpr std::int32_t SubscriptionId = 1;

std::string AlertText(std::mt19937 &random)
{
    static const char *const symbols[] = {"AAPL", "MSFT", "NVDA", "AMZN", "TSLA", "JPM",
                                          "KO",   "XOM",  "AMD",  "INTC", "DIS",  "BA"};
    const auto draw = [&random](unsigned range) { return unsigned(random() % range); };
    const unsigned window = 1 + draw(8);
    char text[320];
    int length;
    if (window <= 2)
        length = std::snprintf(text, sizeof text,
                               "PRAVEL-main\r\nw_id=%u&symbol=%s&last=%u.%02u&prev_close=%u.%02u"
                               "&sma_divergence=-%u.%02u&time=10%%3A%02u%%3A%02u",
                               window, symbols[draw(12)], 10 + draw(500), draw(100), 10 + draw(500),
                               draw(100), draw(6), draw(100), draw(60), draw(60));
    else if (window <= 6)
        length = std::snprintf(text, sizeof text,
                               "PRAVEL-main\r\nw_id=%u&symbol=%s&action=add&last=%u.%02u"
                               "&prev_close=%u.%02u&dist_from_bb=%u.%02u&time=10%%3A%02u%%3A%02u",
                               window, symbols[draw(12)], 10 + draw(500), draw(100), 10 + draw(500),
                               draw(100), draw(4), draw(100), draw(60), draw(60));
    else
        length = std::snprintf(text, sizeof text,
                               "PRAVEL-main\r\nw_id=%u&symbol=%s&time=10%%3A%02u%%3A%02u", window,
                               symbols[draw(12)], draw(60), draw(60));
    return std::string(text, std::size_t(length));
}

void AppendInt32(std::string &out, std::int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char(std::uint32_t(value) >> (8 * i) & 0xff);
}

// The server sync-flushes after every batch of one to twenty alerts.
std::vector<std::string> MakeReads()
{
    std::mt19937 random(7);
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    std::string compressed, batch, out(1 << 20, '\0');
    for (int written = 0; written < AlertCount;) {
        batch.clear();
        for (int n = 1 + int(random() % 20); n > 0 && written < AlertCount; --n, ++written) {
            const std::string text = AlertText(random);
            AppendInt32(batch, SubscriptionId);
            AppendInt32(batch, std::int32_t(text.size()));
            batch += text;
        }
        stream.next_in = reinterpret_cast<Bytef *>(batch.data());
        stream.avail_in = uInt(batch.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_SYNC_FLUSH);
        compressed.append(out.data(), out.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return InflateBaseline::SplitIntoReads(compressed, ReadSize);
}

std::uint64_t Baseline(const std::vector<std::string> &reads)
{
    std::uint64_t frames = 0;
    InflateBaseline::InflateAndCut(
        reads, [&frames](std::int32_t id, std::string_view) { frames += id == SubscriptionId; });
    return frames;
}

// One listener's own decoding, as a window read a broadcast alert: split off the field line,
// decode it into a fresh table, read the window number.
struct Listener
{
    int Window;
    std::uint64_t Matches = 0;

    void operator()(std::string_view data)
    {
        std::string category, rest, fields, ignored;
        SplitAt("\r\n", data, category, rest);
        SplitAt("\r\n", rest, fields, ignored);
        THashTable table(0);
        ParseQueryString(fields, table);
        Matches += table.Get("w_id") == std::to_string(Window);
    }
};

struct PipelineResult
{
    std::uint64_t Delivered = 0;
    std::uint64_t Matches = 0;
    std::size_t PeakBytes = 0;
};

PipelineResult Pipeline(const std::vector<std::string> &reads, int listenerCount,
                        bool headless = false)
{
    TMainConnection connection(TMainConnection::TOptions{"", &TMainConnection::TClock::now, false});
    std::vector<Listener> listeners;
    listeners.reserve(std::size_t(listenerCount));
    PipelineResult result;
    for (int i = 0; i < listenerCount; ++i) {
        listeners.push_back({i + 1});
        connection.AddAlertCallback(
            connection,
            [&listener = listeners.back()](const TAlertEntry &entry) { listener(entry.Text); });
    }
    const int sink = headless ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    std::unique_ptr<THeadlessClient> client;
    if (headless) {
        client = std::make_unique<THeadlessClient>(connection, sink, sink);
        connection.AddAlertCallback(
            connection, [&client](const TAlertEntry &entry) { client->ReceiveAlert(entry); });
    }
    connection.AddAlertCallback(connection, [&result](const TAlertEntry &) { ++result.Delivered; });
    THandFedConversation conversation;
    conversation.SendRequest(
        MakeMessageToServer("command", "listen_for_alerts"), true,
        [&connection](bool success, const std::string &response, const TMessageToServer &request) {
            connection.AlertsArrived(success, response, request);
        });
    conversation.Connect();
    conversation.Transport->ReportConnected();
    for (const std::string &read : reads)
        conversation.Transport->Arrive(read);
    for (const Listener &listener : listeners)
        result.Matches += listener.Matches;
    result.PeakBytes = conversation.DownwardBytesPeak();
    client.reset();
    if (sink >= 0)
        ::close(sink);
    return result;
}

template <typename Run> double Seconds(Run run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const std::vector<std::string> reads = MakeReads();
    double baseline = 1e30, engine = 1e30, full = 1e30, headless = 1e30;
    std::uint64_t baselineFrames = 0;
    PipelineResult engineResult, fullResult, headlessResult;
    // Interleaved rounds, best of each: the machine is shared, and the minimum is the figure
    // least disturbed by neighbours.
    for (int round = 0; round < Rounds; ++round) {
        baseline = std::min(baseline, Seconds([&] { baselineFrames = Baseline(reads); }));
        engine = std::min(engine, Seconds([&] { engineResult = Pipeline(reads, 0); }));
        full = std::min(full, Seconds([&] { fullResult = Pipeline(reads, ListenerCount); }));
        headless = std::min(headless, Seconds([&] { headlessResult = Pipeline(reads, 0, true); }));
    }
    if (baselineFrames != AlertCount || engineResult.Delivered != AlertCount ||
        fullResult.Delivered != AlertCount || fullResult.Matches != AlertCount ||
        headlessResult.Delivered != AlertCount) {
        std::printf("conversation_error: the pipelines disagree\n");
        return 1;
    }
    std::size_t compressed = 0;
    for (const std::string &read : reads)
        compressed += read.size();
    std::printf("conversation_alerts: %d\n", AlertCount);
    std::printf("conversation_compressed_kib: %.0f\n", double(compressed) / 1024);
    std::printf("conversation_baseline_alerts_per_s: %.0f\n", AlertCount / baseline);
    std::printf("conversation_engine_alerts_per_s: %.0f\n", AlertCount / engine);
    std::printf("conversation_engine_ratio: %.3f\n", baseline / engine);
    std::printf("conversation_eight_listeners_alerts_per_s: %.0f\n", AlertCount / full);
    std::printf("conversation_eight_listeners_ratio: %.3f\n", baseline / full);
    std::printf("conversation_downward_peak_bytes: %zu\n", fullResult.PeakBytes);
    std::printf("conversation_headless_alerts_per_s: %.0f\n", AlertCount / headless);
    std::printf("conversation_headless_ratio_to_eight_listeners: %.3f\n", full / headless);
    std::printf("conversation_headless_ratio_to_eight_listeners_goal: 0.5\n");
    std::printf("conversation_headless_ratio_to_engine: %.3f\n", engine / headless);
    return 0;
}
