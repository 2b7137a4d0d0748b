/*
 * Turns the command line into one of four runs: a headless client, a headless replay of the
 * journal, a live desk or a replay desk. main() checks the options first; ReadJournalOptions()
 * settles where the journal is, and ReadReplayOptions() needs that target, so it comes second.
 * Both headless runs return before the desk's application is built. The desk's part then creates
 * the application, the main window, the sounds and the notifier, joins them by callbacks and runs
 * the event loop. Those callbacks refer to locals of main(), so the main window is deleted before
 * they go.
 */
#include "Instruments.h"
#include "desktop/AlertSound.h"
#include "desktop/DesktopNotifier.h"
#include "desktop/SoundResources.h"
#include "journal/JournalReplay.h"
#include "journal/JournalStore.h"
#include "journal/TypedTime.h"
#include "pravel/DeskJournal.h"
#include "pravel/announce/AlertAnnouncer.h"
#include "pravel/announce/FeedLossAlarm.h"
#include "pravel/connection/MainConnection.h"
#include "pravel/headless/HeadlessClient.h"
#include "pravel/headless/HeadlessReplay.h"
#include "pravel/headless/PasswordLine.h"
#include "pravel/settings/DeclaredSettings.h"
#include "shared/ErrorReports.h"
#include "shared/TerminationSignals.h"
#include "shared/transport/ServerAddress.h"
#include "ui/PravelApplication.h"
#include "ui/PreferredPlatform.h"
#include "ui/ReplayDesk.h"
#include "ui/windows/AlertInjectorWindow.h"
#include "ui/windows/DebugWindow.h"
#include "ui/windows/ExternalLinkingWindow.h"
#include "ui/windows/MainWindow.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Writes the text byte for byte in the local encoding. It is no format string, so a '%' in a file
// name or URL is harmless, and no line end is added: each message brings its own.
void Print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
}

// The password of --headless: the first line of FILE, or of standard input without one. Never
// an argument, which every local user can read.
TPasswordLine ReadHeadlessPassword(const QString &fileName)
{
    // The parser gives an empty value for an option that was not set, so the caller can pass
    // --password-file's value on without asking whether it was given.
    if (fileName.isEmpty())
        return TPasswordLine::Read(STDIN_FILENO);
    return TPasswordLine::ReadFile(QFile::encodeName(fileName).toStdString());
}

// The journal's and the replay's options, kept together because they are used twice: once to
// register them with the parser, and later to ask the parser which were given.
struct TJournalOptions
{
    QCommandLineOption Off{QStringLiteral("no-journal"),
                           QStringLiteral("Keep no journal of the alerts in this run.")};
    QCommandLineOption Url{
        QStringLiteral("journal-url"),
        QStringLiteral("The journal in a PostgreSQL database instead of this user's file: with "
                       "--headless it is written there, with --replay read from there."),
        QStringLiteral("postgresql://USER@HOST[:PORT]/DATABASE")};
    QCommandLineOption PasswordFile{
        QStringLiteral("journal-password-file"),
        QStringLiteral("The password of --journal-url, from the first line of FILE (default: "
                       "the server's own authentication, e.g. ~/.pgpass)."),
        QStringLiteral("FILE")};
    QCommandLineOption Replay{
        QStringLiteral("replay"),
        QStringLiteral("Replay the journal instead of connecting: the desk's eight windows take "
                       "the journaled alerts as they took them live, titled \"replay\" with the "
                       "replayed clock, log in nowhere, keep no journal and save no setting; "
                       "silent unless --replay-announce. With --headless: print them as the same "
                       "JSON lines.")};
    QCommandLineOption Announce{
        QStringLiteral("replay-announce"),
        QStringLiteral("With --replay on the desk: sound and desktop notifications as the "
                       "windows' settings say (default: none).")};
    QCommandLineOption From{
        QStringLiteral("from"),
        QStringLiteral("With --replay: from this time on, its second included: local time "
                       "\"YYYY-MM-DD H:MM[:SS]\", or \"H:MM[:SS]\" of the latest journaled "
                       "day (where the clocks went back, the first such time unless an offset "
                       "such as \"+01:00\" follows), or an exact instant "
                       "\"YYYY-MM-DDTHH:MM:SS.ffffffZ\"."),
        QStringLiteral("T")};
    QCommandLineOption To{
        QStringLiteral("to"),
        QStringLiteral("With --replay: up to this time, as --from, its second included."),
        QStringLiteral("T")};
    QCommandLineOption Speed{QStringLiteral("speed"),
                             QStringLiteral("With --replay: N times as fast as the alerts came "
                                            "(default 1), or max."),
                             QStringLiteral("N|max")};
};

