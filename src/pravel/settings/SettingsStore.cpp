#include "pravel/settings/SettingsStore.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// The settings layer tells that a save failed, not why: the same replacement is tried again with
// as many bytes as the file holds and a page more, and given up, which leaves the old file alone
// and yields the system's reason (no space, read-only file system, no permission...).
std::string WhyNotWritable(const QString &fileName)
{
    const QFileInfo file(fileName);
    if (file.isDir())
        return std::strerror(EISDIR);
    // The new file is made in the folder and renamed over the old one; both must be writable.
    for (const QString &path : {file.exists() ? fileName : QString(), file.absolutePath()})
        if (!path.isEmpty() && ::access(QFile::encodeName(path).constData(), W_OK) != 0)
            return std::strerror(errno);
    QSaveFile probe(fileName);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString().toStdString();
    const qint64 size = std::max<qint64>(file.size(), 0) + 4096;
    const bool written = probe.write(QByteArray(size, '\n')) == size && probe.flush();
    const std::string reason = probe.errorString().toStdString();
    probe.cancelWriting();
    return written ? "the file could not be replaced" : reason;
}

} // namespace

TSettingsStore::TSettingsStore()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Zantiq"),
                 QStringLiteral("Pravel Alerts"))
{
    ParseWholeFile();
}

TSettingsStore::TSettingsStore(const QString &fileName) : m_settings(fileName, QSettings::IniFormat)
{
    ParseWholeFile();
}

void TSettingsStore::ParseWholeFile()
{
    m_settings.setAtomicSyncRequired(true);
    // The settings layer parses a section only when one of its keys is first read, and finds a
    // malformed line only then; without this the first reads would still see values that later
    // reads of the same file no longer do.
    m_settings.allKeys();
}

TSettingsStore::~TSettingsStore()
{
    // Whatever was written before a failure still reaches the file; a caller who wants to hear
    // of a failure flushes first.
    try {
        Flush();
    } catch (const ESettingsWriteError &) {
    }
}

void TSettingsStore::Flush()
{
    m_settings.sync();
    if (m_settings.status() == QSettings::AccessError)
        RaiseWriteError();
}

void TSettingsStore::RaiseWriteError() const
{
    throw ESettingsWriteError("Failed to save the settings to \"" + FileName().toStdString() +
                              "\": " + WhyNotWritable(FileName()));
}

QVariant TSettingsStore::Read(const QString &section, const QString &ident) const
{
    // A garbage file reads as no entries at all, which gives every caller its default.
    if (m_settings.status() != QSettings::NoError)
        return {};
    return m_settings.value(section + QLatin1Char('/') + ident);
}

std::optional<std::string> TSettingsStore::StoredString(const QString &section,
                                                        const QString &ident) const
{
    const QVariant value = Read(section, ident);
    if (!value.isValid() || value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString().toStdString();
}

std::optional<int> TSettingsStore::StoredInteger(const QString &section, const QString &ident) const
{
    const std::optional<std::string> text = StoredString(section, ident);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int number = QString::fromStdString(*text).trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(number) : std::nullopt;
}

std::optional<bool> TSettingsStore::StoredBool(const QString &section, const QString &ident) const
{
    if (const std::optional<int> number = StoredInteger(section, ident))
        return *number != 0;
    // The settings layer writes a flag of its own as true or false; files saved so keep loading.
    const QString text =
        QString::fromStdString(StoredString(section, ident).value_or("")).trimmed();
    for (const bool flag : {true, false})
        if (text.compare(QLatin1String(flag ? "true" : "false"), Qt::CaseInsensitive) == 0)
            return flag;
    return std::nullopt;
}

bool TSettingsStore::Contains(const QString &section, const QString &ident) const
{
    return Read(section, ident).isValid();
}

void TSettingsStore::Write(const QString &section, const QString &ident, const QString &value)
{
    if (!m_settings.isWritable())
        RaiseWriteError();
    m_settings.setValue(section + QLatin1Char('/') + ident, value);
}

void TSettingsStore::WriteString(const QString &section, const QString &ident,
                                 const std::string &value)
{
    Write(section, ident, QString::fromStdString(value));
}

void TSettingsStore::WriteInteger(const QString &section, const QString &ident, int value)
{
    Write(section, ident, QString::number(value));
}

void TSettingsStore::WriteBool(const QString &section, const QString &ident, bool value)
{
    Write(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}
