#include "pravel/settings/DeclaredSettings.h"
#include "pravel/settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

const QString Main = QStringLiteral("Main");
const QString Window1 = QStringLiteral("Window1");

// As text, so that a failing comparison shows the value.
QString ReadString(const TSettingsStore &store, const QString &section, const QString &ident,
                   const std::string &defaultValue)
{
    return QString::fromStdString(store.ReadString(section, ident, defaultValue));
}

const QByteArray NotInTheFile = QByteArrayLiteral("(not in the file)");

// The text a file holds for a key: how the file looks to a user who opens it, not how the
// settings layer reads it.
QByteArray FileText(const QString &fileName, const QString &section, const QString &key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return NotInTheFile;
    bool inSection = false;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith('['))
            inSection = line == '[' + section.toUtf8() + ']';
        else if (inSection && line.startsWith(key.toUtf8() + '='))
            return line.mid(key.size() + 1);
    }
    return NotInTheFile;
}

// One declared key, whatever its type: it writes a value other than its default, or the default,
// and tells which of the two a store holds.
struct TDeclaredKey
{
    QString Section;
    QString Key;
    std::function<void(TSettingsStore &, bool other)> Write;
    std::function<QString(const TSettingsStore &)> Holds;
    QByteArray OtherText;
    QByteArray DefaultText;
};

template <typename T>
TDeclaredKey Declared(const TSettingValue<T> &setting, const T &other, const QByteArray &otherText,
                      const QByteArray &defaultText)
{
    return {setting.Section(),
            setting.Key(),
            [=](TSettingsStore &store, bool writeOther) {
                setting.Write(store, writeOther ? other : setting.Default());
            },
            [=](const TSettingsStore &store) {
                const std::optional<T> stored = setting.Stored(store);
                if (!stored)
                    return QStringLiteral("nothing");
                if (*stored == other)
                    return QStringLiteral("the other value");
                return *stored == setting.Default() ? QStringLiteral("the default")
                                                    : QStringLiteral("a third value");
            },
            otherText,
            defaultText};
}

} // namespace

Q_DECLARE_METATYPE(TDeclaredKey)

namespace {

// Mounts made by this thread are seen by it alone, and go when the test ends however it ends:
// a mount namespace of its own (as root; otherwise one of a user namespace of its own, where it
// is root).
bool MountPrivately()
{
    static const bool entered = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = ::geteuid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return false;
            QFile map(QStringLiteral("/proc/self/uid_map"));
            if (!map.open(QIODevice::WriteOnly) ||
                map.write(QByteArray("0 ") + QByteArray::number(uid) + " 1\n") < 0)
                return false;
        }
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }();
    return entered;
}

// Fills a file system until it takes not one byte more.
void Fill(const QString &fileName)
{
    QFile filler(fileName);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    for (qint64 chunk : {qint64(65536), qint64(1)})
        while (filler.write(QByteArray(chunk, 'x')) == chunk) {
        }
}

} // namespace

class tst_SettingsStore : public QObject
{
    Q_OBJECT

private:
    bool WriteFile(const QByteArray &content)
    {
        QFile file(m_file);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    QTemporaryDir m_directory;
    QString m_file;
    int m_files = 0;

private slots:
    // A new name for every test: the settings layer caches a parsed file by its name, and would
    // hand a test the parse of an earlier file of the same size and time.
    void init() { m_file = m_directory.filePath(QStringLiteral("settings-%1.ini").arg(++m_files)); }

    void cleanup() { QFile::remove(m_file); }

    void cleanFileReadsItsValues()
    {
        QVERIFY(WriteFile("[Main]\nUser=trader\nLeft=12\n[Window1]\nVisible=1\n"));
        const TSettingsStore store(m_file);
        QCOMPARE(ReadString(store, Main, "User", "none"), QStringLiteral("trader"));
        QCOMPARE(store.ReadInteger(Main, "Left", -1), 12);
        QCOMPARE(store.ReadBool(Window1, "Visible", false), true);
        QCOMPARE(store.ReadInteger(Window1, "Width", -1), -1);
    }

    // The settings layer parses a section only when a key of it is first read, and only then
    // finds a line it cannot read; every read, the first included, must see the file as malformed.
    void malformedFileReadsAsDefaultsFromTheFirstReadOn_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("firstSection");
        QTest::addColumn<QString>("firstIdent");
        const QByteArray strayInMain =
            "[Main]\nUser=trader\nstray line\nLeft=12\n[Window1]\nLeft=5\n";
        const QByteArray strayInWindow = "[Main]\nUser=trader\nLeft=12\n[Window1]\nLeft=5\nstray\n";
        QTest::newRow("stray line in the section read first")
            << strayInMain << Main << QStringLiteral("User");
        QTest::newRow("stray line in a section read later")
            << strayInWindow << Main << QStringLiteral("User");
        QTest::newRow("stray line in a section read later, its key first")
            << strayInWindow << Window1 << QStringLiteral("Left");
        QTest::newRow("key missing from a section with a stray line")
            << strayInMain << Main << QStringLiteral("Top");
    }

