#include "PostgresServer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

const QString Binaries = QStringLiteral("/usr/lib/postgresql/15/bin/");

// The server will not run as root; as root the test runs it as nobody.
QStringList AsServerUser(const QString &program, const QStringList &arguments)
{
    QStringList command;
    if (::geteuid() == 0)
        command << QStringLiteral("runuser") << QStringLiteral("-u") << QStringLiteral("nobody")
                << QStringLiteral("--");
    return command << Binaries + program << arguments;
}

} // namespace

PostgresServer::PostgresServer() : m_directory(std::make_unique<QTemporaryDir>()) {}

PostgresServer::~PostgresServer()
{
    if (m_started)
        Run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_directory->filePath(QStringLiteral("data")),
             QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"),
             QStringLiteral("stop")});
}

bool PostgresServer::Run(const QString &program, const QStringList &arguments)
{
    const QStringList command = AsServerUser(program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_directory->path());
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted() || !process.waitForFinished(120000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error =
            QStringLiteral("%1 failed: %2 %3")
                .arg(program, process.errorString(), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

bool PostgresServer::Start()
{
    if (!QFile::exists(Binaries + QStringLiteral("initdb"))) {
        m_error = QStringLiteral("PostgreSQL is not installed (scripts/setup installs it)");
        return false;
    }
    if (!m_directory->isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString path = m_directory->path();
    {
        QFile password(PasswordFile());
        if (!password.open(QIODevice::WriteOnly))
            return false;
        password.write(Password().toUtf8() + '\n');
    }
    if (::geteuid() == 0 &&
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("nobody"), path}) != 0) {
        m_error = QStringLiteral("cannot hand %1 to nobody").arg(path);
        return false;
    }
    const QString data = m_directory->filePath(QStringLiteral("data"));
    // Over TCP the password is asked for; on the directory's socket nothing, for setting up.
    if (!Run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), User(),
              QStringLiteral("--pwfile=") + PasswordFile(), QStringLiteral("--auth-local=trust"),
              QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")}))
        return false;
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        m_port = FreeLoopbackPort();
        m_started = Run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), data, QStringLiteral("-l"),
                         m_directory->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
                         QStringLiteral("-o"),
                         QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                             .arg(m_port)
                             .arg(path),
                         QStringLiteral("start")});
    }
    if (!m_started)
        return false;
    return Run(QStringLiteral("createdb"),
               {QStringLiteral("-h"), path, QStringLiteral("-p"), QString::number(m_port),
                QStringLiteral("-U"), User(), Database()});
}

bool PostgresServer::CreateDatabase(const QString &name)
{
    return m_started && Run(QStringLiteral("createdb"),
                            {QStringLiteral("-h"), m_directory->path(), QStringLiteral("-p"),
                             QString::number(m_port), QStringLiteral("-U"), User(), name});
}

QString PostgresServer::Url() const
{
    return QStringLiteral("postgresql://%1@127.0.0.1:%2/%3")
        .arg(User())
        .arg(m_port)
        .arg(Database());
}

QString PostgresServer::PasswordFile() const
{
    return m_directory->filePath(QStringLiteral("password"));
}
