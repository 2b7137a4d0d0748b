#include "pravel/headless/HeadlessClient.h"

#include "pravel/connection/MainConnection.h"
#include "pravel/headless/AlertJson.h"
#include "pravel/headless/HeadlessRecorder.h"
#include "shared/TerminationSignals.h"

#include <QCoreApplication>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <unistd.h>

std::string UtcTimestamp(std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // Alerts come in bursts within one second, whose date and time are formatted once.
    thread_local std::time_t lastSeconds = -1;
    thread_local std::string secondsText;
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
    stamp += char('0' + millis / 100);
    stamp += char('0' + millis / 10 % 10);
    stamp += char('0' + millis % 10);
    stamp += 'Z';
    return stamp;
}

THeadlessClient::THeadlessClient(TMainConnection &connection, int out, int err)
    : m_connection(connection), m_out(out, OutputCapacity), m_err(err, ErrorCapacity)
{
    m_out.OnDrained = [this] { OutputDrained(); };
    m_out.OnFailed = [this](int error) { OutputFailed(error); };
}

THeadlessClient::~THeadlessClient()
{
    // A count of lost alerts still goes out when the reader has taken everything else.
    m_out.Flush();
    m_err.Flush();
}

void THeadlessClient::LogIn(const std::string &user, const std::string &password)
{
    m_connection.SetUserName(user);
    m_connection.SetPassword(password);
}

void THeadlessClient::ReceiveAlert(const TAlertEntry &entry)
{
    if (m_out.Failed())
        return;
    std::string received = UtcTimestamp();
    // Once dropping, alerts are dropped until the reader has caught up, so that the lost ones
    // are one stretch of time and the line that counts them stands where they would have been.
    if (m_dropped == 0 && m_out.Write(AlertJsonLine(entry, received)))
        return;
    if (m_dropped++ == 0)
        m_firstDropped = received;
    m_lastDropped = std::move(received);
    if (!m_droppingToldOnce) {
        m_droppingToldOnce = true;
        m_err.Write(m_lastDropped + " output: the reader is more than " +
                    std::to_string(OutputCapacity / (1024 * 1024)) +
                    " MiB behind; alerts are counted, not kept, until it catches up, and a "
                    "\"dropped\" line then says how many\n");
    }
}

void THeadlessClient::OutputDrained()
{
    if (m_dropped == 0)
        return;
    std::string line = "{\"dropped\":" + std::to_string(m_dropped) + ",\"from\":";
    AppendJsonString(line, m_firstDropped);
    line += ",\"to\":";
    AppendJsonString(line, m_lastDropped);
    line += "}\n";
    if (m_out.Write(line))
        m_dropped = 0;
}

void THeadlessClient::OutputFailed(int error)
{
    // A reader that has gone is the ordinary end of a pipeline such as "| head -1".
    if (error != EPIPE)
        m_err.Write("pravel-alerts: cannot write standard output: " +
                    std::string(std::strerror(error)) + '\n');
    if (OnOutputFailed)
        OnOutputFailed(error);
}

void THeadlessClient::ReportHealth(const std::string &text)
{
    m_err.Write(UtcTimestamp() + " health: " + text + '\n');
}

int RunHeadless(int &argc, char **argv, const THeadlessOptions &options)
{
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
    // A write to a pipe without a reader fails with EPIPE instead of killing the process, so
    // that the program ends with its own exit status.
    std::signal(SIGPIPE, SIG_IGN);
    THeadlessClient client(connection, STDOUT_FILENO, STDERR_FILENO);
    client.OnOutputFailed = [](int) { QCoreApplication::exit(OutputFailedExitStatus); };
    connection.AddHealthObserver([&client](const TFeedHealthStatus &status) {
        client.ReportHealth(FeedHealthText(status));
    });
    // The client is no QObject; the application lives as long as it does.
    connection.AddAlertCallback(
        application, [&client](const TAlertEntry &entry) { client.ReceiveAlert(entry); });
    std::unique_ptr<THeadlessRecorder> recorder;
    if (options.Journal) {
        recorder = std::make_unique<THeadlessRecorder>(*options.Journal);
        // The note has said why on standard error.
        recorder->OnCannotJournal = [](const QString &) { QCoreApplication::exit(2); };
        connection.AddAlertCallback(
            *recorder, [&recorder](const TAlertEntry &entry) { recorder->ReceiveAlert(entry); });
    }
    client.LogIn(options.User, options.Password);
    int status = application.exec();
    if (!recorder)
        return status;
    const TJournalWriter::TEnd end = recorder->Finish();
    if (status == 0 && end.LostInRun > 0)
        status = JournalLostExitStatus;
    if (!end.Ended) {
        // The database holds the writer beyond the bound; the recorder ends without it.
        TJournalWriter::SayNotLetGo();
        std::_Exit(status == 0 ? JournalLostExitStatus : status);
    }
    return status;
}
