/*
 * Connects the alert feed to two output streams: alerts leave as JSON lines, health messages as
 * text lines. RunHeadless sets up the application, the connection and the client, registers the
 * callbacks, logs in and then stays in the event loop until it is told to quit. Both kinds of line
 * pass through Write, which only buffers them and requests a wake-up; the wake-up calls Flush,
 * which empties both streams.
 */
#include "pravel/HeadlessClient.h"

#include "pravel/AlertJson.h"
#include "pravel/HeadlessRecorder.h"
#include "pravel/MainConnectionUnit.h"
#include "shared/TerminationSignals.h"

#include <QCoreApplication>

#include <chrono>
#include <ctime>
#include <memory>

std::string UtcTimestamp(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(now);
    // The digits below need a remainder from 0 to 999, so the time must not lie before the epoch.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // Alerts come in bursts within one second, whose date and time are formatted once.
    thread_local std::time_t lastSeconds = -1;
    thread_local std::string secondsText;
    // The cache starts at -1, which no time from the epoch on matches, so the first call on each
    // thread formats.
    if (seconds != lastSeconds) {
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        char text[32];
        const int length =
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.", utc.tm_year + 1900,
                          utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        secondsText.assign(text, std::size_t(length));
        lastSeconds = seconds;
    }
    std::string stamp = secondsText;
    // Three separate digits keep the leading zeros: 7 ms gives "007", 120 ms gives "120".
    stamp += char('0' + millis / 100);
    stamp += char('0' + millis / 10 % 10);
    stamp += char('0' + millis % 10);
    stamp += 'Z';
    return stamp;
}

THeadlessClient::THeadlessClient(TMainConnection &connection, std::FILE *out, std::FILE *err)
    : m_connection(connection), m_out(out), m_err(err)
{
    // Capturing this is sound because the class can be neither copied nor moved.
    m_flush.OnWakeUp = [this] { Flush(); };
}

THeadlessClient::~THeadlessClient()
{
    // Lines written since the last wake-up are still buffered here, so both streams must stay open
    // until the client is gone. The client does not close them.
    Flush();
}

void THeadlessClient::LogIn(const std::string &user, const std::string &password)
{
    m_connection.SetUserName(user);
    m_connection.SetPassword(password);
}

void THeadlessClient::ReceiveAlert(int WindowId, const std::string &Data)
{
    Write(m_out, AlertJsonLine(WindowId, Data, UtcTimestamp()));
}

void THeadlessClient::ReportHealth(const std::string &text)
{
    Write(m_err, UtcTimestamp() + " health: " + text + '\n');
}

// Adds no line end, so the caller's text must bring its own.
void THeadlessClient::Write(std::FILE *stream, const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stream);
    m_flush.RequestWakeUp();
}

void THeadlessClient::Flush()
{
    std::fflush(m_out);
    std::fflush(m_err);
}

std::optional<std::string> THeadlessClient::ReadPasswordLine(std::FILE *stream)
{
    std::string line;
    // The int keeps EOF apart from a byte of value 255. Reading stops right after the line end and
    // leaves the rest of the stream unread.
    for (int ch; (ch = std::fgetc(stream)) != EOF && ch != '\n';)
        line += char(ch);
    // A file with CR LF line ends gives "secret\r" here, which becomes "secret"; a bare "\r"
    // becomes empty and counts as no password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        return std::nullopt;
    return line;
}

int RunHeadless(int &argc, char **argv, const THeadlessOptions &options)
{
    // Qt keeps a reference to argc, so it is passed through by reference and must outlive the
    // application.
    QCoreApplication application(argc, argv);
    // SIGTERM, SIGINT and SIGHUP end the event loop, so whatever is buffered is still written.
    std::unique_ptr<TTerminationSignals> terminationSignals;
    try {
        terminationSignals = std::make_unique<TTerminationSignals>();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pravel-alerts: %s\n", error.what());
        return 1;
    }
    QObject::connect(terminationSignals.get(), &TTerminationSignals::Received, &application,
                     &QCoreApplication::quit);
    TMainConnection::TOptions connectionOptions;
    connectionOptions.ServerAddress = options.ServerAddress;
    TMainConnection connection(std::move(connectionOptions));
    THeadlessClient client(connection, stdout, stderr);
    connection.AddHealthObserver([&client](const TFeedHealthStatus &status) {
        client.ReportHealth(FeedHealthText(status));
    });
    connection.AddAlertCallback(
        [&client](int WindowId, const std::string &Data) { client.ReceiveAlert(WindowId, Data); });
    // Declared outside the if because the callback refers to this pointer for as long as the event
    // loop runs.
    std::unique_ptr<THeadlessRecorder> recorder;
    if (options.Journal) {
        recorder = std::make_unique<THeadlessRecorder>(*options.Journal);
        connection.AddAlertCallback([&recorder](int WindowId, const std::string &Data) {
            recorder->ReceiveAlert(WindowId, Data);
        });
    }
    // Logging in comes last, when every observer and callback is in place.
    client.LogIn(options.User, options.Password);
    return application.exec();
}
