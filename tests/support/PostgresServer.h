#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real PostgreSQL server of the test's own: a new cluster in a temporary directory, run as an
// unprivileged user (the server refuses root), listening on a free loopback port and on a
// socket in that directory. Connections over TCP need the password; the cluster, the server
// and the directory go with the object.
class PostgresServer
{
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer &) = delete;
    PostgresServer &operator=(const PostgresServer &) = delete;

    // Creates the cluster and a database named Database(), starts the server and waits until
    // it takes connections; on false, ErrorString() says why.
    bool Start();

    // Another empty database on the running server, for a test that wants a journal of its own
    // beside the others; on false, ErrorString() says why.
    bool CreateDatabase(const QString &name);

    quint16 Port() const { return m_port; }
    static QString User() { return QStringLiteral("recorder"); }
    static QString Password() { return QStringLiteral("s3cret pass"); }
    static QString Database() { return QStringLiteral("journal"); }
    QString Url() const;
    // A file holding the password on its first line, for the password-file rule.
    QString PasswordFile() const;
    QString ErrorString() const { return m_error; }

private:
    bool Run(const QString &program, const QStringList &arguments);

    std::unique_ptr<QTemporaryDir> m_directory;
    quint16 m_port = 0;
    bool m_started = false;
    QString m_error;
};
