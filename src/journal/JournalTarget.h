#pragma once

#include <QString>

#include <optional>

// Where a journal lives: a SQLite file of this user's, or a PostgreSQL database a team shares.
struct TJournalTarget
{
    enum TKind
    {
        SQLite,
        PostgreSQL
    };

    TKind Kind = SQLite;
    QString FileName; // SQLite
    QString Host;     // PostgreSQL
    int Port = 5432;
    QString User;
    QString Database;
    QString Password; // empty: the server's own authentication

    // The file in the application's data folder, ~/.local/share/Zantiq/Pravel Alerts.
    static TJournalTarget DefaultFile();
    static TJournalTarget File(const QString &fileName);
    // "postgresql://user@host[:port]/database"; a password in it is refused, since a command
    // line is readable by every local user. Nothing, with Problem set, for anything else.
    static std::optional<TJournalTarget> FromUrl(const QString &url, QString *problem);

    // For notes: the file, or the URL without a password.
    QString Describe() const;
};
