#include "TestSupport.h"
#include "pravel/announce/AlertAnnouncer.h"
#include "pravel/announce/FeedLossAlarm.h"
#include "pravel/connection/MainConnection.h"
#include "ui/Accelerators.h"
#include "ui/windows/AnnouncementsPage.h"
#include "ui/windows/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

// The announcement choices as the trader reaches them: every alert window's context menu and the
// main window's Alerts page, on a main window as the program makes it.
class tst_AnnouncementsPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QAction *MenuItem(TAlertWindow *window, const QString &text)
    {
        if (!window->PopupMenu())
            return nullptr;
        for (QAction *action : window->PopupMenu()->actions())
            if (Accelerators::Unmarked(action->text()) == text)
                return action;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        TMainConnection::GetInstance().SetServerAddress("127.0.0.1:" +
                                                        std::to_string(FreeLoopbackPort()));
    }

    // A choice made in either place shows in the other, and both survive a restart.
    void menuAndPageAgreeAndPersist_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("item");
        QTest::newRow("quickstrike sound") << 1 << 0 << "Sound";
        QTest::newRow("Bollinger notifications") << 3 << 1 << "Desktop Notifications";
        QTest::newRow("symbol-only watchlist limit")
            << 8 << 2 << "Sound and Notifications for Watchlist Only";
    }
    void menuAndPageAgreeAndPersist()
    {
        QFETCH(int, window);
        QFETCH(int, column);
        QFETCH(QString, item);
        const QString file = m_dir.filePath(QString("%1.ini").arg(QTest::currentDataTag()));
        {
            TMainWindow form(file);
            auto *page = form.findChild<TAnnouncementsPage *>();
            QVERIFY(page);
            QAction *action = MenuItem(form.AlertWindows()[window - 1], item);
            QVERIFY(action);
            QVERIFY(!action->isChecked());
            action->trigger();
            QVERIFY(page->Box(window, column)->isChecked());
            // Only this window's box follows.
            for (int other = 1; other <= 8; ++other)
                QCOMPARE(page->Box(other, column)->isChecked(), other == window);
            page->Box(window, column)->click();
            QVERIFY(!action->isChecked());
            page->Box(window, column)->click();
            QVERIFY(action->isChecked());
            page->MuteBox()->click();
            QVERIFY(form.Announcer().Muted());
        }
        TMainWindow again(file);
        auto *page = again.findChild<TAnnouncementsPage *>();
        QVERIFY(page->Box(window, column)->isChecked());
        QVERIFY(page->MuteBox()->isChecked());
        QVERIFY(MenuItem(again.AlertWindows()[window - 1], item)->isChecked());
    }

    // The chime's cooldown and the notifications' interval are typed on the page within the
    // announcer's bounds and apply at once; the feed-loss choices likewise; the page follows a
    // change made elsewhere, and every value survives a restart.
    void intervalsAndTheFeedLossAreSetOnThePage()
    {
        using namespace std::chrono_literals;
        const QString file = m_dir.filePath("intervals.ini");
        const QString point = QLocale().decimalPoint();
        {
            TMainWindow form(file);
            auto *page = form.findChild<TAnnouncementsPage *>();
            QVERIFY(page);
            QDoubleSpinBox *cooldown = page->SoundCooldownBox();
            QDoubleSpinBox *interval = page->NotifyIntervalBox();
            QCOMPARE(cooldown->value(), 2.0);
            QCOMPARE(interval->value(), 5.0);
            for (QDoubleSpinBox *box : {cooldown, interval}) {
                QCOMPARE(box->minimum(), 0.1);
                QCOMPARE(box->maximum(), 3600.0);
            }
            QVERIFY(page->FeedLossSoundBox()->isChecked());
            QVERIFY(page->FeedLossNotifyBox()->isChecked());
            QCOMPARE(page->FeedLossDelayBox()->value(), 5);
            QCOMPARE(page->FeedLossDelayBox()->minimum(), 1);
            QCOMPARE(page->FeedLossDelayBox()->maximum(), 600);

            // Typed over the selected text: each acceptable value applies as it is typed.
            cooldown->selectAll();
            QTest::keyClicks(cooldown, "0" + point + "5");
            QCOMPARE(form.Announcer().SoundCooldown(), 500ms);
            interval->selectAll();
            QTest::keyClicks(interval, "12");
            QCOMPARE(form.Announcer().NotifyInterval(), 12000ms);
            // Below the shortest the typing is refused, and the value stands.
            interval->selectAll();
            QTest::keyClicks(interval, "0" + point + "0");
            QCOMPARE(form.Announcer().NotifyInterval(), 12000ms);
            // A change made elsewhere shows.
            form.Announcer().SetNotifyInterval(9000ms);
            QCOMPARE(interval->value(), 9.0);

            page->FeedLossSoundBox()->click();
            QVERIFY(!form.FeedLossAlarm().Sound());
            page->FeedLossNotifyBox()->click();
            QVERIFY(!form.FeedLossAlarm().Notify());
            page->FeedLossDelayBox()->selectAll();
            QTest::keyClicks(page->FeedLossDelayBox(), "12");
            QCOMPARE(form.FeedLossAlarm().Delay(), 12s);
            form.FeedLossAlarm().SetNotify(true);
            QVERIFY(page->FeedLossNotifyBox()->isChecked());
            // The feed's sound is muted with every other.
            QVERIFY(!form.FeedLossAlarm().IsMuted());
            page->MuteBox()->click();
            QVERIFY(form.FeedLossAlarm().IsMuted());
            page->MuteBox()->click();
        }
        TMainWindow again(file);
        auto *page = again.findChild<TAnnouncementsPage *>();
        QCOMPARE(again.Announcer().SoundCooldown(), 500ms);
        QCOMPARE(again.Announcer().NotifyInterval(), 9000ms);
        QCOMPARE(page->SoundCooldownBox()->value(), 0.5);
        QCOMPARE(page->NotifyIntervalBox()->value(), 9.0);
        QVERIFY(!page->FeedLossSoundBox()->isChecked());
        QVERIFY(page->FeedLossNotifyBox()->isChecked());
        QCOMPARE(page->FeedLossDelayBox()->value(), 12);
        QCOMPARE(again.FeedLossAlarm().Delay(), 12s);
    }

    // The Clear Window item keeps its place at the top of the menus that have it, and the page
    // leaves the main window's size as the other pages make it.
    void addsWithoutDisturbing()
    {
        const QString file = m_dir.filePath("layout.ini");
        TMainWindow form(file);
        for (TAlertWindow *window : form.AlertWindows()) {
            QMenu *menu = window->PopupMenu();
            QVERIFY(menu);
            const bool clears = window->WindowKind() != wkBollinger;
            QCOMPARE(Accelerators::Unmarked(menu->actions().first()->text()) == "Clear Window",
                     clears);
            for (const char *item :
                 {"Sound", "Desktop Notifications", "Sound and Notifications for Watchlist Only"})
                QVERIFY2(MenuItem(window, item), item);
        }
        QCOMPARE(form.Pages()->count(), 4);
        QCOMPARE(Accelerators::Unmarked(form.Pages()->tabText(2)), "Alerts");
        QCOMPARE(form.size(), QSize(353, 235).expandedTo(form.minimumSizeHint()));
        QVERIFY(form.minimumSizeHint().height() <= 235);
    }
};

QTEST_MAIN(tst_AnnouncementsPage)
#include "tst_AnnouncementsPage.moc"
