/*
 * Runs the alert server as a child process and reports what it saw. Start launches it, then reads
 * its standard output until the ports it chose are known; Address and TunnelUrl are built from
 * those ports and so need a successful Start first. The server writes a log with one JSON object
 * per line, and Records parses it anew on each call. Requests, Connections and Closures are all
 * filters over Records.
 */
#include "AlertServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sys/prctl.h>

#include <csignal>

namespace {

// Applies twice in Start, to launching the process and then to waiting for its ports, so a failing
// start can take about 40 seconds.
const int StartTimeoutMs = 20000;

// Maps each character up to U+00FF to a single byte: U+00E9 becomes the byte E9 and not the two
// bytes of its UTF-8 form.
std::string Bytes(const QJsonValue &value)
{
    return value.toString().toLatin1().toStdString();
}

} // namespace

// The first pair with the key wins. A missing key gives an empty string, just like a key with an
// empty value.
std::string AlertServerProcess::Request::Value(const std::string &key) const
{
    for (const TMessagePair &pair : Pairs)
        if (pair.Key == key)
            return pair.Value;
    return {};
}

// The directory is made here and not in Start, so FilePath can be used to prepare files before the
// server runs.
AlertServerProcess::AlertServerProcess(QStringList arguments, bool withTunnel)
    : m_arguments(std::move(arguments)), m_withTunnel(withTunnel),
      m_directory(std::make_unique<QTemporaryDir>())
{}

// Stopping here gives the server the chance to end on SIGTERM, where the destructor of QProcess
// would kill it, and it is gone before its directory is removed.
AlertServerProcess::~AlertServerProcess()
{
    Stop();
}

QString AlertServerProcess::ExecutablePath()
{
    return qEnvironmentVariable("PRAVEL_BUILD_DIR") +
           QStringLiteral("/tools/alert-server/pravel-alert-server");
}

QString AlertServerProcess::FilePath(const QString &name) const
{
    return m_directory->filePath(name);
}

bool AlertServerProcess::Start()
{
    if (!m_directory->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    if (qEnvironmentVariableIsEmpty("PRAVEL_BUILD_DIR")) {
        m_error = QStringLiteral("PRAVEL_BUILD_DIR is not set; run the test through ctest");
        return false;
    }
    // Port 0: the server takes a free port itself and says which, so no other process can take
    // it between a probe and the listen.
    QStringList arguments{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--log"),
                          FilePath(QStringLiteral("server.log"))};
    if (m_withTunnel)
        arguments << QStringLiteral("--http-port") << QStringLiteral("0");
    arguments += m_arguments;
    m_process.setProgram(ExecutablePath());
    m_process.setArguments(arguments);
    // Keeps error output out of the stream that is searched for the listening lines below.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // A test that crashes runs no destructor; the server then goes with it all the same.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs)) {
        m_error =
            QStringLiteral("cannot start %1: %2").arg(ExecutablePath(), m_process.errorString());
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("^listening (tcp|http) \\S+:(\\d+)$"));
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (m_port == 0 || (m_withTunnel && m_httpPort == 0)) {
        // A complete line may already be buffered, and waiting for new data would then miss it.
        // The wait also fails when the process exits, so a server that dies early does not use up
        // the whole deadline.
        if (!m_process.canReadLine() &&
            !m_process.waitForReadyRead(int(deadline.remainingTime()))) {
            m_error = QStringLiteral("the server did not start listening: ") + Log();
            Stop();
            return false;
        }
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            const QRegularExpressionMatch match = listening.match(line);
            if (!match.hasMatch())
                continue;
            // The conditional below yields the member itself, so the port is stored in m_port for
            // tcp and in m_httpPort for http.
            const auto port = quint16(match.captured(2).toUInt());
            (match.captured(1) == QLatin1String("tcp") ? m_port : m_httpPort) = port;
        }
    }
    return true;
}

// Does nothing when the process is not running, so calling it again is harmless. A server that
// ignores the request to terminate for 5 seconds is killed.
void AlertServerProcess::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

std::string AlertServerProcess::Address() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string AlertServerProcess::TunnelUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + "/tunnel";
}

std::vector<QJsonObject> AlertServerProcess::Records(const QString &event) const
{
    std::vector<QJsonObject> records;
    QFile file(FilePath(QStringLiteral("server.log")));
    // Without a log file the result is empty, the same as for a log without matching records.
    if (!file.open(QIODevice::ReadOnly))
        return records;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line still being written has no end yet.
        if (!line.endsWith('\n'))
            break;
        // A line that is not a JSON object becomes an empty record, which only a call without an
        // event name returns.
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (event.isEmpty() || record.value(QLatin1String("event")).toString() == event)
            records.push_back(record);
    }
    return records;
}

std::vector<AlertServerProcess::Request> AlertServerProcess::Requests() const
{
    std::vector<Request> requests;
    for (const QJsonObject &record : Records(QStringLiteral("request"))) {
        Request request;
        request.Connection = record.value(QLatin1String("conn")).toInt();
        request.MessageId = record.value(QLatin1String("message_id")).toInt();
        // Each pair is logged as an array of key and value. They are copied in order and repeated
        // keys are kept.
        for (const QJsonValue &pair : record.value(QLatin1String("pairs")).toArray())
            request.Pairs.push_back({Bytes(pair.toArray().at(0)), Bytes(pair.toArray().at(1))});
        requests.push_back(std::move(request));
    }
    return requests;
}

std::vector<AlertServerProcess::Request> AlertServerProcess::Requests(int connection) const
{
    std::vector<Request> requests;
    // Requests() returns a fresh vector that lives as long as the loop, so its elements can be
    // moved out.
    for (Request &request : Requests())
        if (request.Connection == connection)
            requests.push_back(std::move(request));
    return requests;
}

// Counts every connection logged so far, including those closed since.
int AlertServerProcess::Connections() const
{
    return int(Records(QStringLiteral("connected")).size());
}

int AlertServerProcess::Closures() const
{
    return int(Records(QStringLiteral("closed")).size());
}

// Reading the process output removes it from the channel, so a later call repeats the log file but
// not the output already returned.
QString AlertServerProcess::Log() const
{
    QFile file(FilePath(QStringLiteral("server.log")));
    QString text;
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    return text + QString::fromUtf8(m_process.readAllStandardOutput()) +
           QString::fromUtf8(m_process.readAllStandardError());
}

bool WriteLines(const QString &fileName, const std::vector<std::string> &lines)
{
    QFile file(fileName);
    // An existing file is emptied first, so no lines given means an empty file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const std::string &line : lines)
        file.write(QByteArray::fromStdString(line + "\n"));
    return true;
}

// A request without a command gives an empty string, so the result has one entry per request and
// the positions match.
std::vector<std::string> Commands(const std::vector<AlertServerProcess::Request> &requests)
{
    std::vector<std::string> commands;
    for (const AlertServerProcess::Request &request : requests)
        commands.push_back(request.Command());
    return commands;
}