TJournalOptions AddJournalOptions(QCommandLineParser &parser)
{
    TJournalOptions options;
    // The parser takes copies and finds an option again by its name, so the returned struct goes
    // on serving isSet() and value() after this call.
    parser.addOptions({options.Off, options.Url, options.PasswordFile, options.Replay,
                       options.Announce, options.From, options.To, options.Speed});
    return options;
}

// Where the journal is: this user's file, or --journal-url with its password; a non-zero exit
// status for a mistake.
int ReadJournalOptions(const QCommandLineParser &parser, const TJournalOptions &options,
                       bool headless, std::optional<TJournalTarget> &target)
{
    // Refused in two cases: without --replay there is nothing to announce, and a headless replay
    // has no windows whose settings could decide about sound.
    if (parser.isSet(options.Announce) && (headless || !parser.isSet(options.Replay))) {
        Print(stderr, QStringLiteral("pravel-alerts: --replay-announce goes with --replay "
                                     "without --headless\n"));
        return 2;
    }
    for (const QCommandLineOption *option : {&options.From, &options.To, &options.Speed}) {
        // The three options shape a replay only. Without --replay they would be ignored silently,
        // so the first one found is named in the message, as in "--from goes with --replay".
        if (parser.isSet(*option) && !parser.isSet(options.Replay)) {
            Print(stderr, QStringLiteral("pravel-alerts: --%1 goes with --replay\n")
                              .arg(option->names().first()));
            return 2;
        }
    }
    if (parser.isSet(options.Url) && !headless && !parser.isSet(options.Replay)) {
        // The desk journals to this user's file alone; a URL it did not use would look taken.
        Print(stderr, QStringLiteral("pravel-alerts: --journal-url goes with --headless or "
                                     "--replay\n"));
        return 2;
    }
    // Without a URL the target is this user's file, whatever the kind of run. On status 0 the
    // target is set on both paths, which main() relies on when it dereferences it.
    if (!parser.isSet(options.Url)) {
        if (parser.isSet(options.PasswordFile)) {
            Print(stderr, QStringLiteral(
                              "pravel-alerts: --journal-password-file goes with --journal-url\n"));
            return 2;
        }
        target = TJournalTarget::DefaultFile();
        return 0;
    }
    QString problem;
    target = TJournalTarget::FromUrl(parser.value(options.Url), &problem);
    if (!target) {
        Print(stderr, QStringLiteral("pravel-alerts: --journal-url \"%1\": %2\n")
                          .arg(parser.value(options.Url), problem));
        return 2;
    }
    // Without this option the target is left as FromUrl() made it, and the server's own
    // authentication decides.
    if (parser.isSet(options.PasswordFile)) {
        const QString fileName = parser.value(options.PasswordFile);
        // An empty name would read standard input, which a recorder leaves to the server's
        // password.
        const TPasswordLine password = fileName.isEmpty() ? TPasswordLine{{}, "no file named"}
                                                          : ReadHeadlessPassword(fileName);
        // An empty first line is refused like an unreadable file: whoever names a password file
        // expects a password to be used, not a silent fall back to the server's own
        // authentication.
        if (!password.Problem.empty() || password.Password.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: no password in --journal-password-file "
                                         "\"%1\": %2\n")
                              .arg(fileName, QString::fromLocal8Bit(password.Problem)));
            return 2;
        }
        target->Password = QString::fromStdString(password.Password);
    }
    return 0;
}

