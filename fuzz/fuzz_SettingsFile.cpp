// The settings file as the program meets it at start: any bytes at all as the INI file. The store
// reads the values the program reads (those of the main window and of the first and the last
// alert window, which stand for the six between), then saves such values, and a fresh store reads
// them back. Reading never fails and never yields anything but the stored value or the default;
// whatever the file held before, what was saved is what the next start reads.
#include "FuzzCheck.h"
#include "pravel/settings/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

const QString MainSection = QStringLiteral("Main");

QString WindowSection(int number)
{
    return QStringLiteral("Window") + QString::number(number);
}

const char *const WindowIntegers[] = {"Width", "Height", "Left", "Top", "State"};
const int Windows[] = {1, 8};

// With two different defaults a read tells a stored value (both agree) from a missing or
// malformed one (each is its default).
void CheckInteger(const TSettingsStore &store, const QString &section, const QString &ident)
{
    const int first = store.ReadInteger(section, ident, -7);
    const int second = store.ReadInteger(section, ident, 11);
    Check(first == second || (first == -7 && second == 11));
    Check(store.ReadBool(section, ident, false) == (store.ReadInteger(section, ident, 0) != 0));
    Check(store.ReadBool(section, ident, true) == (store.ReadInteger(section, ident, 1) != 0));
}

void ReadAsTheProgramDoes(const TSettingsStore &store)
{
    const std::string user = store.ReadString(MainSection, "User", "a");
    Check(user == store.ReadString(MainSection, "User", "b") || user == "a");
    CheckInteger(store, MainSection, "Left");
    CheckInteger(store, MainSection, "Top");
    for (const int window : Windows) {
        for (const char *ident : WindowIntegers)
            CheckInteger(store, WindowSection(window), ident);
        CheckInteger(store, WindowSection(window), "Visible");
    }
}

// The values a session saves; the user name is taken from the file, so that odd characters go
// through the writer too. The store keeps text, so bytes that are no UTF-8 arrive as text.
struct TSaved
{
    explicit TSaved(std::string_view bytes)
        : User(QString::fromStdString(std::string(bytes.substr(0, 24))).toStdString()),
          Number(int(bytes.size()) - 1000)
    {}

    std::string User;
    int Number;
};

void Save(TSettingsStore &store, const TSaved &saved)
{
    store.WriteString(MainSection, "User", saved.User);
    store.WriteInteger(MainSection, "Left", saved.Number);
    store.WriteInteger(MainSection, "Top", -saved.Number);
    for (const int window : Windows) {
        for (const char *ident : WindowIntegers)
            store.WriteInteger(WindowSection(window), ident, saved.Number + window);
        store.WriteBool(WindowSection(window), "Visible", window % 2 == 0);
    }
}

void CheckSaved(const TSettingsStore &store, const TSaved &saved)
{
    Check(store.ReadString(MainSection, "User", "?") == saved.User);
    Check(store.ReadInteger(MainSection, "Left", 0) == saved.Number);
    Check(store.ReadInteger(MainSection, "Top", 0) == -saved.Number);
    for (const int window : Windows) {
        for (const char *ident : WindowIntegers)
            Check(store.ReadInteger(WindowSection(window), ident, 0) == saved.Number + window);
        Check(store.ReadBool(WindowSection(window), "Visible", window % 2 != 0) ==
              (window % 2 == 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir directory;
    static const QString fileName = directory.filePath(QStringLiteral("settings.ini"));
    static qint64 run = 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    {
        QFile file(fileName);
        Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Check(file.write(bytes.data(), qint64(size)) == qint64(size));
        // The settings layer keeps what it parsed per file and parses again only when the size or
        // the time of the file changed; a time of its own makes every run a file it has not seen.
        Check(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000 + ++run),
                               QFileDevice::FileModificationTime));
    }
    const TSaved saved(bytes);
    {
        TSettingsStore store(fileName);
        ReadAsTheProgramDoes(store);
        Save(store, saved);
    }
    const TSettingsStore store(fileName);
    ReadAsTheProgramDoes(store);
    CheckSaved(store, saved);
    return 0;
}
