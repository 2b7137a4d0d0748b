#include "PostgresServer.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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

// The cluster's directory and port, one to a line, as the suite's set-up step wrote them.
bool ReadState(const QString &stateFile, QString *directory, quint16 *port)
{
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 2)
        return false;
    *directory = QString::fromLocal8Bit(lines[0]);
    *port = lines[1].toUShort();
    return !directory->isEmpty() && *port != 0;
}

} // namespace

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer()
{
    if (!m_connection.isEmpty()) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    // The suite's cluster, and the databases this test made on it, go at the suite's end.
    if (!m_shared)
        Stop();
}

bool PostgresServer::Stop()
{
    const bool stopped =
        !m_started ||
        Run(QStringLiteral("pg_ctl"),
            {QStringLiteral("-D"), m_directory + QStringLiteral("/data"), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    m_started = false;
    return stopped;
}

bool PostgresServer::Run(const QString &program, const QStringList &arguments)
{
    const QStringList command = AsServerUser(program, arguments);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(m_directory);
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

bool PostgresServer::Installed(QString *error)
{
    if (QFile::exists(Binaries + QStringLiteral("initdb")))
        return true;
    *error = QStringLiteral("PostgreSQL is not installed (scripts/setup installs it)");
    return false;
}

bool PostgresServer::Create(const QString &directory)
{
    if (!Installed(&m_error))
        return false;
    m_directory = directory;
    {
        QFile password(PasswordFile());
        if (!password.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write %1").arg(PasswordFile());
            return false;
        }
        password.write(Password().toUtf8() + '\n');
    }
    if (::geteuid() == 0 &&
        QProcess::execute(QStringLiteral("chown"),
                          {QStringLiteral("-R"), QStringLiteral("nobody"), directory}) != 0) {
        m_error = QStringLiteral("cannot hand %1 to nobody").arg(directory);
        return false;
    }
    const QString data = directory + QStringLiteral("/data");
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
                         directory + QStringLiteral("/server.log"), QStringLiteral("-w"),
                         QStringLiteral("-o"),
                         QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                             .arg(m_port)
                             .arg(directory),
                         QStringLiteral("start")});
    }
    return m_started;
}

bool PostgresServer::Attach(const QString &stateFile)
{
    if (!ReadState(stateFile, &m_directory, &m_port)) {
        m_error =
            QStringLiteral("the suite's PostgreSQL server is not running (no %1)").arg(stateFile);
        return false;
    }
    m_shared = m_started = true;
    return true;
}

bool PostgresServer::Start()
{
    const QString stateFile = qEnvironmentVariable(SharedStateVariable);
    if (!stateFile.isEmpty() && Installed(&m_error)) {
        if (!Attach(stateFile))
            return false;
    } else {
        m_ownDirectory = std::make_unique<QTemporaryDir>();
        if (!m_ownDirectory->isValid()) {
            m_error = QStringLiteral("no temporary directory");
            return false;
        }
        if (!Create(m_ownDirectory->path()))
            return false;
    }
    m_database = CreateDatabase(QStringLiteral("journal"));
    return !m_database.isEmpty();
}

QString PostgresServer::CreateDatabase(const QString &name)
{
    // Tests that run side by side on the suite's server each take names of their own. A copy of
    // the template's files with a checkpoint (nothing is synced) costs a third less than the
    // logged copy; one connection for all of a test's databases, over the directory's socket
    // (which asks no password), spares a program, a log-in and a server process for each.
    static int made = 0;
    const QString unique = QStringLiteral("%1_%2_%3").arg(name).arg(::getpid()).arg(++made);
    if (!m_started)
        return {};
    if (m_connection.isEmpty()) {
        const QString connection = QStringLiteral("postgres-server-%1").arg(quintptr(this), 0, 16);
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        database.setHostName(m_directory);
        database.setPort(m_port);
        database.setUserName(User());
        database.setDatabaseName(QStringLiteral("postgres"));
        if (!database.open()) {
            m_error = QStringLiteral("cannot connect to make databases: %1")
                          .arg(database.lastError().text());
            database = {};
            QSqlDatabase::removeDatabase(connection);
            return {};
        }
        m_connection = connection;
    }
    QSqlQuery create(QSqlDatabase::database(m_connection, false));
    if (!create.exec(QStringLiteral("CREATE DATABASE %1 STRATEGY = FILE_COPY").arg(unique))) {
        m_error =
            QStringLiteral("cannot make database %1: %2").arg(unique, create.lastError().text());
        return {};
    }
    return unique;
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
    return m_directory + QStringLiteral("/password");
}

bool PostgresServer::Launch(const QString &stateFile, QString *error)
{
    // A run that was interrupted before its clean-up left its cluster behind. Its directory goes
    // even if its server will not stop; the new one takes another port.
    QString ignored;
    if (QFile::exists(stateFile))
        Shut(stateFile, &ignored);
    // Without PostgreSQL the tests that want it skip, saying why.
    if (!Installed(error))
        return true;
    // Declared first, so that a server that fails below is stopped before its directory goes.
    QTemporaryDir directory(QDir::tempPath() + QStringLiteral("/pravel-test-postgres-XXXXXX"));
    PostgresServer server;
    if (!directory.isValid() || !server.Create(directory.path())) {
        *error =
            directory.isValid() ? server.ErrorString() : QStringLiteral("no temporary directory");
        return false;
    }
    QFile state(stateFile);
    if (!state.open(QIODevice::WriteOnly) ||
        state.write(directory.path().toLocal8Bit() + '\n' + QByteArray::number(server.m_port) +
                    '\n') < 0) {
        *error = QStringLiteral("cannot write %1").arg(stateFile);
        return false;
    }
    // The server outlives this step; the clean-up step ends it and removes the directory.
    directory.setAutoRemove(false);
    server.m_shared = true;
    return true;
}

bool PostgresServer::Shut(const QString &stateFile, QString *error)
{
    PostgresServer server;
    if (!server.Attach(stateFile)) {
        *error = server.ErrorString();
        return false;
    }
    // A cluster that no longer runs (its run was killed) is as good as stopped; its directory
    // goes either way.
    const bool running =
        server.Run(QStringLiteral("pg_ctl"),
                   {QStringLiteral("-D"), server.m_directory + QStringLiteral("/data"),
                    QStringLiteral("status")});
    const bool stopped = !running || server.Stop();
    if (!stopped)
        *error = server.ErrorString();
    QDir(server.m_directory).removeRecursively();
    QFile::remove(stateFile);
    return stopped;
}