    void malformedFileReadsAsDefaultsFromTheFirstReadOn()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, firstSection);
        QFETCH(QString, firstIdent);
        QVERIFY(WriteFile(content));
        const TSettingsStore store(m_file);
        QCOMPARE(ReadString(store, firstSection, firstIdent, "none"), QStringLiteral("none"));
        QCOMPARE(ReadString(store, Main, "User", "none"), QStringLiteral("none"));
        QCOMPARE(store.ReadInteger(Main, "Left", -1), -1);
        QCOMPARE(store.ReadInteger(Window1, "Left", -1), -1);
        QCOMPARE(ReadString(store, Main, "User", "again"), QStringLiteral("again"));
    }

    void valuesSavedOverAMalformedFileReadBack()
    {
        QVERIFY(WriteFile("[Main]\nUser=trader\nstray line\n[Window1\nLeft=5\n"));
        {
            TSettingsStore store(m_file);
            QCOMPARE(ReadString(store, Main, "User", "none"), QStringLiteral("none"));
            store.WriteString(Main, "User", "second trader");
            store.WriteInteger(Window1, "Left", -20);
            store.WriteBool(Window1, "Visible", true);
        }
        const TSettingsStore store(m_file);
        QCOMPARE(ReadString(store, Main, "User", "none"), QStringLiteral("second trader"));
        QCOMPARE(store.ReadInteger(Window1, "Left", 0), -20);
        QCOMPARE(store.ReadBool(Window1, "Visible", false), true);
    }

    // A file rewritten in place is half old, half new after a crash in the middle; a new file
    // renamed over the old one is never either. A second name for the old file shows which.
    void aFlushReplacesTheFileWhole()
    {
        const QByteArray before = "[Main]\nUser=trader\nLeft=12\n";
        QVERIFY(WriteFile(before));
        const QString oldName = m_file + QStringLiteral(".old");
        QCOMPARE(::link(qPrintable(m_file), qPrintable(oldName)), 0);
        {
            TSettingsStore store(m_file);
            store.WriteInteger(Main, "Left", 99);
            store.Flush();
            QCOMPARE(TSettingsStore(m_file).ReadInteger(Main, "Left", -1), 99);
        }
        QFile old(oldName);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), before);
        old.close();
        QFile::remove(oldName);
        // Nothing of the replacement is left behind.
        QCOMPARE(QDir(m_directory.path()).entryList(QDir::Files),
                 QStringList{QFileInfo(m_file).fileName()});
    }

    // Whatever keeps the file from being replaced, the old one stays whole and the failure
    // names the file and the system's reason. A read-only folder does not stop root, a
    // read-only file system does.
    void aFailedSaveSaysWhyAndKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("error");
        QTest::newRow("the settings path is a folder") << "folder" << EISDIR;
        QTest::newRow("a read-only file system") << "read-only" << EROFS;
        QTest::newRow("a full file system") << "full" << ENOSPC;
    }

    void aFailedSaveSaysWhyAndKeepsTheOldFile()
    {
        QFETCH(QString, obstacle);
        QFETCH(int, error);
        const QByteArray before = "[Main]\nUser=trader\nLeft=12\n";
        const QString mountPoint = m_directory.filePath(QStringLiteral("mount-%1").arg(m_files));
        QVERIFY(QDir().mkpath(mountPoint));
        const QByteArray point = QFile::encodeName(mountPoint);
        struct TUnmount
        {
            void operator()(const char *path) const { ::umount2(path, MNT_DETACH); }
        };
        std::unique_ptr<const char, TUnmount> unmount;
        if (obstacle == "folder") {
            QVERIFY(QDir().mkpath(m_file));
        } else {
            if (!MountPrivately())
                QSKIP("no mount namespace of the test's own (needs root or user namespaces)");
            QVERIFY2(::mount("tmpfs", point, "tmpfs", 0, "size=256k") == 0, std::strerror(errno));
            unmount.reset(point.constData());
            m_file = mountPoint + QStringLiteral("/settings.ini");
            QVERIFY(WriteFile(before));
            if (obstacle == "read-only")
                QVERIFY2(::mount("tmpfs", point, "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0,
                         std::strerror(errno));
            else
                Fill(mountPoint + QStringLiteral("/filler"));
        }
        QString message;
        try {
            TSettingsStore store(m_file);
            store.WriteInteger(Main, "Left", 99);
            store.WriteString(Main, "User", "another trader");
            store.Flush();
        } catch (const ESettingsWriteError &failure) {
            message = QString::fromStdString(failure.Message());
        }
        QVERIFY2(message.contains(m_file) && message.contains(std::strerror(error)),
                 qPrintable(message));
        if (obstacle == "folder") {
            QVERIFY(QFileInfo(m_file).isDir());
            return;
        }
        QFile old(m_file);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), before);
        old.close();
        // Nothing of the attempt is left behind.
        QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
        left.removeOne(QStringLiteral("filler"));
        QCOMPARE(left, QStringList{"settings.ini"});
    }

    // Every key is written as the file has always held it, reads back, and is left out of a
    // fresh file at its default where the key says so.
    void everyDeclaredKeyRoundTrips_data()
    {
        using namespace Settings;
        using std::string;
        QTest::addColumn<TDeclaredKey>("key");
        QTest::addColumn<bool>("writtenAtDefault");
        const auto row = [](const TDeclaredKey &key, bool writtenAtDefault) {
            QTest::addRow("%s/%s", qPrintable(key.Section), qPrintable(key.Key))
                << key << writtenAtDefault;
        };
        row(Declared(User, string("trader"), "trader", ""), true);
        row(Declared(MainLeft, -20, "-20", "0"), true);
        row(Declared(MainTop, 40, "40", "0"), true);
        row(Declared(WindowLeft(1), 300, "300", "0"), true);
        row(Declared(WindowTop(8), -5, "-5", "0"), true);
        row(Declared(WindowWidth(3), 401, "401", "0"), true);
        row(Declared(WindowHeight(3), 250, "250", "0"), true);
        row(Declared(WindowState(2), 2, "2", "0"), true);
        row(Declared(WindowVisible(5), true, "1", "0"), true);
        row(Declared(WindowWatchlistOnly(1), true, "1", "0"), false);
        row(Declared(WindowStayOnTop(8), true, "1", "0"), false);
        row(Declared(WindowZoom(2), 150, "150", "100"), false);
        row(Declared(WindowColWidths(5), string("40 0 60"), "40 0 60", ""), false);
        row(Declared(WindowSound(4), true, "1", "0"), true);
        row(Declared(WindowNotify(6), true, "1", "0"), true);
        row(Declared(WindowAnnounceWatchlistOnly(7), true, "1", "0"), true);
        row(Declared(Mute, true, "1", "0"), true);
        row(Declared(SoundCooldownMs, 500, "500", "2000"), true);
        row(Declared(NotifyIntervalMs, 60000, "60000", "5000"), true);
        row(Declared(WatchlistSymbols, string("AAPL MSFT"), "AAPL MSFT", ""), false);
        row(Declared(CopyToClipboard, true, "1", "0"), true);
        row(Declared(StartProgram, true, "1", "0"), true);
        row(Declared(Program, string("/usr/local/bin/send-to-chart"),
                     "/usr/local/bin/send-to-chart", ""),
            true);
        row(Declared(ProgramArguments, string("--window 2"), "--window 2", ""), true);
    }

    void everyDeclaredKeyRoundTrips()
    {
        QFETCH(TDeclaredKey, key);
        QFETCH(bool, writtenAtDefault);
        {
            TSettingsStore store(m_file);
            key.Write(store, false);
            store.Flush();
        }
        QCOMPARE(FileText(m_file, key.Section, key.Key),
                 writtenAtDefault ? key.DefaultText : NotInTheFile);
        {
            TSettingsStore store(m_file);
            QCOMPARE(key.Holds(store),
                     writtenAtDefault ? QStringLiteral("the default") : QStringLiteral("nothing"));
            key.Write(store, true);
            store.Flush();
        }
        QCOMPARE(FileText(m_file, key.Section, key.Key), key.OtherText);
        {
            TSettingsStore store(m_file);
            QCOMPARE(key.Holds(store), QStringLiteral("the other value"));
            // A value saved before goes back to the default in the file too.
            key.Write(store, false);
            store.Flush();
        }
        QCOMPARE(FileText(m_file, key.Section, key.Key), key.DefaultText);
        QCOMPARE(key.Holds(TSettingsStore(m_file)), QStringLiteral("the default"));
    }

    // Files written while the linking window saved its flags as true and false keep loading;
    // every flag reads either form.
    void flagsReadAsNumbersOrWords_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("read");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("on");
        QTest::newRow("false") << QByteArray("false") << QStringLiteral("off");
        QTest::newRow("True in capitals") << QByteArray("True") << QStringLiteral("on");
        QTest::newRow("1") << QByteArray("1") << QStringLiteral("on");
        QTest::newRow("0") << QByteArray("0") << QStringLiteral("off");
        QTest::newRow("another number") << QByteArray("2") << QStringLiteral("on");
        QTest::newRow("blanks around") << QByteArray("\" true \"") << QStringLiteral("on");
        QTest::newRow("a word of neither") << QByteArray("yes") << QStringLiteral("missing");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("missing");
    }

    void flagsReadAsNumbersOrWords()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, read);
        QVERIFY(WriteFile("[SymbolConnector]\nCopyToClipboard=" + text +
                          "\n[Window3]\nSound=" + text + "\n"));
        const TSettingsStore store(m_file);
        const auto shown = [](std::optional<bool> flag) {
            return !flag   ? QStringLiteral("missing")
                   : *flag ? QStringLiteral("on")
                           : QStringLiteral("off");
        };
        QCOMPARE(shown(Settings::CopyToClipboard.Stored(store)), read);
        QCOMPARE(shown(Settings::WindowSound(3).Stored(store)), read);
    }
};

QTEST_GUILESS_MAIN(tst_SettingsStore)
#include "tst_SettingsStore.moc"
