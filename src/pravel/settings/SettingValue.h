#pragma once

#include "pravel/settings/SettingsStore.h"

#include <QString>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// A value left out of the file while it has its default, so that the file of a user who never
// changed it stays as it was; one saved before is still written, back to the default too.
enum class TSettingWrite
{
    Always,
    OnceChanged
};

// One key of the settings file with its section, type (bool, int or std::string) and default.
// Every place that reads or writes the key goes through its one declaration.
template <typename T> class TSettingValue
{
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                  std::is_same_v<T, std::string>);

public:
    TSettingValue(QString section, QString key, T defaultValue,
                  TSettingWrite write = TSettingWrite::Always)
        : m_section(std::move(section)), m_key(std::move(key)), m_default(std::move(defaultValue)),
          m_write(write)
    {}

    const QString &Section() const { return m_section; }
    const QString &Key() const { return m_key; }
    const T &Default() const { return m_default; }

    // The value in the file; none when it is missing or unreadable.
    std::optional<T> Stored(const TSettingsStore &settings) const
    {
        if constexpr (std::is_same_v<T, bool>)
            return settings.StoredBool(m_section, m_key);
        else if constexpr (std::is_same_v<T, int>)
            return settings.StoredInteger(m_section, m_key);
        else
            return settings.StoredString(m_section, m_key);
    }

    T Read(const TSettingsStore &settings) const { return Stored(settings).value_or(m_default); }

    // Raises ESettingsWriteError when the store cannot take the value.
    void Write(TSettingsStore &settings, const T &value) const
    {
        if (m_write == TSettingWrite::OnceChanged && value == m_default &&
            !settings.Contains(m_section, m_key))
            return;
        if constexpr (std::is_same_v<T, bool>)
            settings.WriteBool(m_section, m_key, value);
        else if constexpr (std::is_same_v<T, int>)
            settings.WriteInteger(m_section, m_key, value);
        else
            settings.WriteString(m_section, m_key, value);
    }

private:
    QString m_section;
    QString m_key;
    T m_default;
    TSettingWrite m_write;
};
