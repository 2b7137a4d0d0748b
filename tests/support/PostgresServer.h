#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real PostgreSQL server for a test: a new cluster in a temporary directory, run as an
// unprivileged user (the server refuses root), listening on a free loopback port and on a
// socket in that directory. Connections over TCP need the password. Under CTest the suite
// starts one such cluster for every test that asks (SharedStateVariable names its state file):
// initdb costs a second of CPU, a database a tenth of that, so a test then takes databases of
// its own on it. Run alone, a test starts its own cluster, which goes with the object.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Makes the cluster (or finds the suite's) and a database named Database() on it, and
    // waits until the server takes connections; on false, ErrorString() says why.
    bool Start();

    // Another empty database on the running server, for a test that wants a journal of its own
    // beside the others: its name, which begins with the one given; empty, with ErrorString(),
    // when it cannot be made.
    QString CreateDatabase(const QString &name);

    quint16 Port() const { return m_port; }
    static QString User() { return QStringLiteral("recorder"); }
    static QString Password() { return QStringLiteral("s3cret pass"); }
    QString Database() const { return m_database; }
    QString Url() const;
    // A file holding the password on its first line, for the password-file rule.
    QString PasswordFile() const;
    QString ErrorString() const { return m_error; }

    // The suite's cluster, for its set-up and clean-up steps: Launch starts one and writes where
    // it is to stateFile (ending one left there by an interrupted run); Shut ends it and removes
    // its directory and the file. On false, error says why.
    static constexpr const char *SharedStateVariable = "PRAVEL_TEST_POSTGRES";
    static bool Launch(const QString &stateFile, QString *error);
    static bool Shut(const QString &stateFile, QString *error);

private:
    static bool Installed(QString *error);
    bool Create(const QString &directory);
    bool Stop();
    bool Run(const QString &program, const QStringList &arguments);
    bool Attach(const QString &stateFile);

    // Owned only when this object made the cluster for itself.
    std::unique_ptr<QTemporaryDir> m_ownDirectory;
    QString m_directory;
    quint16 m_port = 0;
    bool m_started = false;
    bool m_shared = false;
    QString m_database;
    // The connection that makes databases, once one is made.
    QString m_connection;
    QString m_error;
};
