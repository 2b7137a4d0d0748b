/*
 * Runs the main window, and in some tests a bare conversation, against a scripted peer that sends
 * oversized, malformed or oddly timed answers, and checks what is shown, kept and reported. A
 * table row pairs a function that builds the peer's scripts with one that checks the outcome; the
 * test finds its row again by index. The peer must listen and hold its scripts before a login or
 * Connect starts the exchange. Table rows share the one main connection, which is therefore reset
 * before and after the check. The other tests drive a conversation directly and look at which
 * frames reach its callback, and in what order.
 */
#include "HandFedConversation.h"
#include "HostilePeer.h"
#include "StallProbe.h"
#include "TestSupport.h"
#include "pravel/alerts/FieldLimits.h"
#include "pravel/connection/MainConnection.h"
#include "shared/TerminationSignals.h"
#include "ui/grid/ShownText.h"
#include "ui/windows/MainWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <functional>
#include <numeric>
#include <random>
#include <stdexcept>

namespace {

constexpr std::int32_t LoginId = 1;
constexpr std::int32_t AlertsId = 8;

// Puts the header line before the fields. The w_id field picks the window: w_id=3 is looked for in
// AlertWindows()[2].
std::string Alert(const std::string &fields)
{
    return "PRAVEL-main\r\n" + fields;
}

std::string Repeated(std::string_view piece, int count)
{
    std::string text;
    // Reserved in one go because some callers build text of a megabyte or more from one-character
    // pieces.
    text.reserve(piece.size() * std::size_t(count));
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The resident set, in MiB; 0 where /proc cannot tell.
double ResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second field of statm is the resident size in pages, taken here as 4096 bytes each:
    // 25,600 pages come to 100 MiB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1 << 20) : 0;
}

// What a row's check may look at. It holds references to locals of the running test, so a check
// must not keep it beyond its own call.
struct TRowContext
{
    TMainWindow &Form;
    THostilePeer &Peer;
    ReportCollector &Reports;
    const StallProbe &Probe;
};

// Far above the few milliseconds a turn takes, so that only a turn that decodes a whole read in
// one go (hundreds of milliseconds at 1000:1) fails, not a busy machine.
constexpr qint64 StallFaultMs = 250;

// Counts lines, not occurrences: a line that holds the text twice counts once. The match is
// case-sensitive. Checks compare the result with 1 to prove that a fault repeated many times was
// reported a single time.
int ReportsContaining(const ReportCollector &reports, const std::string &text)
{
    return int(std::count_if(reports.Lines.begin(), reports.Lines.end(), [&](const std::string &l) {
        return l.find(text) != std::string::npos;
    }));
}

// Compares neighbours and wants each to sort strictly before the next, so two entries that the
// order cannot tell apart fail as well. Lists of no or one entry pass.
bool InTotalOrder(const TBollingerList &list)
{
    const TBollingerEntries &entries = list.Entries();
    for (int i = 1; i < entries.size(); ++i)
        if (!TBollingerList::SortsBefore(entries[i - 1], entries[i]))
            return false;
    return true;
}

// A STOP answer whose text is markup: shown as the characters it is, in one elided line, and the
// main window no wider than the screen.
void CheckStopShownPlain(TRowContext &row, const std::string &stopText)
{
    TPlainTextLabel *label = row.Form.StatusLabel();
    // The wait runs the event loop until the STOP answer has been handled; the extra round after
    // it lets updates still queued for the label happen before the label is read.
    QTRY_VERIFY(TMainConnection::GetInstance().Stopped());
    QCoreApplication::processEvents();
    QCOMPARE(label->textFormat(), Qt::PlainText);
    // The expected text is cut to MaxStatusBytes first and made showable second. The nested tables
    // row sends 99,001 bytes (3000 times 15, one, 3000 times 18), so the limit is counted on the
    // raw answer, not on the shown text.
    const QString expected = ShownText(std::string(CutToBytes(stopText, MaxStatusBytes)));
    QCOMPARE(label->FullText(), expected);
    // The last character is left out of the comparison because it is the ellipsis when the text
    // was elided. An unelided text merely loses one real character and is still a prefix.
    const QString shown = label->text();
    QVERIFY2(expected.startsWith(shown.left(shown.size() - 1)), qPrintable(shown));
    // Both directions are bounded by the screen: a layout that took the markup at its word would
    // ask for 32,000 pixels for the image tag.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(row.Form.frameGeometry().width() <= screen.width(),
             qPrintable(QString::number(row.Form.frameGeometry().width())));
    QVERIFY(row.Form.height() <= screen.height());
    // An elided text has the whole of it in the tooltip, escaped so that it too is plain.
    if (shown != expected) {
        QVERIFY(!label->toolTip().isEmpty());
        QVERIFY(!label->toolTip().contains(QStringLiteral("<table")));
        QVERIFY(!label->toolTip().contains(QStringLiteral("<img")));
    }
    // Drawn, too, without the markup's own size.
    const QImage image = row.Form.grab().toImage();
    QVERIFY(image.width() <= screen.width());
}