// The replay's filter and speed; a non-zero exit status for a mistake.
int ReadReplayOptions(const QCommandLineParser &parser, const TJournalOptions &options,
                      const TJournalTarget &target, TJournalFilter &filter, double &speed)
{
    if (parser.isSet(options.Speed)) {
        const QString text = parser.value(options.Speed);
        bool ok = false;
        // Speed 0 stands for max. The text is compared again below because ok stays false for
        // "max", and its 0 would otherwise fail the test for a number above 0.
        speed = text == QLatin1String("max") ? 0 : text.toDouble(&ok);
        // Written as !(speed > 0) so that a NaN is refused too, and the upper bound shuts out
        // infinity. So "2.5" and "1e6" pass, while "0", "-1" and "1e7" end with status 2.
        if (text != QLatin1String("max") && (!ok || !(speed > 0) || speed > 1e6)) {
            Print(stderr, QStringLiteral("pravel-alerts: --speed takes a number above 0 or max, "
                                         "not \"%1\"\n")
                              .arg(text));
            return 2;
        }
    }
    // With neither end given the filter stays as the caller made it, and the journal is not opened
    // here.
    if (!parser.isSet(options.From) && !parser.isSet(options.To))
        return 0;
    // A time without a date is on the day of the newest journaled alert, looked up only then.
    const auto latestDay = [&target] {
        // Opening or reading the store may throw. The lambda runs inside FromTyped(), so the try
        // block around that call catches it. An empty journal has no newest alert, and today's
        // date serves instead.
        TJournalStore store(target, TJournalStore::Read);
        const auto newest = store.Newest({}, std::numeric_limits<qint64>::max(), 1);
        return LocalDayOf(newest.empty() ? JournalNowUs() : newest.front().ReceivedUs);
    };
    // An end given empty is a mistake here, not an open end as in the History's fields.
    for (const QCommandLineOption *option : {&options.From, &options.To}) {
        // Asks isSet() first because an option that was not given also has an empty value, and
        // that one does mean an open end: --from alone replays from there to the journal's end.
        if (parser.isSet(*option) && parser.value(*option).trimmed().isEmpty()) {
            Print(stderr, QStringLiteral("pravel-alerts: --%1 takes a time, not \"\"\n")
                              .arg(option->names().first()));
            return 2;
        }
    }
    TReceivedRange::TProblem problem;
    std::optional<TReceivedRange> range;
    try {
        range = TReceivedRange::FromTyped(parser.value(options.From), parser.value(options.To),
                                          latestDay, &problem);
    } catch (const std::exception &error) {
        // A journal that cannot be read gives status 1, apart from the 2 of a mistake in the
        // command line.
        Print(stderr, QStringLiteral("pravel-alerts: cannot replay %1: %2\n")
                          .arg(target.Describe(), QString::fromLocal8Bit(error.what())));
        return 1;
    }
    // FromTyped() returned without a range, so a typed time was not understood; problem says which
    // end it was and why, and the message quotes that option's text as typed.
    if (!range) {
        const QCommandLineOption &option =
            problem.End == TReceivedRange::TProblem::From ? options.From : options.To;
        Print(stderr, QStringLiteral("pravel-alerts: --%1 \"%2\": %3\n")
                          .arg(option.names().first(), parser.value(option), problem.Why));
        return 2;
    }
    filter.Received = *range;
    return 0;
}

