/*
 * Tests the alarm that announces by sound and desktop notification that the alert feed was lost,
 * and by notification that it is back. The main test turns each row's script into calls on a
 * TFeedHealth, passes changed statuses to the alarm's Observe, and calls Check whenever
 * TimeUntilDue has run out; the callbacks stamp what they hear with the shared test clock, so a
 * whole row compares as one list. Other tests cover the wording of the away time, the settings
 * round trip through an INI file, and the alarm's own timer on the real clock.
 */
#include "pravel/announce/FeedLossAlarm.h"
#include "pravel/settings/SettingsStore.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

// The alarm observes a real feed-health state machine walked through by a script of events on a
// clock the test moves; between events the alarm's timer is taken as firing exactly when due.
class tst_FeedLossAlarm : public QObject
{
    Q_OBJECT

    TMonotonicTime m_start = TMonotonicTime(1000s);
    TMonotonicTime m_now = m_start;

    // Counts from m_start, so the times in the expected lists are on the same scale as those in
    // the scripts.
    qint64 Elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(m_now - m_start).count();
    }

private slots:
    // A loss is announced once it has lasted the delay, and the return once the feed has then held
    // for the delay as well. With 5 s, a loss at 1000 is heard at 6000 and an answer at 20200 is
    // heard at 25200.
    void announcesEachOutageOnce_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("delaySeconds");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<QStringList>("expected");

        // Each step is "MS EVENT": attempt, connected, answered, closed (by the server),
        // refused, stop, restart (by the trader), tick, wait (nothing but time).
        const QString live = "0 attempt, 10 answered, ";
        // The outage runs from the first loss at 1000 to the answer at 20200, which is 19200 ms
        // and reads as 19 s. The connection made at 2100 does not end it, since it brought no
        // answer, so the second loss at 4000 leaves the start where it was.
        const QString lostLong = live +
                                 "1000 closed, 2000 attempt, 2100 connected, 4000 closed, "
                                 "20000 attempt, 20100 connected, 20200 answered, 40000 wait";
        const QStringList lostLongHeard{
            "6000 sound", "6000 notify Alert feed lost: Disconnected: closed by the server",
            "25200 notify Alert feed live again after 19 s away"};

        // The feed answers at 2200 but is lost again at 4000, before it held for 5 s, so this is
        // one outage that would be due at 6000. The answer at 5900 comes 100 ms before that.
        QTest::newRow("an outage shorter than the delay is not announced")
            << live + "1000 closed, 2000 attempt, 2100 connected, 2200 answered, 4000 closed, "
                      "4500 attempt, 4600 connected, 5900 answered, 30000 wait"
            << 5 << true << true << false << QStringList();
        QTest::newRow("a long outage: one sound and one notification, then one back")
            << lostLong << 5 << true << true << false << lostLongHeard;
        // The count starts at the first loss, 1000, while the text describes the state at 6000:
        // the refusal at 1600 replaces the close, and the attempts at 1500 and 2000 make it retry
        // 2.
        QTest::newRow("the reason is the last loss, retries counted")
            << live + "1000 closed, 1500 attempt, 1600 refused, 2000 attempt, 9000 wait" << 5
            << true << true << false
            << QStringList{"6000 sound", "6000 notify Alert feed lost: Disconnected: refused, "
                                         "retry 2"};
        // The loss counts from the tick at 2500 that noticed the silence, not from the last answer
        // at 10, hence 7500.
        QTest::newRow("pings unanswered")
            << live + "2500 tick, 9000 wait" << 5 << true << true << false
            << QStringList{"7500 sound", "7500 notify Alert feed lost: No answer"};
        QTest::newRow("stopped by the server")
            << live + "1000 stop, 9000 wait" << 5 << true << true << false
            << QStringList{"6000 sound", "6000 notify Alert feed lost: Stopped: maintenance"};
        // The 5 s since the loss at 1000 are over at 6000, but the feed is up from 5200 to 7000,
        // so the announcement waits for the next loss and then comes at once. No up time between
        // the losses reaches 5 s. The away time spans the whole outage, 1000 to 12200, and reads
        // as 11 s.
        QTest::newRow("a flapping feed is one outage, announced once")
            << live + "1000 closed, 3000 attempt, 3100 connected, 3200 answered, 4000 closed, "
                      "5000 attempt, 5100 connected, 5200 answered, 7000 closed, 9000 attempt, "
                      "9100 connected, 9200 answered, 11000 closed, 12000 attempt, "
                      "12100 connected, 12200 answered, 30000 wait"
            << 5 << true << true << false
            << QStringList{"7000 sound",
                           "7000 notify Alert feed lost: Disconnected: closed by the server",
                           "17200 notify Alert feed live again after 11 s away"};
        QTest::newRow("a second outage after the feed held is announced again")
            << live + "1000 closed, 8000 attempt, 8100 connected, 8200 answered, 20000 closed, "
                      "30000 wait"
            << 5 << true << true << false
            << QStringList{"6000 sound",
                           "6000 notify Alert feed lost: Disconnected: closed by the server",
                           "13200 notify Alert feed live again after 7 s away", "25000 sound",
                           "25000 notify Alert feed lost: Disconnected: closed by the server"};
        // The delay governs both directions: 1000 + 1000 for the loss, 2600 + 1000 for the return.
        QTest::newRow("a shorter delay")
            << live + "1000 closed, 1500 attempt, 2500 connected, 2600 answered, 9000 wait" << 1
            << true << true << false
            << QStringList{"2000 sound",
                           "2000 notify Alert feed lost: Disconnected: closed by the server, "
                           "retry 1",
                           "3600 notify Alert feed live again after 1 s away"};
        QTest::newRow("sound switched off")
            << lostLong << 5 << false << true << false << lostLongHeard.mid(1);
        QTest::newRow("notifications switched off")
            << lostLong << 5 << true << false << false << lostLongHeard.mid(0, 1);
        QTest::newRow("muted with every sound")
            << lostLong << 5 << true << true << true << lostLongHeard.mid(1);
        QTest::newRow("both switched off")
            << lostLong << 5 << false << false << false << QStringList();
        QTest::newRow("nothing before the feed was first current")
            << "0 attempt, 1000 refused, 2000 attempt, 2100 refused, 3000 tick, 30000 wait" << 5
            << true << true << false << QStringList();
        QTest::newRow("a restart by the trader that brings the feed back is no loss")
            << live + "1000 restart, 1100 attempt, 1300 answered, 30000 wait" << 5 << true << true
            << false << QStringList();
        // The count runs from the attempt at 1100, not from the restart at 1000 or the tick at
        // 3200 that found no answer, so the loss is due at 6100.
        QTest::newRow("a restart that does not bring the feed back is a loss")
            << live + "1000 restart, 1100 attempt, 3200 tick, 30000 wait" << 5 << true << true
            << false << QStringList{"6100 sound", "6100 notify Alert feed lost: No answer"};
        // Restarting after the announcement at 6000 neither clears the outage nor moves its start:
        // the away time is 8100 - 1000 = 7100 ms, and the return still has to hold for 5 s, until
        // 13100.
        QTest::newRow("an announced loss outlives a restart until the feed is back")
            << live + "1000 closed, 7000 restart, 8000 attempt, 8100 answered, 30000 wait" << 5
            << true << true << false
            << QStringList{"6000 sound",
                           "6000 notify Alert feed lost: Disconnected: closed by the server",
                           "13100 notify Alert feed live again after 7 s away"};
    }
    void announcesEachOutageOnce()
    {
        QFETCH(QString, script);
        QFETCH(int, delaySeconds);
        QFETCH(bool, sound);
        QFETCH(bool, notify);
        QFETCH(bool, muted);
        QFETCH(QStringList, expected);

        // Qt Test runs all rows on one object, so the clock still shows the end of the previous
        // row and has to go back before the alarm is made.
        m_now = m_start;
        TFeedHealth health(1000ms);
        TFeedLossAlarm alarm([this] { return m_now; });
        alarm.SetDelay(std::chrono::seconds(delaySeconds));
        alarm.SetSound(sound);
        alarm.SetNotify(notify);
        alarm.IsMuted = [muted] { return muted; };
        QStringList heard;
        alarm.OnSound = [&] { heard << QString::number(Elapsed()) + " sound"; };
        alarm.OnNotify = [&](const std::string &summary, const std::string &body) {
            QVERIFY(!body.empty());
            heard << QString::number(Elapsed()) + " notify " + QString::fromStdString(summary);
        };

        for (const QString &step : script.split(", ")) {
            const QStringList parts = step.split(' ');
            QCOMPARE(parts.size(), 2);
            const TMonotonicTime at = m_start + std::chrono::milliseconds(parts[0].toInt());
            QVERIFY2(at >= m_now, qPrintable(step));
            // The timer, firing when due.
            for (int fired = 0; alarm.TimeUntilDue() && m_now + *alarm.TimeUntilDue() <= at;
                 ++fired) {
                // An alarm whose due time is not cleared by Check would hold the clock still and
                // loop for ever; more than ten firings within one step are taken as that.
                QVERIFY2(fired < 10, "the alarm keeps asking to be woken at once");
                // Stepping to the due time itself, not to the event, gives exact stamps: from 4000
                // towards an event at 20000 the clock stops at 6000 first. An announcement due at
                // the very time of an event goes out before that event.
                m_now += *alarm.TimeUntilDue();
                alarm.Check();
            }
            m_now = at;
            const QString &event = parts[1];
            if (event == "attempt")
                health.Attempt(m_now);
            else if (event == "connected")
                health.Connected(m_now);
            else if (event == "answered")
                health.Answered(m_now);
            else if (event == "closed")
                health.Lost(m_now, TConnectionFailure::ClosedByServer);
            else if (event == "refused")
                health.Lost(m_now, TConnectionFailure::Refused);
            else if (event == "stop")
                health.Stop(m_now, "maintenance");
            else if (event == "restart")
                health.Restart(m_now);
            else if (event == "tick")
                health.Tick(m_now);
            else
                QCOMPARE(event, "wait");
            if (health.TakeChange())
                alarm.Observe(health.Status());
        }
        QCOMPARE(heard, expected);
        // Nothing is left to come once the script has run out its time.
        QVERIFY(!alarm.TimeUntilDue());
    }

    // Fractions of a second are cut, not rounded. With hours the seconds are left out, so 7500000
    // ms is 2 h 5 min, while 60000 ms still shows its 0 s.
    void saysHowLongTheFeedWasAway_data()
    {
        QTest::addColumn<int>("milliseconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a second") << 999 << "0 s";
        QTest::newRow("seconds") << 8900 << "8 s";
        QTest::newRow("a minute") << 60000 << "1 min 0 s";
        QTest::newRow("minutes and seconds") << 72000 << "1 min 12 s";
        QTest::newRow("hours and minutes") << 7500000 << "2 h 5 min";
    }
    void saysHowLongTheFeedWasAway()
    {
        QFETCH(int, milliseconds);
        QFETCH(QString, text);
        QCOMPARE(
            QString::fromStdString(OutageDurationText(std::chrono::milliseconds(milliseconds))),
            text);
    }

    // The switches and the delay go to a section of their own, written only once the file holds
    // them; a delay out of bounds reads as the default.
    void keepsItsSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("notify");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("written");
        QTest::newRow("nothing stored: on, five seconds, nothing written")
            << "" << true << true << 5 << "";
        QTest::newRow("switched off")
            << "[FeedLoss]\nSound=0\nDesktopNotifications=0\nAfterSeconds=12\n"
            << false << false << 12 << "Sound=0 DesktopNotifications=0 AfterSeconds=12";
        // Just the key that the file held is written back, with the value in use: 0 becomes 5,
        // while the two switches, absent from the file, stay absent.
        QTest::newRow("a delay of none reads as the default")
            << "[FeedLoss]\nAfterSeconds=0\n"
            << true << true << 5 << "AfterSeconds=5";
        QTest::newRow("a delay beyond the longest reads as the default")
            << "[FeedLoss]\nAfterSeconds=100000\n"
            << true << true << 5 << "AfterSeconds=5";
    }
    void keepsItsSettings()
    {
        QFETCH(QString, stored);
        QFETCH(bool, sound);
        QFETCH(bool, notify);
        QFETCH(int, delay);
        QFETCH(QString, written);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString file = folder.filePath("settings.ini");
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(stored.toUtf8());
        }
        TFeedLossAlarm alarm;
        {
            const TSettingsStore store(file);
            alarm.ReadSettings(store);
        }
        QCOMPARE(alarm.Sound(), sound);
        QCOMPARE(alarm.Notify(), notify);
        QCOMPARE(alarm.Delay(), std::chrono::seconds(delay));
        {
            // The store goes out of scope before QSettings reads the file, so the check sees what
            // was left on disk.
            TSettingsStore store(file);
            alarm.WriteSettings(store);
        }
        QSettings reread(file, QSettings::IniFormat);
        QStringList pairs;
        for (const QString key : {"Sound", "DesktopNotifications", "AfterSeconds"})
            if (reread.contains("FeedLoss/" + key))
                pairs << key + '=' + reread.value("FeedLoss/" + key).toString();
        QCOMPARE(pairs.join(' '), written);
    }

    // On the real clock, the timer brings the announcement without any further event.
    void theTimerAnnouncesWithoutAnotherEvent()
    {
        TFeedLossAlarm alarm;
        alarm.SetDelay(1s);
        QSignalSpy changed(&alarm, &TFeedLossAlarm::Changed);
        int sounds = 0;
        std::vector<std::string> notes;
        alarm.OnSound = [&] { ++sounds; };
        alarm.OnNotify = [&](const std::string &summary, const std::string &) {
            notes.push_back(summary);
        };
        TFeedHealth health(1000ms);
        // The feed has to be current once before the loss, as an outage before the first answer is
        // not announced.
        health.Attempt(MonotonicNow());
        health.Answered(MonotonicNow());
        alarm.Observe(health.Status());
        health.Lost(MonotonicNow(), TConnectionFailure::Refused);
        alarm.Observe(health.Status());
        // Nothing may come from within Observe; the sound has to wait for the timer, which fires
        // only while QTRY_COMPARE_WITH_TIMEOUT runs the event loop.
        QCOMPARE(sounds, 0);
        QTRY_COMPARE_WITH_TIMEOUT(sounds, 1, 10000);
        QCOMPARE(notes, std::vector<std::string>{"Alert feed lost: Disconnected: refused"});
        health.Attempt(MonotonicNow());
        health.Answered(MonotonicNow());
        alarm.Observe(health.Status());
        QTRY_COMPARE_WITH_TIMEOUT(notes.size(), 2u, 10000);
        QVERIFY(QString::fromStdString(notes[1]).startsWith("Alert feed live again after "));
        QCOMPARE(sounds, 1);
        QVERIFY(!alarm.InOutage());
    }
};

QTEST_GUILESS_MAIN(tst_FeedLossAlarm)
#include "tst_FeedLossAlarm.moc"
