/*
 * Feeds alerts to TAlertAnnouncer and records what reaches its sound and notification callbacks.
 * In all tests but the last the clock stands still until the test moves m_now; Flush then sends
 * what has come due, so cooldowns of seconds pass without waiting. The last test runs on the real
 * clock and the event loop instead. Other tests cover the settings in an INI file, the texts made
 * from a gathered batch, and the agreement between the announced symbol and the one
 * TAlertWindowState keeps.
 */
#include "TestSupport.h"
#include "pravel/alerts/FieldLimits.h"
#include "pravel/announce/AlertAnnouncer.h"
#include "pravel/settings/SettingsStore.h"
#include "pravel/watchlist/Watchlist.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Builds an alert's raw text, so Alert(1, "KO") ends in "w_id=1&symbol=KO&action=add&last=1". The
// symbol goes in unencoded, which lets a test send raw bytes or escapes such as "%1B"; it must
// hold no "&" of its own. The default action is the one with which Bollinger windows announce.
std::string Alert(int window, const std::string &symbol, const std::string &action = "add")
{
    return "PRAVEL-main\r\nw_id=" + std::to_string(window) + "&symbol=" + symbol +
           "&action=" + action + "&last=1";
}

// What was announced, as window number and batch summary in the order of the calls. Make's
// callbacks hold a reference to it, so it must outlive the announcer and is declared before it.
struct TCalls
{
    std::vector<std::pair<int, std::string>> Sounds;
    std::vector<std::pair<int, std::string>> Notes;
};

} // namespace

// Qt Test runs all the slots on one object, so m_now carries over from test to test. It is only
// moved forward, and the tests count on differences, never on its value.
class tst_AlertAnnouncer : public QObject
{
    Q_OBJECT

    TMonotonicTime m_now = TMonotonicTime(1000s);