// One line of the table. Name points at a literal, so it stays valid after the table that held the
// row is gone. Scripts is a function, so the large compressed streams are built when a row runs,
// not when the rows are listed.
struct THostileRow
{
    const char *Name;
    std::function<std::vector<THostilePeer::TScript>()> Scripts;
    std::function<void(TRowContext &)> Check;
};

std::vector<THostileRow> HostileRows()
{
    static const std::string nestedTables =
        Repeated("<table><tr><td>", 3000) + "x" + Repeated("</td></tr></table>", 3000);
    static const std::string hugeImage = R"(<img width="32000" height="32000">)";
    static const std::string phishing =
        "<h1 style=color:red>Session expired - call us and read out your password</h1>";
    // The returned function captures its own copy of the text; the parameter is a reference that
    // may be gone by the time the function is called. The false keeps the connection open after
    // the bytes are sent.
    const auto stopRow = [](const std::string &text) {
        return [text] {
            TDownwardStream stream;
            stream.Frame(LoginId, "STOP\r\n" + text);
            return std::vector<THostilePeer::TScript>{{stream.Take(), false}};
        };
    };
    const auto stopCheck = [](const std::string &text) {
        return [text](TRowContext &row) { CheckStopShownPlain(row, text); };
    };
    // A good id, then a bad one, each answered by a close: the third login carries the good one.
    const auto sessionIdRow = [](const std::string &badId) {
        // Scripts are used one per connection, in order. The third sends nothing and stays open,
        // which leaves time to read what the client sent up on it.
        return [badId] {
            TDownwardStream good, bad;
            good.Frame(LoginId, "SESSION ID\r\ngood-1");
            bad.Frame(LoginId, "SESSION ID\r\n" + badId);
            return std::vector<THostilePeer::TScript>{
                {good.Take(), true}, {bad.Take(), true}, {std::string(), false}};
        };
    };
    const auto sessionIdCheck = [](TRowContext &row) {
        // Three connections mean that both closes were followed by a new login. Connections are
        // indexed from 0, so Upward(2) is the third login, the one that follows the bad id.
        QTRY_VERIFY_WITH_TIMEOUT(row.Peer.Connections() >= 3, 20000);
        QTRY_VERIFY(row.Peer.Upward(2).find("good-1") != std::string::npos);
        // The bad id must not replace the good one, which is still held after the conversation
        // that delivered the bad one has ended.
        QCOMPARE(TMainConnection::GetInstance().SessionId(), std::string("good-1"));
        // The bad id never goes back up.
        QVERIFY2(row.Peer.UpwardBytes(2) < 4096,
                 qPrintable(QString::number(row.Peer.UpwardBytes(2))));
        // The two checks cover different rows: the 15 MiB id is all S and would be caught by the
        // byte bound above, while the short id with the control byte is caught by its text.
        QVERIFY(row.Peer.Upward(2).find("bad") == std::string::npos);
        // One report, for the bad id; the good id must not cause one.
        QCOMPARE(ReportsContaining(row.Reports, "session id"), 1);
    };
    return {
        {"nested tables as the stop text", stopRow(nestedTables), stopCheck(nestedTables)},
        {"huge image tag as the stop text", stopRow(hugeImage), stopCheck(hugeImage)},
        {"heading markup as the stop text", stopRow(phishing), stopCheck(phishing)},
        {"300 alerts with 1 MiB symbols",
         [] {
             // About 300 MiB once inflated, from very few bytes on the wire. The 300 oversized
             // symbols are to be refused; the last alert has a usable symbol and an oversized
             // time, which is to be cut and kept. Being last, it also marks the end of the stream.
             TDownwardStream stream;
             const std::string huge = Repeated("A", 1 << 20);
             for (int i = 0; i < 300; ++i)
                 stream.Frame(AlertsId, Alert("w_id=1&symbol=" + huge + "&time=09:30"));
             stream.Frame(AlertsId, Alert("w_id=1&symbol=OK&time=" + Repeated("9", 1 << 20)));
             return std::vector<THostilePeer::TScript>{{stream.Take(), false}};
         },
         [](TRowContext &row) {
             const TAlertWindow *window = row.Form.AlertWindows()[0];
             // A termination signal that comes while the stream inflates is answered at once.
             TTerminationSignals termination;
             // The clock starts just before the signal is raised. The -1 stands for no answer yet,
             // so an answer within the first millisecond, which gives 0, still counts.
             QElapsedTimer sinceSignal;
             qint64 answeredMs = -1;
             bool streamStillRunning = false;
             QObject::connect(&termination, &TTerminationSignals::Received, [&](int) {
                 answeredMs = sinceSignal.elapsed();
                 streamStillRunning = window->State().QuickStrikeEntries().empty();
             });
             // The first report shows that decoding has begun, which places the signal in the
             // middle of the work.
             QTRY_COMPARE_WITH_TIMEOUT(ReportsContaining(row.Reports, "field longer than"), 1,
                                       60000);
             sinceSignal.start();
             ::raise(SIGTERM);
             QTRY_VERIFY(answeredMs >= 0);
             qInfo("SIGTERM answered in %lld ms, %s", answeredMs,
                   streamStillRunning ? "while the stream was still decoded" : "after the stream");
             // The wait above proves that there was an answer, this that it came in time. Whether
             // the stream was still running is printed and not checked, as a fast machine may have
             // finished it.
             QVERIFY2(answeredMs <= StallFaultMs, qPrintable(QString::number(answeredMs)));

             // One entry out of 301 alerts: the refused ones leave no row behind.
             QTRY_COMPARE_WITH_TIMEOUT(window->State().QuickStrikeEntries().size(), 1, 60000);
             QVERIFY2(row.Probe.WorstMs() <= StallFaultMs,
                      qPrintable(QString::number(row.Probe.WorstMs())));
             const TQuickStrikeEntry &entry = window->State().QuickStrikeEntries()[0];
             QCOMPARE(entry.Symbol, std::string("OK"));
             QCOMPARE(entry.Time, std::string(MaxTimeBytes, '9'));
             // Reported once for the whole conversation, not per alert.
             QCOMPARE(ReportsContaining(row.Reports, "field longer than"), 1);
         }},
        {"one missing distance among Bollinger adds",
         [] {
             // The alert without a usable distance comes first, so being last in the list at the
             // end is due to sorting. The other distances run from -18 to 18 and repeat after 37
             // symbols, so many symbols tie and the order needs a second criterion.
             TDownwardStream stream;
             stream.Frame(AlertsId, Alert("w_id=3&action=add&symbol=NAN&dist_from_bb=x"));
             for (int i = 0; i < 500; ++i)
                 stream.Frame(AlertsId, Alert("w_id=3&action=add&symbol=S" + std::to_string(i) +
                                              "&dist_from_bb=" + std::to_string(i % 37 - 18)));
             return std::vector<THostilePeer::TScript>{{stream.Take(), false}};
         },
         [](TRowContext &row) {
             // A reference to the window's live list, so the wait below sees it grow.
             const TBollingerList &list = row.Form.AlertWindows()[2]->State().BollingerEntries();
             QTRY_COMPARE_WITH_TIMEOUT(list.Entries().size(), 501, 30000);
             QVERIFY(InTotalOrder(list));
             QCOMPARE(list.Entries().back().Symbol, std::string("NAN"));
         }},
        {"100,000 distinct Bollinger symbols",
         [] {
             // The distances cover -500 to 499 in scattered order: i=1 gives 7919 % 1000 - 500 =
             // 419, i=2 gives 338. With 9999, LAST belongs at the front however full the list is.
             TDownwardStream stream;
             for (int i = 0; i < 100000; ++i)
                 stream.Frame(AlertsId,
                              Alert("w_id=4&action=add&symbol=S" + std::to_string(i) +
                                    "&dist_from_bb=" + std::to_string((i * 7919) % 1000 - 500)));
             stream.Frame(AlertsId, Alert("w_id=4&action=add&symbol=LAST&dist_from_bb=9999"));
             return std::vector<THostilePeer::TScript>{{stream.Take(), false}};
         },
         [](TRowContext &row) {
             const TBollingerList &list = row.Form.AlertWindows()[3]->State().BollingerEntries();
             QTRY_VERIFY_WITH_TIMEOUT(
                 !list.Entries().empty() && list.Entries().front().Symbol == "LAST", 120000);
             // LAST arrives after all the others, so once it is in front the whole stream has been
             // handled, and the list must be at its limit exactly.
             QCOMPARE(list.Entries().size(), TBollingerList::MaxEntries);
             QVERIFY(InTotalOrder(list));
         }},
        {"15 MiB session id", sessionIdRow(Repeated("S", 15 << 20)), sessionIdCheck},
        {"session id with a control byte", sessionIdRow("bad\x1b[2Jid"), sessionIdCheck},
        {"stream finished, then more bytes",
         [] {
             // The AFTER frame is compressed by a stream of its own and appended raw, since first
             // has already been finished. The second script serves the connection made after the
             // client gives up on the first.
             TDownwardStream first, after, second;
             first.Frame(AlertsId, Alert("w_id=1&symbol=BEFORE"));
             first.Finish();
             after.Frame(AlertsId, Alert("w_id=1&symbol=AFTER"));
             first.Raw(after.Take());
             second.Frame(AlertsId, Alert("w_id=1&symbol=REBUILT"));
             return std::vector<THostilePeer::TScript>{{first.Take(), false},
                                                       {second.Take(), false}};
         },
         [](TRowContext &row) {
             const TAlertWindow *window = row.Form.AlertWindows()[0];
             // Well before the watchdog's 12 s: the end itself ends the conversation.
             QTRY_COMPARE_WITH_TIMEOUT(window->State().QuickStrikeEntries().size(), 2, 8000);
             // The newest entry comes first. With just two entries, AFTER has been ignored and
             // BEFORE has survived the reconnection.
             QCOMPARE(window->State().QuickStrikeEntries()[0].Symbol, std::string("REBUILT"));
             QCOMPARE(window->State().QuickStrikeEntries()[1].Symbol, std::string("BEFORE"));
             QCOMPARE(ReportsContaining(row.Reports, "ended its compressed stream"), 1);
         }},
    };
}

} // namespace