// A replay desk reads the live desk's layout and settings from a copy of its file that goes with
// the run, so that nothing the replay changes (a window moved, the linking window's choices)
// ever reaches the live desk's file. Nothing, and the live file read as it is, when no copy can
// be made; the replay's main window saves nothing in any case.
std::unique_ptr<QTemporaryDir> UseCopyOfSettings()
{
    const QString organisation = QStringLiteral("Zantiq");
    const QString application = QStringLiteral("Pravel Alerts");
    // The live file's name has to be asked for before setPath() below, which would make the same
    // question answer with the copy's place.
    const QString live =
        QSettings(QSettings::IniFormat, QSettings::UserScope, organisation, application).fileName();
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid() || !QDir().mkpath(folder->filePath(organisation)))
        return nullptr;
    // A live file that does not exist yet is no failure: the replay then starts from an empty
    // folder, with default settings. Only a copy that fails gives up, and the temporary folder is
    // removed as the pointer goes out of scope.
    if (QFile::exists(live) &&
        !QFile::copy(live, folder->filePath(organisation + '/' + application + ".ini")))
        return nullptr;
    // Applies to QSettings objects created from now on, so this must run before the replay's
    // windows read their settings. The folder is deleted with the returned object, which the
    // caller therefore holds for the whole run.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder->path());
    return folder;
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before the application exists, so that --help, --version and a
    // mistake are answered without a display.
    QStringList arguments;
    // The program's name stays in front as the first element, because parse() skips that one and
    // reads options from the second on.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Pravel Trading Alerts: streams stock-market alerts from the alert server into eight "
        "alert windows."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption serverOption(
        QStringLiteral("server"),
        QStringLiteral("The alert server to connect to (default %1); an IPv6 address goes in "
                       "brackets: [::1]:9338.")
            .arg(QLatin1String(DefaultServerAddress)),
        QStringLiteral("HOST:PORT"));
    parser.addOption(serverOption);
    const QCommandLineOption headlessOption(
        QStringLiteral("headless"),
        QStringLiteral("Run without a display: print every alert as one JSON line on standard "
                       "output and every change of the feed's health on standard error, until "
                       "SIGTERM or SIGINT. Output never waits for its reader: a reader more than "
                       "%1 MiB behind loses alerts, counted in a {\"dropped\":N,...} line once "
                       "it catches up. Exit status %2: standard output can no longer be written "
                       "(its reader has gone); with --journal-url, %3: alerts were not "
                       "journaled (each loss is counted on standard error), 2: the journal "
                       "cannot be used.")
            .arg(THeadlessClient::OutputCapacity / (1024 * 1024))
            .arg(OutputFailedExitStatus)
            .arg(JournalLostExitStatus));
    const QCommandLineOption userOption(
        QStringLiteral("user"),
        QStringLiteral("With --headless: the user name (default: the one saved by the main "
                       "window)."),
        QStringLiteral("NAME"));
    const QCommandLineOption passwordFileOption(
        QStringLiteral("password-file"),
        QStringLiteral("With --headless: read the password from the first line of FILE (default: "
                       "from standard input), which must end within its first %1 KiB.")
            .arg(TPasswordLine::MaxBytes / 1024),
        QStringLiteral("FILE"));
    parser.addOption(headlessOption);
    parser.addOption(userOption);
    parser.addOption(passwordFileOption);
    const TJournalOptions journalOptions = AddJournalOptions(parser);
    // Qt-specific options (-platform, -style, ...) pass through to the application.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    // parse() reports a mistake and returns, where process() would end the program itself and need
    // an application object.
    const bool parsed = parser.parse(arguments);
    const bool headless = parser.isSet(headlessOption);
    // Qt's own options mean nothing without a display.
    if (!parsed && (headless || parser.unknownOptionNames().isEmpty())) {
        QString error = parser.errorText();
        if (parser.unknownOptionNames().contains(QStringLiteral("password")))
            error += QStringLiteral(" (the password is read from --password-file FILE or "
                                    "standard input, never from the command line)");
        Print(stderr, QStringLiteral("pravel-alerts: %1\n").arg(error));
        return 2;
    }
    // Help and version are answered before the remaining checks, so they work beside options that
    // would be refused further down.
    if (parser.isSet(helpOption)) {
        // Without an application object the parser knows no program name.
        QString help = parser.helpText();
        const QString usage = QStringLiteral("Usage: ");
        // Finds the end of the word after "Usage: ", which is 7 characters long. In "Usage: X
        // [options]" nameEnd is 8, so the one character at 7 is replaced by the program's name.
        // Text that does not start this way is printed unchanged.
        const qsizetype nameEnd = help.indexOf(QLatin1Char(' '), usage.size());
        if (help.startsWith(usage) && nameEnd > 0)
            help.replace(usage.size(), nameEnd - usage.size(), QStringLiteral("pravel-alerts"));
        Print(stdout, help);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        Print(stdout, QStringLiteral("pravel-alerts %1\n").arg(QLatin1String(PRAVEL_VERSION)));
        return 0;
    }
    std::string serverAddress = DefaultServerAddress;
    if (parser.isSet(serverOption)) {
        const QString given = parser.value(serverOption);
        // Split only to check it: the address is passed on as it was typed, brackets included.
        // "[::1]:9338" passes, while "localhost" is refused with "no port".
        TServerAddress split = SplitServerAddress(given.toStdString());
        // Here the port is always named, so that a forgotten one is not taken for 8888.
        if (split.Problem.empty() && !split.PortGiven)
            split.Problem = "no port";
        if (!split.Problem.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: --server takes HOST:PORT or [IPV6]:PORT "
                                         "with a port from 1 to 65535, not \"%1\": %2\n")
                              .arg(given, QString::fromStdString(split.Problem)));
            return 2;
        }
        serverAddress = given.toStdString();
    }
    if (!headless && (parser.isSet(userOption) || parser.isSet(passwordFileOption))) {
        Print(stderr, QStringLiteral("pravel-alerts: --user and --password-file go with "
                                     "--headless\n"));
        return 2;
    }
    std::optional<TJournalTarget> journalTarget;
    // Zero means go on and anything else is the exit status, so the body runs for a mistake only.
    if (const int status = ReadJournalOptions(parser, journalOptions, headless, journalTarget))
        return status;
    const bool replay = parser.isSet(journalOptions.Replay);
    TJournalFilter replayFilter;
    double replaySpeed = 1;
    if (replay) {
        if (const int status = ReadReplayOptions(parser, journalOptions, *journalTarget,
                                                 replayFilter, replaySpeed))
            return status;
        // Leaves before the user name and password are asked for, because a replay logs in
        // nowhere.
        if (headless)
            return RunHeadlessReplay(argc, argv, *journalTarget, replayFilter, replaySpeed);
    }
    if (headless) {
        THeadlessOptions options{serverAddress, parser.value(userOption).toStdString(), {}, {}};
        // The journal target is set even without a URL, but then names this user's file.
        // Options.Journal stays empty in that case, so a headless run is given a journal only when
        // --journal-url asks for one.
        if (parser.isSet(journalOptions.Url))
            options.Journal = journalTarget;
        // Asks whether the option was given, not whether it is empty: --user "" does not fall back
        // to the saved name but is refused below. The name is settled before the password, so that
        // a missing one is reported without waiting on standard input.
        if (!parser.isSet(userOption))
            options.User = Settings::User.Read(TSettingsStore());
        if (options.User.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: --headless needs a user name: --user "
                                         "NAME, or one saved by the main window\n"));
            return 2;
        }
        TPasswordLine password = ReadHeadlessPassword(parser.value(passwordFileOption));
        const QString source =
            parser.isSet(passwordFileOption)
                ? QStringLiteral("--password-file \"%1\"").arg(parser.value(passwordFileOption))
                : QStringLiteral("standard input");
        if (!password.Problem.empty()) {
            Print(stderr, QStringLiteral("pravel-alerts: cannot take the password from %1: %2\n")
                              .arg(source, QString::fromLocal8Bit(password.Problem)));
            return 2;
        }
        // Reading went well but the line held nothing, for instance when standard input is
        // /dev/null. This is told apart from a failed read above, which has a reason to show.
        if (password.Password.empty()) {
            Print(stderr, parser.isSet(passwordFileOption)
                              ? QStringLiteral("pravel-alerts: no password in %1\n").arg(source)
                              : QStringLiteral("pravel-alerts: --headless reads the password "
                                               "from standard input, and there was none\n"));
            return 2;
        }
        options.Password = std::move(password.Password);
        return RunHeadless(argc, argv, options);
    }

    // Qt reads the platform from the arguments; the environment is passed on to programs the
    // desk starts, which choose for themselves.
    QByteArray platform =
        PreferredPlatform(arguments, QProcessEnvironment::systemEnvironment()).toLocal8Bit();
    // A copy of the pointers, with room for two more. With the arguments "pravel-alerts --replay"
    // and the platform "xcb" it becomes "pravel-alerts -platform xcb --replay" with a count of 4.
    std::vector<char *> applicationArguments(argv, argv + argc);
    // An array rather than a literal, because the argument list takes pointers to writable
    // characters. Qt goes on using the list, so this array and the platform's bytes live as long
    // as main().
    char platformOption[] = "-platform";
    if (!platform.isEmpty())
        applicationArguments.insert(applicationArguments.begin() + 1,
                                    {platformOption, platform.data()});
    // Counted before the closing null pointer is added, which argv must end with but argc leaves
    // out. The application keeps a reference to this count, so it is a variable that outlives the
    // application.
    int applicationArgumentCount = int(applicationArguments.size());
    applicationArguments.push_back(nullptr);
    TPravelApplication application(applicationArgumentCount, applicationArguments.data());
    // The title; a display name would be appended to every window's caption on X11.
    QCoreApplication::setApplicationName(QStringLiteral("Pravel Trading Alerts"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PRAVEL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("pravel-alerts"));

    InstallDebugWindow();
    // Before the first window, which may already write to the debug window's log.
    StartInstruments(application);
    // Decided before the main window exists, so that no alert can reach the journal ahead of the
    // answer. A replay is shut out as well, or it would journal old alerts a second time.
    TDeskJournal::AllowForThisProgram(!parser.isSet(journalOptions.Off) && !replay);
    // Declared before the replay desk and so destroyed after it: the folder with the copied
    // settings lasts until everything that may read it has gone. It may be null, and the replay
    // then goes on with the live file.
    std::unique_ptr<QTemporaryDir> replaySettings;
    std::unique_ptr<TReplayDesk> replayDesk;
    if (replay) {
        replaySettings = UseCopyOfSettings();
        try {
            // Comes before the main window, which takes its clock from this object. A journal that
            // cannot be opened therefore ends the program before any desk window is made.
            replayDesk = std::make_unique<TReplayDesk>(*journalTarget, replayFilter, replaySpeed);
        } catch (const std::exception &error) {
            Print(stderr,
                  QStringLiteral("pravel-alerts: cannot replay %1: %2\n")
                      .arg(journalTarget->Describe(), QString::fromLocal8Bit(error.what())));
            return 1;
        }
        MainWindow =
            new TMainWindow(QString(), TMainWindow::TReplayMode{replayDesk->WindowClock()});
    } else {
        // The address is set before the main window is built, so that a connection made by the
        // window finds it in place.
        TMainConnection::GetInstance().SetServerAddress(serverAddress);
        MainWindow = new TMainWindow();
    }
    // This and the objects below are captured by reference in the main window's callbacks. They
    // must outlive that window, which is why it is deleted by hand at the end of main().
    TAlertSound sound;
    // A sound of its own, so that the feed's loss is never taken for an alert.
    TAlertSound feedLossSound;
    // Only remembers the address: the sound itself is read at the first Play(), and a failure to
    // read it is then noted in the debug log.
    feedLossSound.SetSource(QUrl(QString::fromLatin1(FeedLostSoundUrl)));
    TDesktopNotifier notifier;
    // The notifier's place for the feed's notifications, beside the alert windows' 1 … 8: the
    // feed's return replaces the notice of its loss.
    constexpr int feedNotification = 0;
    sound.OnDebugText = feedLossSound.OnDebugText = notifier.OnDebugText = NoteInDebugLog;
    notifier.OnActivated = [](int windowId) {
        if (!MainWindow)
            return;
        // Notification 0 belongs to the feed and has no alert window, so it brings up the main
        // window. The other numbers are passed on as window numbers.
        if (windowId == feedNotification) {
            MainWindow->show();
            MainWindow->raise();
            MainWindow->activateWindow();
        } else {
            MainWindow->ShowAlertWindow(windowId);
        }
    };
    // A replay has no feed to lose.
    if (!replay) {
        MainWindow->FeedLossAlarm().OnSound = [&feedLossSound] { feedLossSound.Play(); };
        MainWindow->FeedLossAlarm().OnNotify = [&notifier](const std::string &summary,
                                                           const std::string &body) {
            notifier.Notify(feedNotification, summary, body);
            // No active window means that the user is in another program. Only then is the taskbar
            // entry made to ask for attention.
            if (!QApplication::activeWindow())
                QApplication::alert(MainWindow);
        };
    }
    // A replay is silent unless asked: yesterday's alerts must not pass for today's.
    if (!replay || parser.isSet(journalOptions.Announce)) {
        // One sound serves all alert windows, so the window's number and the batch are not needed.
        // Chimes may overlap: each Play() opens an output of its own, and at the limit the oldest
        // is closed.
        MainWindow->Announcer().OnSound = [&sound](int, const TAlertBatch &) { sound.Play(); };
        MainWindow->Announcer().OnNotify = [&notifier](int windowId, const TAlertBatch &batch) {
            notifier.Notify(windowId, AnnouncementSummary(windowId, batch),
                            AnnouncementBody(batch));
            // The taskbar's urgency hint, for a trader who is in another program.
            if (!QApplication::activeWindow()) {
                // Window numbers start at 1 and the list at 0, so window 3 is element 2. at()
                // throws for a number outside the list instead of reading beyond it.
                QWidget *window = MainWindow->AlertWindows().at(std::size_t(windowId - 1));
                // A hidden alert window has no taskbar entry to mark, so the main window stands in
                // for it.
                QApplication::alert(window->isVisible() ? window : MainWindow);
            }
        };
    }
    // The test window feeds typed alerts as the server's; a replay shows the journal alone.
    if (!replay)
        AlertInjectorWindow = new TAlertInjectorWindow();
    new TExternalLinkingWindow();
    MainWindow->show();
    // Started last, once the callbacks are set and the main window is shown, so that the first
    // replayed alerts find everything in place.
    if (replayDesk)
        replayDesk->Start(*MainWindow);
    // A log-out, a kill or Ctrl+C ends the program the way closing the main window does.
    TTerminationSignals terminationSignals;
    // The main window is the receiver, so Qt drops this connection when the window is deleted, and
    // a late signal cannot call into it.
    QObject::connect(&terminationSignals, &TTerminationSignals::Received, MainWindow,
                     &TMainWindow::QuitOrderly);
    const int result = application.exec();
    // Done while the application, the sounds and the notifier still exist; the exit status was put
    // aside before. Returning first would destroy those locals under a window that still refers to
    // them.
    delete MainWindow; // saves the settings
    return result;
}