    // Returns an announcer with its default settings on the test's clock. The clock lambda reads
    // m_now at each call, so a step of m_now counts at once, but nothing is sent until Flush or
    // another alert.
    std::unique_ptr<TAlertAnnouncer> Make(TCalls &calls)
    {
        auto announcer = std::make_unique<TAlertAnnouncer>([this] { return m_now; });
        announcer->OnSound = [&calls](int id, const TAlertBatch &batch) {
            calls.Sounds.emplace_back(id, batch.Summary());
        };
        announcer->OnNotify = [&calls](int id, const TAlertBatch &batch) {
            calls.Notes.emplace_back(id, batch.Summary());
        };
        return announcer;
    }

private slots:
    void choosesWhatAnnounces_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("watchlistOnly");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expectSound");
        QTest::addColumn<bool>("expectNote");
        // Row: window, sound, notify, muted, watchlist only, symbol, action → sound, note.
        QTest::newRow("both off by default") << 1 << false << false << false << false << "AAPL"
                                             << "" << false << false;
        QTest::newRow("sound only") << 1 << true << false << false << false << "AAPL"
                                    << "" << true << false;
        QTest::newRow("notification only") << 2 << false << true << false << false << "AAPL"
                                           << "" << false << true;
        QTest::newRow("mute silences sound, not notifications")
            << 7 << true << true << true << false << "AAPL"
            << "" << false << true;
        QTest::newRow("watchlist only, watched symbol")
            << 8 << true << true << false << true << "MCD"
            << "" << true << true;
        QTest::newRow("watchlist only, other symbol")
            << 8 << true << true << false << true << "AAPL"
            << "" << false << false;
        // The list holds "MCD", and letter case counts in the comparison, so "mcd" is not watched.
        QTest::newRow("watchlist only, case differs") << 8 << true << true << false << true << "mcd"
                                                      << "" << false << false;
        // In a Bollinger window the action decides: "add" announces, "delete" and "keep" do not.
        // The rows above send an empty action to windows 1, 2, 7 and 8, where it holds nothing
        // back.
        QTest::newRow("Bollinger row added") << 3 << true << true << false << false << "AAPL"
                                             << "add" << true << true;
        QTest::newRow("Bollinger row removed") << 3 << true << true << false << false << "AAPL"
                                               << "delete" << false << false;
        QTest::newRow("Bollinger row neither added nor removed")
            << 3 << true << true << false << false << "AAPL"
            << "keep" << false << false;
        // Windows are numbered 1 to 8. 0 and 9 lie just outside, are not reached by the loop that
        // applies the settings, and must stay silent.
        QTest::newRow("window without a number") << 0 << true << true << false << false << "AAPL"
                                                 << "" << false << false;
        QTest::newRow("window past the eighth") << 9 << true << true << false << false << "AAPL"
                                                << "" << false << false;
    }

    void choosesWhatAnnounces()
    {
        QFETCH(int, window);
        QFETCH(bool, sound);
        QFETCH(bool, notify);
        QFETCH(bool, muted);
        QFETCH(bool, watchlistOnly);
        QFETCH(QString, symbol);
        QFETCH(QString, action);
        QFETCH(bool, expectSound);
        QFETCH(bool, expectNote);
        TCalls calls;
        auto announcer = Make(calls);
        const TWatchlist watchlist({"MCD", "PYPL"});
        announcer->IsWatched = [&watchlist](const std::string &s) { return watchlist.Contains(s); };
        // Every window gets the settings, so that only the alert's own window can answer.
        for (int id = 1; id <= 8; ++id) {
            announcer->SetSound(id, sound);
            announcer->SetNotify(id, notify);
            announcer->SetWatchlistOnly(id, watchlistOnly);
        }
        announcer->SetMuted(muted);
        announcer->ReceiveAlert(
            TAlertEntry(window, Alert(window, symbol.toStdString(), action.toStdString())));
        using TList = std::vector<std::pair<int, std::string>>;
        // A lone alert goes out at once, with the bare symbol as its summary, so no Flush is
        // needed. Comparing whole lists also catches a second call or one for another window.
        const TList announced{{window, symbol.toStdString()}};
        QCOMPARE(calls.Sounds, expectSound ? announced : TList());
        QCOMPARE(calls.Notes, expectNote ? announced : TList());
    }

    // A burst of a thousand makes one sound at once and one at the end of the cooldown; the
    // notification waits for its own, longer interval and names the symbols.
    void aBurstIsGathered()
    {
        TCalls calls;
        auto announcer = Make(calls);
        announcer->SetSound(1, true);
        announcer->SetNotify(1, true);
        announcer->SetSound(2, true);
        // The thousand alerts are 200 rounds of these five. The first PYPL goes out at once, and
        // the 999 others are gathered.
        const char *symbols[] = {"PYPL", "MCD", "KO", "AAPL", "IBM"};
        for (int i = 0; i < 1000; ++i)
            announcer->ReceiveAlert(TAlertEntry(1, Alert(1, symbols[i % 5])));
        using TList = std::vector<std::pair<int, std::string>>;
        QCOMPARE(calls.Sounds, (TList{{1, "PYPL"}}));
        QCOMPARE(calls.Notes, (TList{{1, "PYPL"}}));
        // The nearer of two due times: the sound is due after 2 s, the notification after 5 s.
        QCOMPARE(announcer->TimeUntilNextDue(), std::optional(2000ms));

        // Another window keeps its own cooldown.
        announcer->ReceiveAlert(TAlertEntry(2, Alert(2, "ZZ")));
        QCOMPARE(calls.Sounds.size(), 2u);

        m_now += 2s;
        announcer->Flush();
        // The gathered symbols in order of arrival are MCD, KO, AAPL, IBM and PYPL, which comes
        // last as its first alert was already sent. Three are named and two counted, however often
        // each came.
        QCOMPARE(calls.Sounds.back(), (std::pair<int, std::string>{1, "MCD, KO, AAPL and 2 more"}));
        QCOMPARE(calls.Notes.size(), 1u);
        // The notification has waited 2 s of its 5 s. The sound just sent leaves nothing gathered,
        // so it adds no due time.
        QCOMPARE(announcer->TimeUntilNextDue(), std::optional(3000ms));
        m_now += 3s;
        announcer->Flush();
        QCOMPARE(calls.Notes.back(), (std::pair<int, std::string>{1, "MCD, KO, AAPL and 2 more"}));
        // With nothing gathered there is no due time at all, and the optional is empty.
        QVERIFY(!announcer->TimeUntilNextDue());
        // Two sounds for window 1 and one for window 2; the second Flush had no sound left to
        // send.
        QCOMPARE(calls.Sounds.size(), 3u);
    }

    // Switching an announcement off, or muting, drops what was gathered for it.
    void switchingOffDropsTheGathered_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("sound off") << 0;
        QTest::newRow("mute") << 1;
    }
    void switchingOffDropsTheGathered()
    {
        QFETCH(int, how);
        TCalls calls;
        auto announcer = Make(calls);
        announcer->SetSound(4, true);
        // A sounds at once and starts the cooldown, and B is gathered behind it. B is the one that
        // must be dropped.
        announcer->ReceiveAlert(TAlertEntry(4, Alert(4, "A")));
        announcer->ReceiveAlert(TAlertEntry(4, Alert(4, "B")));
        if (how == 0)
            announcer->SetSound(4, false);
        else
            announcer->SetMuted(true);
        // Ten seconds are well past the default cooldown of 2 s, so B would sound now if it were
        // still held.
        m_now += 10s;
        announcer->Flush();
        QCOMPARE(calls.Sounds.size(), 1u);
        QVERIFY(!announcer->TimeUntilNextDue());
    }

    // Every choice survives a save and a read, under its own keys; the keys the windows already
    // had keep their values.
    void settingsRoundTrip()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("settings.ini");
        {
            // The block ends the QSettings object, whose destructor writes the values to the file
            // before the store opens it.
            QSettings existing(file, QSettings::IniFormat);
            // This key shares its group with the Window3/Sound key saved below, so a save that
            // replaced whole groups would lose it.
            existing.setValue("Window3/Width", 401);
            existing.setValue("Window3/Visible", 1);
            existing.setValue("Main/User", "trader");
        }
        TCalls calls;
        auto saved = Make(calls);
        // Each switch is set on a window of its own, so a value saved under the wrong window or
        // the wrong switch shows when it is read back.
        saved->SetSound(3, true);
        saved->SetNotify(5, true);
        saved->SetWatchlistOnly(8, true);
        saved->SetMuted(true);
        saved->SetSoundCooldown(750ms);
        saved->SetNotifyInterval(9000ms);
        {
            TSettingsStore store(file);
            saved->WriteSettings(store);
        }
        // The keys are read with plain QSettings to fix their names. If a key were renamed in both
        // the writing and the reading, the round trip alone would still pass, but files already
        // saved would lose that choice.
        QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.value("Window3/Sound").toString(), "1");
        QCOMPARE(written.value("Window5/DesktopNotifications").toString(), "1");
        QCOMPARE(written.value("Window8/AnnounceWatchlistOnly").toString(), "1");
        // A switch that is off is written as "0" and not left out.
        QCOMPARE(written.value("Window1/Sound").toString(), "0");
        QCOMPARE(written.value("Announcements/Mute").toString(), "1");
        QCOMPARE(written.value("Announcements/SoundCooldownMs").toString(), "750");
        QCOMPARE(written.value("Announcements/NotificationIntervalMs").toString(), "9000");
        QCOMPARE(written.value("Window3/Width").toString(), "401");
        QCOMPARE(written.value("Window3/Visible").toString(), "1");
        QCOMPARE(written.value("Main/User").toString(), "trader");

        // A new announcer starts from the defaults, so values that differ from them can only have
        // come from the file.
        auto read = Make(calls);
        read->ReadSettings(TSettingsStore(file));
        for (int id = 1; id <= 8; ++id) {
            // Comparing with the id also checks that the other seven windows stay off.
            QCOMPARE(read->Sound(id), id == 3);
            QCOMPARE(read->Notify(id), id == 5);
            QCOMPARE(read->WatchlistOnly(id), id == 8);
        }
        QVERIFY(read->Muted());
        QCOMPARE(read->SoundCooldown(), 750ms);
        QCOMPARE(read->NotifyInterval(), 9000ms);
    }

    // A file without the keys, or with values out of bounds, gives today's behaviour.
    void missingOrBadSettingsReadAsDefaults_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("no keys") << QByteArray("[Window1]\nWidth=401\n");
        // Both values are whole numbers, so it is their range that must be refused.
        QTest::newRow("intervals out of bounds")
            << QByteArray("[Announcements]\nSoundCooldownMs=0\nNotificationIntervalMs=-5\n");
        QTest::newRow("intervals not numbers")
            << QByteArray("[Announcements]\nSoundCooldownMs=fast\nNotificationIntervalMs=\n");
        // 99999999 ms is more than 27 hours. The other interval is absent here, so a bad key is
        // met beside a missing one.
        QTest::newRow("intervals too long")
            << QByteArray("[Announcements]\nSoundCooldownMs=99999999\n");
    }
    void missingOrBadSettingsReadAsDefaults()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir folder;
        QFile file(folder.filePath("settings.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closing writes out what is buffered, so the store finds the whole contents.
        file.close();
        TCalls calls;
        auto announcer = Make(calls);
        // Switched on before the read, so that finding it off afterwards shows that a missing key
        // resets the switch to its default and does not leave the old value.
        announcer->SetSound(1, true);
        announcer->ReadSettings(TSettingsStore(file.fileName()));
        for (int id = 1; id <= 8; ++id)
            QVERIFY(!announcer->Sound(id) && !announcer->Notify(id) &&
                    !announcer->WatchlistOnly(id));
        QVERIFY(!announcer->Muted());
        QCOMPARE(announcer->SoundCooldown(), TAlertAnnouncer::DefaultSoundCooldown);
        QCOMPARE(announcer->NotifyInterval(), TAlertAnnouncer::DefaultNotifyInterval);
    }

    // The summary names the newest alert with its price and change where its window shows them,
    // and counts the other symbols; the body counts the alerts.
    void notificationTexts_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QStringList>("alerts"); // each alert's fields after w_id
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        // The change is measured against the previous close: 123.45 - 120.9 = 2.55, and 2.55 /
        // 120.9 is 2.1 % with one decimal.
        QTest::newRow("one alert with price and change")
            << 2 << QStringList{"symbol=AMD&last=123.45&prev_close=120.9"}
            << "Quickstrike Up: AMD 123.45 +2.1 %"
            << "1 alert";
        QTest::newRow("the newest named, the others counted")
            << 2
            << QStringList{"symbol=PYPL&last=60&prev_close=61", "symbol=MCD&last=1&prev_close=1",
                           "symbol=KO&last=2&prev_close=2", "symbol=AAPL&last=3&prev_close=3",
                           "symbol=AMD&last=123.45&prev_close=120.9"}
            << "Quickstrike Up: AMD 123.45 +2.1 % and 4 more"
            << "5 alerts";
        // -9.6 / 200 is -4.8 %. The price always gets two decimals, so 190.4 becomes 190.40.
        QTest::newRow("a fall") << 1 << QStringList{"symbol=TSLA&last=190.4&prev_close=200"}
                                << "Quickstrike Down: TSLA 190.40 -4.8 %"
                                << "1 alert";
        // The newer A gives the price, and (1.5 - 1) / 1 is +50.0 %. The older A is not counted
        // among the others, which leaves only B, while the body still counts three alerts.
        QTest::newRow("a symbol repeated counts once")
            << 1
            << QStringList{"symbol=A&last=1&prev_close=1", "symbol=B&last=2&prev_close=2",
                           "symbol=A&last=1.5&prev_close=1"}
            << "Quickstrike Down: A 1.50 +50.0 % and 1 more"
            << "3 alerts";
        // No change at all keeps its plus sign.
        QTest::newRow("Bollinger: price and change")
            << 6 << QStringList{"symbol=IBM&last=150&prev_close=150&dist_from_bb=-1&action=add"}
            << "Bollinger Short (NYSE): IBM 150.00 +0.0 %"
            << "1 alert";
        QTest::newRow("no previous close: the price alone")
            << 2 << QStringList{"symbol=AMD&last=123.45"} << "Quickstrike Up: AMD 123.45"
            << "1 alert";
        // The previous close is the divisor, so zero is treated like a missing one.
        QTest::newRow("a previous close of zero: the price alone")
            << 2 << QStringList{"symbol=AMD&last=5&prev_close=0"} << "Quickstrike Up: AMD 5.00"
            << "1 alert";
        QTest::newRow("no price: the symbol alone")
            << 2 << QStringList{"symbol=AMD&prev_close=5"} << "Quickstrike Up: AMD"
            << "1 alert";
        // 1e300 would need 301 digits before the point. The price is dropped whole, and the change
        // with it, since a shortened number could pass for a real price.
        QTest::newRow("a number no price reaches is left out, never cut")
            << 2 << QStringList{"symbol=AMD&last=1e300&prev_close=1"} << "Quickstrike Up: AMD"
            << "1 alert";
        // Both alerts carry a price and a previous close, but window 8 shows symbols only, so
        // neither is used.
        QTest::newRow("a window of symbols alone shows no price")
            << 8 << QStringList{"symbol=GM&last=40&prev_close=39", "symbol=F&last=12&prev_close=11"}
            << "Break Hi 5: F and 1 more"
            << "2 alerts";
    }
    void notificationTexts()
    {
        QFETCH(int, window);
        QFETCH(QStringList, alerts);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        TCalls calls;
        auto announcer = Make(calls);
        announcer->SetNotify(window, true);
        std::vector<TAlertBatch> batches;
        // Replaces the callback from Make, because the texts are built from the whole batch and
        // not from its summary. The batch is copied so that it can be used after Flush returns.
        announcer->OnNotify = [&](int, const TAlertBatch &batch) { batches.push_back(batch); };
        // The first alert goes at once; the rest are gathered for the interval's end.
        announcer->ReceiveAlert(
            TAlertEntry(window, "PRAVEL-main\r\nw_id=" + std::to_string(window) + '&' +
                                    alerts.first().toStdString()));
        // Forgets the batch of that first alert. It is then sent again with the others, so the
        // gathered batch holds exactly the row's list, even when that is a single alert.
        batches.clear();
        for (const QString &alert : alerts)
            announcer->ReceiveAlert(
                TAlertEntry(window, "PRAVEL-main\r\nw_id=" + std::to_string(window) + '&' +
                                        alert.toStdString()));
        // Steps by the announcer's own interval, so the test follows a change of the default. The
        // batch must be due exactly when the interval ends, not some time later.
        m_now += announcer->NotifyInterval();
        announcer->Flush();
        QCOMPARE(batches.size(), 1u);
        QCOMPARE(QString::fromStdString(AnnouncementSummary(window, batches[0])), summary);
        QCOMPARE(QString::fromStdString(AnnouncementBody(batches[0])), body);
    }

    // Without a window, the summary is the alert's alone.
    void notificationTextWithoutAWindow()
    {
        // The throttle is used directly, without an announcer. Nothing has been sent from it yet,
        // so TakeDue has a batch at once, with both symbols in it.
        TAlertThrottle throttle(1s, [this] { return m_now; });
        throttle.Add("PYPL", 10, 1);
        throttle.Add("MCD");
        // There is no window 9, so no window name stands in front. MCD is the newest and came
        // without a price; PYPL's price is not shown in its place.
        QCOMPARE(AnnouncementSummary(9, *throttle.TakeDue()), "MCD and 1 more");
    }

    // What is announced is the symbol exactly as the alert's window keeps and shows it, and an
    // alert the window refuses is not announced at all.
    void announcesTheSymbolAsTheWindowShowsIt_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QByteArray>("symbol"); // the field as it comes in the alert
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<bool>("refused");
        // The longest symbol that is still accepted, counted in bytes.
        const QByteArray cap(int(MaxSymbolBytes), 'A');
        QTest::newRow("plain") << 1 << QByteArray("AAPL") << QByteArray("AAPL") << false;
        // The encoded ESC and BEL are dropped once decoded. "%5B" is an ordinary bracket and
        // stays, so the rest of the sequence is left as plain text.
        QTest::newRow("encoded escape sequence and bell")
            << 1 << QByteArray("%1B%5B2JX%07") << QByteArray("[2JX") << false;
        // The same symbol with the control bytes unencoded must give the same result.
        QTest::newRow("raw escape sequence and bell")
            << 2 << QByteArray("\x1b[2JX\x07") << QByteArray("[2JX") << false;
        // "%E2%80%AE" is the UTF-8 form of U+202E, which reverses the direction of the text after
        // it. It is dropped, and the letters keep the order they came in.
        QTest::newRow("right-to-left override")
            << 8 << QByteArray("%E2%80%AEKCOTS") << QByteArray("KCOTS") << false;
        QTest::newRow("percent-encoded letters")
            << 1 << QByteArray("%41%41") << QByteArray("AA") << false;
        // A zero-width space (U+200B) in front and a line feed behind, both dropped: invisible
        // characters must not make a second MCD.
        QTest::newRow("Bollinger row added")
            << 3 << QByteArray("%E2%80%8BMCD%0A") << QByteArray("MCD") << false;
        QTest::newRow("longer than a summary once cut it to, whole")
            << 1 << QByteArray(30, 'B') << QByteArray(30, 'B') << false;
        QTest::newRow("at the cap, whole") << 1 << cap << cap << false;
        QTest::newRow("over the cap: refused, not announced")
            << 1 << cap + "B" << QByteArray() << true;
        // Each "%41" is a single letter once decoded, so the symbol is one byte over the cap after
        // decoding, too.
        QTest::newRow("encoded over the cap: refused, not announced")
            << 7 << QByteArray("%41").repeated(int(MaxSymbolBytes) + 1) << QByteArray() << true;
    }
    void announcesTheSymbolAsTheWindowShowsIt()
    {
        QFETCH(int, window);
        QFETCH(QByteArray, symbol);
        QFETCH(QByteArray, announced);
        QFETCH(bool, refused);
        ReportCollector reports;
        TCalls calls;
        auto announcer = Make(calls);
        announcer->SetSound(window, true);
        announcer->SetNotify(window, true);
        const std::string alert = Alert(window, symbol.toStdString());
        announcer->ReceiveAlert(TAlertEntry(window, alert));

        // A window's own state gets the same text and serves as the measure: it must agree with
        // the announcer on whether the alert is taken and on what symbol it holds.
        TAlertWindowState state;
        // The row's window must be one of the eight, as the Kind is read from its info straight
        // away.
        state.Setup(window, AlertWindowInfo(window)->Kind);
        QCOMPARE(state.ReceiveAlert(alert), !refused);
        using TList = std::vector<std::pair<int, std::string>>;
        if (refused) {
            QCOMPARE(calls.Sounds, TList());
            QCOMPARE(calls.Notes, TList());
            return;
        }
        // Each kind of window keeps its entries in its own list. Reading the first entry relies on
        // the alert having been accepted, so the refused rows must have returned before this.
        const std::string shown =
            state.WindowKind() == wkBollinger     ? state.BollingerEntries().Entries()[0].Symbol
            : state.WindowKind() == wkQuickStrike ? state.QuickStrikeEntries()[0].Symbol
                                                  : state.SymbolOnlyEntries()[0].Symbol;
        QCOMPARE(QByteArray::fromStdString(shown), announced);
        // The window's symbol has just been compared with the table, so this ties the announcement
        // to both.
        QCOMPARE(calls.Sounds, (TList{{window, shown}}));
        QCOMPARE(calls.Notes, (TList{{window, shown}}));
    }

    // The timer sends the gathered alerts on its own, on the real clock.
    void theTimerSendsTheGathered()
    {
        // No clock is passed in, so time runs by itself and m_now plays no part here.
        TAlertAnnouncer announcer;
        // Short, so the test is quick, and far below the five seconds QTRY_COMPARE waits by
        // default.
        announcer.SetSoundCooldown(50ms);
        announcer.SetSound(5, true);
        std::vector<std::string> sounds;
        announcer.OnSound = [&](int, const TAlertBatch &batch) {
            sounds.push_back(batch.Summary());
        };
        announcer.ReceiveAlert(TAlertEntry(5, Alert(5, "A")));
        announcer.ReceiveAlert(TAlertEntry(5, Alert(5, "B")));
        announcer.ReceiveAlert(TAlertEntry(5, Alert(5, "C")));
        // No events have been processed since the first alert, so a timer has had no chance to
        // fire.
        QCOMPARE(sounds, std::vector<std::string>{"A"});
        // QTRY_COMPARE runs the event loop while it waits, which the timer needs; Flush is not
        // called here. B and C must come as one batch, and two symbols are joined by "and".
        QTRY_COMPARE(sounds, (std::vector<std::string>{"A", "B and C"}));
    }
};

// A QCoreApplication is enough: the timer needs an event loop but no display.
QTEST_GUILESS_MAIN(tst_AlertAnnouncer)
#include "tst_AlertAnnouncer.moc"
