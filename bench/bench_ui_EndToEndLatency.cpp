// End-to-end latency: the time from the alert server making an alert to the addressed window's
// list holding it, at 1,000 alerts a second, with the lists at their cap. The server stamps each
// alert with its monotonic clock, which every process on the machine shares; a listener that
// runs after the eight windows subtracts it. The baseline is the round trip of a plain TCP echo
// over loopback at the same pace, measured in the same run, before and after the alerts.
#include "AlertServerProcess.h"
#include "EndToEnd.h"

#include <QApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <thread>

using namespace EndToEnd;

namespace {

constexpr int AlertRate = 1000;
constexpr int SettleMs = 2000;
constexpr int MeasureMs = 15000;
constexpr int EchoSamples = 3000;
constexpr int EchoBytes = 150;
constexpr char StampField[] = "&sent_ns=";

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool SendAll(int socket, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

bool ReceiveAll(int socket, char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(socket, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= std::size_t(got);
    }
    return true;
}

// Round trips of alert-sized messages to an echo thread on a free loopback port, one every
// millisecond, in microseconds. Empty when the sockets fail.
std::vector<double> EchoRoundTrips(int count)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return {};
    }
    std::thread echo([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[EchoBytes];
        while (peer >= 0 && ReceiveAll(peer, buffer, sizeof buffer) &&
               SendAll(peer, buffer, sizeof buffer)) {
        }
        if (peer >= 0)
            ::close(peer);
    });
    std::vector<double> roundTrips;
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (client >= 0 &&
        ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        char message[EchoBytes] = {};
        auto due = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            due += std::chrono::microseconds(1000000 / AlertRate);
            std::this_thread::sleep_until(due);
            const std::int64_t start = NowNs();
            if (!SendAll(client, message, sizeof message) ||
                !ReceiveAll(client, message, sizeof message))
                break;
            roundTrips.push_back(double(NowNs() - start) / 1000);
        }
    }
    if (client >= 0)
        ::close(client);
    // Wakes the echo thread's accept should the connect have failed.
    ::shutdown(listener, SHUT_RDWR);
    echo.join();
    ::close(listener);
    return roundTrips;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    LocateBuildFolder();

    std::vector<double> echo = EchoRoundTrips(EchoSamples / 2);

    QTemporaryDir folder;
    const QString replayFile = folder.filePath(QStringLiteral("alerts.txt"));
    if (!WriteReplayFile(replayFile, 20000, 17)) {
        std::printf("e2e_latency_error: cannot write %s\n", qPrintable(replayFile));
        return 1;
    }
    AlertServerProcess server({QStringLiteral("--replay"), replayFile, QStringLiteral("--loop"),
                               QStringLiteral("--rate"), QString::number(AlertRate),
                               QStringLiteral("--stamp-send-time")});
    if (!server.Start()) {
        std::printf("e2e_latency_error: %s\n", qPrintable(server.ErrorString()));
        return 1;
    }
    TClientCore core(server.Address());
    core.Prefill(20000, 5);
    std::vector<double> latencies;
    latencies.reserve(std::size_t(AlertRate) * MeasureMs / 1000 + 1000);
    bool measuring = false;
    long unstamped = 0;
    // Registered after the windows: when it runs, the addressed window's list holds the alert.
    core.Connection.AddAlertCallback(core.Connection, [&](const TAlertEntry &entry) {
        const std::int64_t now = NowNs();
        const std::string_view data = entry.Text;
        const std::size_t at = data.rfind(StampField);
        std::int64_t sent = 0;
        if (at == std::string::npos || std::from_chars(data.data() + at + sizeof StampField - 1,
                                                       data.data() + data.size(), sent)
                                               .ec != std::errc()) {
            ++unstamped;
            return;
        }
        if (measuring)
            latencies.push_back(double(now - sent) / 1000);
    });
    core.LogIn();
    QTimer::singleShot(SettleMs, [&] { measuring = true; });
    bool over = false;
    QTimer::singleShot(SettleMs + MeasureMs, [&] { over = true; });
    RunUntil([&] { return over; }, SettleMs + MeasureMs + 10000);
    server.Stop();

    const std::vector<double> echoAfter = EchoRoundTrips(EchoSamples - int(echo.size()));
    echo.insert(echo.end(), echoAfter.begin(), echoAfter.end());
    if (latencies.size() < std::size_t(AlertRate) * MeasureMs / 2000 || echo.empty() ||
        unstamped > 0) {
        std::printf("e2e_latency_error: %zu alerts timed, %ld without a stamp, %zu echoes\n",
                    latencies.size(), unstamped, echo.size());
        return 1;
    }
    const double p50 = Percentile(latencies, 0.50), p99 = Percentile(latencies, 0.99);
    const double echoP50 = Percentile(echo, 0.50), echoP99 = Percentile(echo, 0.99);
    std::printf("e2e_latency_alerts: %zu\n", latencies.size());
    std::printf("e2e_latency_list_lengths: %s\n", core.ListLengths().c_str());
    std::printf("e2e_latency_p50_us: %.0f\n", p50);
    std::printf("e2e_latency_p99_us: %.0f\n", p99);
    std::printf("e2e_latency_max_us: %.0f\n", Percentile(latencies, 1.0));
    std::printf("e2e_latency_echo_round_trip_p50_us: %.0f\n", echoP50);
    std::printf("e2e_latency_echo_round_trip_p99_us: %.0f\n", echoP99);
    std::printf("e2e_latency_p50_ratio_to_echo: %.2f\n", p50 / echoP50);
    std::printf("e2e_latency_p99_ratio_to_echo: %.2f\n", p99 / echoP99);
    return 0;
}
