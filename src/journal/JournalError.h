#pragma once

#include "shared/Exception.h"

// Why the journal could not do what it was asked; the writer acts on the kind.
class EJournalError : public Exception
{
public:
    enum TKind
    {
        // Cannot write now (disk full, read-only, server away); worth trying again later.
        Unavailable,
        // The file is not a sound database.
        Corrupt,
        // Another program writes this journal.
        Busy,
        // Written by a newer version of the schema than this program knows.
        Newer,
        // Not a journal this program made: a version outside the known range, a schema with other
        // columns, triggers or views, a symbolic link, or a folder or file with other owners or
        // modes. Left as it is.
        Foreign,
        // The server refuses this user, password or database: trying again changes nothing.
        Refused
    };

    EJournalError(TKind kind, std::string message) : Exception(std::move(message)), m_kind(kind) {}
    const char *ClassName() const noexcept override { return "EJournalError"; }
    TKind Kind() const noexcept { return m_kind; }

private:
    TKind m_kind;
};
