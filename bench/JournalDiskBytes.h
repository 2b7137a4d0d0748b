// What the journal benchmarks share: the bytes a SQLite journal's files take on the disk.
#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

// The blocks of the journal and of its write-ahead log, in bytes: what the user's disk gives up
// for it, beyond the pages SQLite counts as used.
inline double JournalDiskBytes(const QString &fileName)
{
    double bytes = 0;
    for (const char *suffix : {"", "-wal"}) {
        struct stat status
        {};
        if (::stat(QFile::encodeName(fileName + QLatin1String(suffix)).constData(), &status) == 0)
            bytes += double(status.st_blocks) * 512;
    }
    return bytes;
}