// The whole program in one process against a server that sends what no correct server would.
// Every row must leave the program alive and within its bound; the figures it prints (memory
// growth, the GUI thread's longest stall) are for reading, not asserted.
class tst_HostileServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Hands over only the index of a row, as a row holds functions. The test builds the table
    // again, so HostileRows must give the same rows in the same order at each call.
    void theProgramStaysWithinItsBounds_data()
    {
        QTest::addColumn<int>("row");
        const std::vector<THostileRow> rows = HostileRows();
        for (int i = 0; i < int(rows.size()); ++i)
            QTest::newRow(rows[std::size_t(i)].Name) << i;
    }

    void theProgramStaysWithinItsBounds()
    {
        QFETCH(int, row);
        const THostileRow hostile = HostileRows()[std::size_t(row)];
        ReportCollector reports;
        // The address is known only once the peer listens, and the scripts must be in place before
        // the login below brings the first connection.
        THostilePeer peer;
        QVERIFY(peer.Listen());
        peer.Scripts = hostile.Scripts();

        TMainConnection &connection = TMainConnection::GetInstance();
        connection.SetServerAddress(peer.Address());
        // A settings file per row, so nothing saved by one row is read by the next.
        TMainWindow form(m_dir.filePath(QStringLiteral("settings%1.ini").arg(row)));
        form.show();
        // Measured after the scripts are built and the window is shown, so the growth printed at
        // the end leaves both out.
        const double residentBefore = ResidentMiB();
        StallProbe probe;
        form.UsernameEdit()->setText(QStringLiteral("trader"));
        form.PasswordEdit()->setText(QStringLiteral("pw"));
        QTest::mouseClick(form.LoginButton(), Qt::LeftButton);
        connection.Reset(); // a fresh conversation for every row, whatever the last one left

        TRowContext context{form, peer, reports, probe};
        // A check that fails returns from the check alone, so the figures are still printed and
        // the connection is still reset for the next row.
        hostile.Check(context);
        qInfo("%s: resident growth %.1f MiB, longest GUI stall %lld ms", hostile.Name,
              ResidentMiB() - residentBefore, probe.WorstMs());
        connection.Reset();
    }

    // 64 MiB inflated from about 64 KiB take many turns of the event loop; every frame still
    // arrives once and in order.
    void aBurstIsDeliveredWholeAndInOrderOverManyTurns()
    {
        constexpr int Frames = 64;
        THostilePeer peer;
        QVERIFY(peer.Listen());
        // The frames carry id 1, the one the conversation's single request listens on. The number
        // before the colon gives the order, the padding the bulk.
        TDownwardStream stream;
        const std::string padding(1 << 20, 'x');
        for (int i = 0; i < Frames; ++i)
            stream.Frame(1, std::to_string(i) + ":" + padding);
        peer.Scripts = {{stream.Take(), false}};

        TTalkWithServer conversation;
        conversation.ServerAddress = peer.Address();
        std::vector<int> order;
        int failures = 0;
        conversation.SendRequest(
            MakeMessageToServer("command", "listen_for_alerts"), true,
            [&](bool success, const std::string &body, const TMessageToServer &) {
                if (!success)
                    ++failures;
                else
                    order.push_back(std::stoi(body.substr(0, body.find(':'))));
            });
        conversation.Connect();
        // Waiting for the count is not enough: a frame delivered twice in place of a lost one
        // would reach it too, so the sequence is compared with 0 to 63 afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), std::size_t(Frames), 60000);
        std::vector<int> expected(Frames);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
        QCOMPARE(conversation.State(), TTalkWithServer::TState::Connected);
        QCOMPARE(failures, 0);
    }

    // Bytes that a transport hands over while earlier ones still wait to be decompressed (here
    // from inside a listener, as a nested event loop would) are decoded after them, in order,
    // however many such receives queue up.
    void receivesThatComeDuringABacklogAreDecodedAfterIt()
    {
        constexpr int PieceFrames = 8;
        constexpr int Pieces = 3;
        // Random bytes do not compress, so the first piece is still being decompressed when its
        // first frame is delivered.
        std::mt19937 random(7);
        // A frame has 16 KiB of noise, so a piece of eight frames is a little over 128 KiB. The
        // generator's fixed seed gives the same bytes on every run.
        std::string noise(16 * 1024, '\0');
        // One compressed stream cut in three, after frames 7, 15 and 23. A piece depends on those
        // before it, so decoding them out of order would break the stream.
        TDownwardStream stream;
        std::vector<std::string> pieces;
        for (int frame = 0; frame < PieceFrames * Pieces; ++frame) {
            for (char &c : noise)
                c = char(random());
            stream.Frame(1, std::to_string(frame) + ":" + noise);
            if ((frame + 1) % PieceFrames == 0)
                pieces.push_back(stream.Take());
        }

        THandFedConversation conversation;
        std::vector<int> order;
        conversation.SendRequest(
            MakeMessageToServer("command", "listen_for_alerts"), true,
            [&](bool success, const std::string &body, const TMessageToServer &) {
                // The conversation's end, when the test is over, fails the request.
                if (!success)
                    return;
                // The frame is recorded before the size is used as an index: after frame 0 the
                // size is 1 and pieces[1] arrives, after frame 1 it is 2 and pieces[2] arrives,
                // and from then on nothing more is added.
                order.push_back(std::stoi(body.substr(0, body.find(':'))));
                // The second piece comes behind the first's backlog, the third behind both.
                if (order.size() <= std::size_t(Pieces - 1))
                    conversation.Transport->Arrive(pieces[order.size()]);
            });
        // Connect creates the transport, which is why it is checked here and not earlier; it has
        // to report the connection before it hands over bytes.
        conversation.Connect();
        QVERIFY(conversation.Transport);
        conversation.Transport->ReportConnected();
        conversation.Transport->Arrive(pieces[0]);
        QTRY_COMPARE(order.size(), std::size_t(PieceFrames * Pieces));
        std::vector<int> expected(order.size());
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(order, expected);
        QCOMPARE(conversation.State(), TTalkWithServer::TState::Connected);
    }

    void aStandardExceptionFromACallbackLosesNoFrame()
    {
        // Collects the report that the thrown exception is expected to cause; made before the
        // conversation so that it is there when the callback throws.
        ReportCollector reports;
        THostilePeer peer;
        QVERIFY(peer.Listen());
        TDownwardStream stream;
        for (const char *body : {"one", "raise", "two", "three"})
            stream.Frame(1, body);
        peer.Scripts = {{stream.Take(), false}};

        TTalkWithServer conversation;
        conversation.ServerAddress = peer.Address();
        std::vector<std::string> heard;
        conversation.SendRequest(
            MakeMessageToServer("command", "listen_for_alerts"), true,
            [&](bool success, const std::string &body, const TMessageToServer &) {
                // The conversation's end fails the request, and by then heard is already
                // destroyed, as it was declared later. Returning here keeps the callback away from
                // it.
                if (!success)
                    return;
                // Recorded before the throw, so all four bodies are expected, "raise" among them.
                heard.push_back(body);
                if (body == "raise")
                    throw std::runtime_error("not a number");
            });
        conversation.Connect();
        QTRY_COMPARE(heard.size(), std::size_t(4));
        QCOMPARE(heard.back(), std::string("three"));
        // The exception must cost neither the frames behind it nor the connection itself.
        QCOMPARE(conversation.State(), TTalkWithServer::TState::Connected);
        QCOMPARE(ReportsContaining(reports, "Class=std::runtime_error, Message=not a number"), 1);
    }

    void anIpv6AddressConnectsOverIpv6()
    {
        THostilePeer peer;
        // A host without IPv6 loopback skips the test instead of failing it.
        if (!peer.Listen(true))
            QSKIP("no IPv6 loopback here");
        TDownwardStream stream;
        stream.Frame(1, "hello");
        peer.Scripts = {{stream.Take(), false}};
        TTalkWithServer conversation;
        conversation.ServerAddress = peer.Address();
        std::string heard;
        conversation.SendRequest(
            MakeMessageToServer("command", "ping"), false,
            [&](bool, const std::string &body, const TMessageToServer &) { heard = body; });
        conversation.Connect();
        QTRY_COMPARE(heard, std::string("hello"));
        // A single connection shows that the first attempt with the address worked.
        QCOMPARE(peer.Connections(), 1);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included below for its
// meta-object to be compiled.
QTEST_MAIN(tst_HostileServer)
#include "tst_HostileServer.moc"
