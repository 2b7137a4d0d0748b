#pragma once

#include "shared/Exception.h"

#include <QSettings>

#include <optional>
#include <string>

// A write that the store could not take (read-only or unreachable file, full disk); the
// message names the file and the system's reason.
PRAVEL_EXCEPTION_CLASS(ESettingsWriteError, Exception);

// The program's per-user settings: sections of named values in an INI file. Reading never
// fails: a missing, unreadable or malformed value yields the default the caller gives.
class TSettingsStore
{
public:
    // The user's own file for organisation "Zantiq", application "Pravel Alerts".
    TSettingsStore();
    // A file of the caller's choosing (tests, a second profile).
    explicit TSettingsStore(const QString &fileName);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore &) = delete;
    TSettingsStore &operator=(const TSettingsStore &) = delete;

    // None when the value is missing or unreadable.
    std::optional<std::string> StoredString(const QString &section, const QString &ident) const;
    // A decimal integer; anything else, or a value out of range, is none.
    std::optional<int> StoredInteger(const QString &section, const QString &ident) const;
    // An integer that is not 0, or "true"; an integer 0, or "false".
    std::optional<bool> StoredBool(const QString &section, const QString &ident) const;

    std::string ReadString(const QString &section, const QString &ident,
                           const std::string &defaultValue) const
    {
        return StoredString(section, ident).value_or(defaultValue);
    }
    int ReadInteger(const QString &section, const QString &ident, int defaultValue) const
    {
        return StoredInteger(section, ident).value_or(defaultValue);
    }
    bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const
    {
        return StoredBool(section, ident).value_or(defaultValue);
    }
    // Whether the file holds the value at all.
    bool Contains(const QString &section, const QString &ident) const;

    // Each raises ESettingsWriteError when the file cannot be written.
    void WriteString(const QString &section, const QString &ident, const std::string &value);
    void WriteInteger(const QString &section, const QString &ident, int value);
    void WriteBool(const QString &section, const QString &ident, bool value);

    // Writes what was written so far to the file, replacing it whole (a new file renamed over
    // the old one), so that a crash or a power loss leaves the previous file or the new one.
    // Raises ESettingsWriteError when the file could not be replaced; the old one is then kept.
    void Flush();

    QString FileName() const { return m_settings.fileName(); }

private:
    void ParseWholeFile();
    QVariant Read(const QString &section, const QString &ident) const;
    void Write(const QString &section, const QString &ident, const QString &value);
    [[noreturn]] void RaiseWriteError() const;

    QSettings m_settings;
};
