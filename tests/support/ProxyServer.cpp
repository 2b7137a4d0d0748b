/*
 * Runs one of three proxy programs as a child process. Start makes up to three attempts through
 * StartOnce, which writes any configuration, launches the program and probes its port until a
 * connection succeeds. Each attempt has its own temporary directory and port, and Stop clears up
 * after a failed one. Failure texts take in Log() at once, because Stop removes the directory that
 * holds the log file.
 */
#include "ProxyServer.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace {

const int StartAttempts = 3;
const int StartTimeoutMs = 10000;

QString FindProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    // The sbin directories, where daemons are often installed, may be absent from an ordinary
    // user's PATH.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin"});
    return path;
}

// A file that cannot be opened reads as empty, so Log works for a daemon that wrote no proxy.log.
QString ReadFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

} // namespace

ProxyServer::ProxyServer(Kind kind, QString user, QString password)
    : m_kind(kind), m_user(std::move(user)), m_password(std::move(password))
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // This runs in the child between fork and exec, so it touches the daemon's process and not the
    // test's.
    m_process.setChildProcessModifier([] {
        // A group of its own, so that Kill reaches the processes the daemon forks.
        ::setpgid(0, 0);
        // A run that crashes runs no destructor; the daemon then goes with it all the same.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
}

ProxyServer::~ProxyServer()
{
    Stop();
}

QHostAddress ProxyServer::OutgoingAddress()
{
    return QHostAddress(QStringLiteral("127.0.0.2"));
}

bool ProxyServer::Start()
{
    // The free port may be taken between the probe and the daemon's bind; a new one then helps.
    for (int attempt = 0; attempt < StartAttempts; ++attempt) {
        if (StartOnce())
            return true;
        // QProcess cannot start again while its last program runs, so a failed attempt is ended
        // first. The message in m_error survives and, after the last attempt, is the one the
        // caller sees.
        Stop();
    }
    return false;
}

bool ProxyServer::StartOnce()
{
    m_directory = std::make_unique<QTemporaryDir>();
    if (!m_directory->isValid()) {
        m_error = "cannot create a temporary directory";
        return false;
    }
    m_port = FreeLoopbackPort();
    const QString port = QString::number(m_port);
    const QString outgoing = OutgoingAddress().toString();
    const QString log = m_directory->filePath("proxy.log");
    const QString configuration = m_directory->filePath("proxy.conf");
    QString program;
    QStringList arguments;

    switch (m_kind) {
    case Kind::Dante: {
        program = FindProgram("danted");
        QByteArray text =
            "logoutput: " + log.toLocal8Bit() + "\ninternal: 127.0.0.1 port = " + port.toLatin1() +
            "\nexternal: " + outgoing.toLatin1() + "\nclientmethod: none\nsocksmethod: none\n";
        // Run by root, dante insists on users to switch to.
        if (geteuid() == 0)
            text += "user.privileged: root\nuser.unprivileged: nobody\n";
        // Names under .invalid are refused by their text, before the proxy could ask the
        // system's resolver, which would send them beyond the machine.
        text += "client pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                "socks block {\n    from: 127.0.0.0/8 to: .invalid\n}\n"
                "socks pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n    protocol: tcp\n}\n";
        if (!WriteConfiguration(configuration, text))
            return false;
        arguments << "-f" << configuration << "-N"
                  << "1"
                  << "-p" << m_directory->filePath("danted.pid");
        break;
    }
    case Kind::MicroSocks:
        program = FindProgram("microsocks");
        // microsocks takes everything from its arguments; what it prints reaches Log through the
        // process's output.
        arguments << "-i"
                  << "127.0.0.1"
                  << "-p" << port << "-b" << outgoing;
        if (!m_user.isEmpty())
            arguments << "-u" << m_user << "-P" << m_password;
        break;
    case Kind::TinyProxy: {
        program = FindProgram("tinyproxy");
        QByteArray text = "Port " + port.toLatin1() + "\nListen 127.0.0.1\nBind " +
                          outgoing.toLatin1() + "\nTimeout 600\nLogFile \"" + log.toLocal8Bit() +
                          "\"\nLogLevel Info\nMaxClients 50\nAllow 127.0.0.0/8\n";
        // Without a BasicAuth line tinyproxy asks for no credentials.
        if (!m_user.isEmpty())
            text += "BasicAuth " + m_user.toUtf8() + " " + m_password.toUtf8() + "\n";
        if (!WriteConfiguration(configuration, text))
            return false;
        // With -d tinyproxy stays in the foreground, so m_process remains the daemon itself and
        // Stop can signal it.
        arguments << "-d"
                  << "-c" << configuration;
        break;
    }
    }
    if (program.isEmpty()) {
        m_error = "the proxy program is not installed (scripts/setup installs it)";
        return false;
    }

    m_process.start(program, arguments);
    if (!m_process.waitForStarted()) {
        m_error = program + " does not start: " + m_process.errorString();
        return false;
    }
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running) {
            m_error = program + " ended at once:\n" + Log();
            return false;
        }
        // A refused connection returns quickly, hence the short sleep before the next try with a
        // fresh socket.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    m_error = program + " does not accept connections:\n" + Log();
    return false;
}

bool ProxyServer::WriteConfiguration(const QString &fileName, const QByteArray &text)
{
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        return true;
    m_error = "cannot write " + fileName;
    return false;
}

// Harmless to repeat: a process that is not running is skipped and an empty directory pointer
// resets to nothing. The daemon gets five seconds after SIGTERM before it is killed.
void ProxyServer::Stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    m_directory.reset();
}

void ProxyServer::Kill()
{
    // The negative number addresses the process group, whose id equals the daemon's pid because of
    // the setpgid call in the constructor. The directory stays, so Log can still read the file
    // until Stop.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(-pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished();
    }
}

QString ProxyServer::Log()
{
    // Reading empties the process's buffer: a second call returns only newer output, but the whole
    // log file again.
    QString text = QString::fromLocal8Bit(m_process.readAll());
    if (m_directory)
        text += ReadFile(m_directory->filePath("proxy.log"));
    return text;
}
