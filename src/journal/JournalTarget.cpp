/*
 * Builds the value that says where a journal lives and turns it back into text for messages. A
 * file target needs only a path, while a server target is parsed from a URL and checked part by
 * part before any field is filled. Nothing here opens a file or a connection.
 */
#include "journal/JournalTarget.h"

#include <QStandardPaths>
#include <QUrl>

TJournalTarget TJournalTarget::DefaultFile()
{
    // The application's data folder under the names the settings use, spelled out: the desk
    // and the headless program name their application differently, and the headless one looks
    // before its application object exists.
    return File(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Zantiq/Pravel Alerts/journal.sqlite"));
}

TJournalTarget TJournalTarget::File(const QString &fileName)
{
    // Kind keeps its default, SQLite, so the server fields go unused.
    TJournalTarget target;
    target.FileName = fileName;
    return target;
}

std::optional<TJournalTarget> TJournalTarget::FromUrl(const QString &url, QString *problem)
{
    const QUrl parsed(url, QUrl::StrictMode);
    // Problem may be null; a caller that passes it gets the reason along with the empty result.
    const auto refuse = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("postgresql") &&
                              parsed.scheme() != QLatin1String("postgres")))
        return refuse(QStringLiteral("not a postgresql://USER@HOST[:PORT]/DATABASE URL"));
    if (!parsed.password().isEmpty())
        return refuse(QStringLiteral("a password does not go on the command line; it is read "
                                     "from --password-file FILE or standard input"));
    // The path keeps its leading slash: "/alerts" becomes "alerts", and "/a/b" becomes "a/b",
    // which the slash test below refuses.
    const QString database = parsed.path().mid(1);
    if (parsed.host().isEmpty() || parsed.userName().isEmpty() || database.isEmpty() ||
        database.contains(QLatin1Char('/')) || parsed.hasQuery() || parsed.hasFragment())
        return refuse(QStringLiteral("a user, a host and a database are needed: "
                                     "postgresql://USER@HOST[:PORT]/DATABASE"));
    TJournalTarget target;
    target.Kind = PostgreSQL;
    target.Host = parsed.host();
    // 5432 applies only when the URL names no port.
    target.Port = parsed.port(5432);
    target.User = parsed.userName();
    target.Database = database;
    return target;
}

QString TJournalTarget::Describe() const
{
    if (Kind == SQLite)
        return FileName;
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(User);
    url.setHost(Host);
    url.setPort(Port);
    url.setPath(QLatin1Char('/') + Database);
    return url.toString();
}
