/*
 * Runs a THttpTunnel against an HTTP responder in the same process: one GET whose answer stays
 * open brings data in, and numbered POSTs, one at a time, carry data out. TunnelFixture plays the
 * server, keeps the request indexes in Get and Posts, and has Log gather the tunnel's events. A
 * usual test creates the tunnel, waits for the GET, streams the opening lines, sends, and watches
 * Sequence rise as POSTs are accepted. Tunnel and responder share the test's event loop, so a test
 * has to wait before it can see a result.
 */
#include "HttpResponder.h"
#include "LoopbackHostLookup.h"
#include "TestSupport.h"
#include "TransportEventLog.h"
#include "shared/Exception.h"
#include "shared/transport/Http10Exchange.h"
#include "shared/transport/HttpTunnel.h"
#include "shared/transport/P64.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;
using TClock = THttpTunnel::TClock;

// The query has to reach the POST's request target unchanged; the test that splits the opening
// lines compares the target with this whole string.
const QString PostPath = "/tunnel/post?session=7";

// The body a POST is expected to have: chunk "x" under number 0 gives "sequence=0&body=" and then
// the P64 text of "x". The encoder is the shared one, so these tests check the numbering and the
// cutting into chunks, not the encoding.
std::string PostBody(int sequence, std::string_view chunk)
{
    return "sequence=" + std::to_string(sequence) + "&body=" + P64Encode(chunk);
}

// A text shorter than the prefix compares as different and gives false; position 0 is valid even
// in an empty string, so compare does not throw.
bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The alert server's side of a tunnel: its GET is answered with an endless stream whose opening
// lines name the POST URL; POSTs are answered by OnPost, or at once with 200.
struct TunnelFixture
{
    using TConfigure = std::function<void(TConnectionSettings &)>;

    explicit TunnelFixture(const QHostAddress &listening = QHostAddress(QHostAddress::LocalHost))
        : Responder(listening)
    {
        // The handler captures this, so a fixture has to stay where it was built. Tests that need
        // another answer to the GET replace the handler before Create, and then Get and Posts are
        // no longer filled in.
        Responder.OnRequest = [this](int index) {
            if (Responder.Requests[index].Method == "GET") {
                Get = index;
                Responder.BeginStream(index, GetHeaders);
                return;
            }
            // Recorded before OnPost runs, so a handler can take Posts.size() - 1 as the number of
            // the POST it is answering.
            Posts.push_back(index);
            if (OnPost)
                OnPost(index);
            else
                Responder.Respond(index, 200, "OK");
        };
    }

    // The address in the second line holds the port the responder was given, so the length of
    // these lines can differ from one fixture to the next.
    QByteArray OpeningLines() const
    {
        return "PRAVEL TUNNEL 1\r\n" + Responder.Url(PostPath).toEncoded() + "\r\n";
    }

    // Creates the tunnel for the responder's GET URL and returns what Connect returns.
    bool Create(const TConfigure &configure = {}, THttpTunnel::TNow now = &TClock::now)
    {
        TConnectionSettings settings;
        settings.HttpTunnelUrl = Responder.Url("/tunnel").toString().toStdString();
        // Unset, the timeout would abort every POST still out at the next tick.
        settings.SendTimeout = std::chrono::seconds(60);
        // Runs after the defaults are set, so a test can override the URL and the timeout as well
        // as add proxy settings.
        if (configure)
            configure(settings);
        Tunnel = std::make_unique<THttpTunnel>(std::move(settings), std::move(now));
        // Has to come before Connect, which on a bad setting reports the closure before it
        // returns.
        Log.Attach(*Tunnel);
        return Tunnel->Connect();
    }

    // Create, then wait for the GET.
    bool Start(const TConfigure &configure = {}, THttpTunnel::TNow now = &TClock::now)
    {
        // A failed Connect ends the wait before it starts. Get is -1 until the GET arrives, and
        // index 0 already counts as arrived.
        return Create(configure, std::move(now)) && QTest::qWaitFor([this] { return Get >= 0; });
    }

    // Start, then the opening lines, until the tunnel reports itself connected.
    bool Open(const TConfigure &configure = {}, THttpTunnel::TNow now = &TClock::now)
    {
        if (!Start(configure, std::move(now)))
            return false;
        Responder.StreamPiece(Get, OpeningLines());
        return QTest::qWaitFor([this] { return Log.Count("connected") == 1; });
    }

    // Here n counts POSTs alone; Posts turns it into an index into Requests, where the GET has a
    // place too. The lookup is unchecked, so a test first makes sure that enough POSTs have
    // arrived.
    const HttpResponder::Request &Post(std::size_t n) const { return Responder.Requests[Posts[n]]; }
    std::string PostBodyAt(std::size_t n) const { return Post(n).Body.toStdString(); }

    HttpResponder Responder;
    TransportEventLog Log;
    // Declared after Responder and Log, so it is destroyed before them and whatever it reports on
    // its way out still finds the log alive.
    std::unique_ptr<THttpTunnel> Tunnel;
    int Get = -1;
    // Indexes into Responder.Requests in order of arrival, retries included, so one chunk can
    // stand behind several entries.
    std::vector<int> Posts;
    std::function<void(int index)> OnPost;
    // Extra header lines in the answer to the GET.
    QByteArray GetHeaders;
};

// A response head whose header block (status line and fields, without the blank line) is
// exactly size bytes.
QByteArray HeadOfSize(qsizetype size)
{
    // These are 27 bytes. For a size of 100 the filler is 72 bytes long, which makes 99, and the
    // carriage return after it is the hundredth; the count stops before the line feed. A size
    // below 28 leaves no room for the filler.
    const QByteArray start = "HTTP/1.0 200 OK\r\nX-Filler: ";
    return start + QByteArray(size - start.size() - 1, 'f') + "\r\n\r\n";
}

// Answers that are not HTTP, with what the tunnel says about them.
void AddMalformedAnswers()
{
    // The callers must first add a QByteArray column and a std::string column, in that order,
    // because QTest checks the types streamed into a row. The cap is spelled out in this text
    // while the rows use MaxHeaderBlock, so the two have to be kept equal.
    const std::string overCap = "response head longer than 16384 bytes";
    const std::string status = "malformed status line";
    const std::string field = "malformed header field";
    const std::string length = "malformed Content-Length";
    QTest::newRow("head one byte over the cap")
        << HeadOfSize(THttp10Exchange::MaxHeaderBlock + 1) << overCap;
    // No blank line follows, so the refusal has to come from counting bytes and cannot wait for
    // the end of the head.
    QTest::newRow("head over the cap that never ends")
        << "HTTP/1.0 200 OK\r\nX-Filler: " + QByteArray(3 * THttp10Exchange::MaxHeaderBlock, 'f')
        << overCap;
    QTest::newRow("not HTTP") << QByteArray("ICY 200 OK\r\n\r\n") << status;
    QTest::newRow("status of four digits") << QByteArray("HTTP/1.0 2000 OK\r\n\r\n") << status;
    // The status holds two capital letters O where zeros would stand.
    QTest::newRow("status with letters") << QByteArray("HTTP/1.0 2OO OK\r\n\r\n") << status;
    QTest::newRow("version 2") << QByteArray("HTTP/2.0 200 OK\r\n\r\n") << status;
    QTest::newRow("no space before the reason") << QByteArray("HTTP/1.0 200OK\r\n\r\n") << status;
    QTest::newRow("escape in the reason") << QByteArray("HTTP/1.0 200 O\x1bK\r\n\r\n") << status;
    QTest::newRow("body without a head") << QByteArray("hello\r\n\r\n") << status;
    QTest::newRow("field without a colon")
        << QByteArray("HTTP/1.0 200 OK\r\nbroken\r\n\r\n") << field;
    QTest::newRow("field name with a space")
        << QByteArray("HTTP/1.0 200 OK\r\nBad Name: x\r\n\r\n") << field;
    // The zero byte is appended on its own, since a QByteArray made from a plain literal would end
    // at it and lose the rest of the head.
    QTest::newRow("NUL in a field value")
        << QByteArray("HTTP/1.0 200 OK\r\nServer: a") + '\0' + "b\r\n\r\n"
        << field;
    QTest::newRow("Content-Length not a number")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\n") << length;
    QTest::newRow("negative Content-Length")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n") << length;
    // Twenty nines exceed the largest unsigned 64-bit number, 18446744073709551615, so a parser
    // that let the value wrap around would accept a wrong length.
    QTest::newRow("Content-Length beyond 64 bits")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n") << length;
    // The body fits the first length, yet the answer is refused: with two lengths that disagree,
    // neither can say where the body ends.
    QTest::newRow("two different Content-Lengths")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nOK")
        << length;
    // Read as the stream, the chunk-size lines would be tunnel data.
    const std::string framing = "Transfer-Encoding in an answer to an HTTP/1.0 request";
    QTest::newRow("chunked body")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nOK\r\n\r\n")
        << framing;
    QTest::newRow("any transfer coding, even identity, in lower case")
        << QByteArray("HTTP/1.1 200 OK\r\ntransfer-encoding: identity\r\n\r\n") << framing;
    QTest::newRow("transfer coding beside a Content-Length")
        << QByteArray(
               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\nOK")
        << framing;
    // A complete 200 follows the interim answer, so this row fails if the tunnel skips the first
    // head and goes on to the second.
    QTest::newRow("interim 100 Continue")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n")
        << std::string("interim answer to an HTTP/1.0 request");
}

// Settings with the URL alone. Unlike TunnelFixture::Create this leaves SendTimeout at its
// default, which is enough for tests whose tunnel gets no further than the answer to its GET.
TConnectionSettings TunnelTo(std::string url)
{
    TConnectionSettings settings;
    settings.HttpTunnelUrl = std::move(url);
    return settings;
}

} // namespace

// Lets a TSocksLevel be a column of test data. The macro specializes a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(TSocksLevel)

class tst_HttpTunnel : public QObject
{
    Q_OBJECT

    // No name a tunnel is given is ever asked beyond the machine.
    LoopbackHostLookup m_lookup;

private:
    // 13,000 bytes handed over in one turn leave as three POSTs, in order, one at a time.
    static void VerifyThirteenThousandBytes(TunnelFixture &f)
    {
        // Sent as 5000 and 8000 bytes but expected as 6000, 6000 and 1000: the chunks ignore where
        // one Send ended and the next began. A failed comparison returns from this function alone,
        // so the calling test still runs its remaining lines.
        const std::string data = BytePattern(13000);
        f.Tunnel->Send(data.substr(0, 5000));
        f.Tunnel->Send(data.substr(5000));
        // Sequence rises when a POST is accepted, not when it is sent, so 3 means that the third
        // answer has been read too.
        QTRY_COMPARE(f.Tunnel->Sequence(), 3);
        // No fourth POST is to follow: only time can show that none did.
        QTest::qWait(50);
        QCOMPARE(f.Posts.size(), std::size_t(3));
        QCOMPARE(f.PostBodyAt(0), PostBody(0, std::string_view(data).substr(0, 6000)));
        QCOMPARE(f.PostBodyAt(1), PostBody(1, std::string_view(data).substr(6000, 6000)));
        QCOMPARE(f.PostBodyAt(2), PostBody(2, std::string_view(data).substr(12000)));
        for (std::size_t n = 0; n < 3; ++n) {
            QCOMPARE(f.Post(n).Method, QByteArray("POST"));
            QCOMPARE(f.Post(n).Header("Content-Type"),
                     QByteArray("application/x-www-form-urlencoded"));
            // A proxy must not be invited to compress, and hold back, what is already compressed.
            QCOMPARE(f.Post(n).Header("Accept-Encoding"), QByteArray("identity"));
            QVERIFY(f.Post(n).Header("Cookie").isEmpty());
        }
        QCOMPARE(f.Responder.Requests[f.Get].Header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(f.Responder.MostUnanswered(), 1);
        // The port has to appear in Host because it is not the default port of HTTP.
        const QByteArray host = "127.0.0.1:" + QByteArray::number(f.Responder.Port());
        for (const HttpResponder::Request &request : f.Responder.Requests) {
            QCOMPARE(request.Version, QByteArray("HTTP/1.0"));
            QCOMPARE(request.Header("Connection"), QByteArray("close"));
            QCOMPARE(request.Header("Host"), host);
            QVERIFY(request.Header("Proxy-Authorization").isEmpty());
        }
        QCOMPARE(f.Responder.Requests[f.Get].Target, QByteArray("/tunnel"));
        // No connection carries a second request, even though the responder would keep it.
        QCOMPARE(f.Responder.Connections(), int(f.Responder.Requests.size()));
    }

private slots:
    // QTest calls this before each test function and each data row. The lookup belongs to the
    // class, so without the clearing a test that compares Asked would also see names from earlier
    // ones.
    void init() { m_lookup.Asked.clear(); }

    // Asking for this event type by name carries the pending deletions out now, before the next
    // test starts.
    void cleanup()
    {
        // Exchanges handed to the event loop by a tunnel freed inside their callbacks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void openingLinesSplitAtEveryBytePosition()
    {
        const QByteArray stream = "AB";
        // The loop has no end condition of its own because the length is known only once a
        // responder has its port. Both pieces are non-empty in a full round: cut runs from 1 to
        // one less than the length, and the round that reaches the length leaves at once.
        for (qsizetype cut = 1;; ++cut) {
            TunnelFixture f;
            QVERIFY(f.Start());
            const QByteArray pieces = f.OpeningLines() + stream;
            if (cut >= pieces.size())
                break;
            // A failing check returns from the middle of the round, so the cut is printed by a
            // guard that runs on the way out. Without it the failure would not tell which position
            // broke.
            const auto where = qScopeGuard([&] {
                if (QTest::currentTestFailed())
                    qWarning("pieces cut after byte %lld of %lld", qlonglong(cut),
                             qlonglong(pieces.size()));
            });
            const qsizetype openingSize = f.OpeningLines().size();

            // qWaitFor polls finer than QTRY, which keeps the many rounds short.
            f.Responder.StreamPiece(f.Get, pieces.left(cut));
            // With cut equal to openingSize the first piece holds just the opening lines and must
            // already connect. One byte further it also holds the "A" of the stream, which is the
            // last cut tried.
            if (cut < openingSize) {
                // Half the opening lines are to do nothing: only time can show they did not.
                QTest::qWait(20);
                QVERIFY(f.Log.Events.empty());
            } else {
                QVERIFY(QTest::qWaitFor([&] { return f.Log.Count("connected") == 1; }));
            }
            f.Responder.StreamPiece(f.Get, pieces.mid(cut));
            QVERIFY(QTest::qWaitFor([&] { return f.Log.Received == "AB"; }));
            QCOMPARE(f.Log.Count("connected"), 1);
            // Data that came in the same piece as the opening lines must not be reported ahead of
            // the connection.
            QCOMPARE(f.Log.Events.front(), std::string("connected"));

            f.Tunnel->Send("x");
            QVERIFY(QTest::qWaitFor([&] { return f.Posts.size() == 1; }));
            // Shows that a URL cut in two was joined again without losing or doubling a byte.
            QCOMPARE(f.Post(0).Target, PostPath.toLatin1());
            QCOMPARE(f.PostBodyAt(0), PostBody(0, "x"));
        }
    }

    void streamBytesInThePieceOfTheOpeningLinesFollowAtOnce()
    {
        TunnelFixture f;
        QVERIFY(f.Start());
        // The length is given because of the zero byte inside: 5 bytes, the zero, and 5 more make
        // 11.
        f.Responder.StreamPiece(f.Get, f.OpeningLines() + QByteArray("first\0bytes", 11));
        // Comparing the whole list pins the order, and also that the rest of the piece is reported
        // as one event.
        QTRY_COMPARE(f.Log.Events, (std::vector<std::string>{"connected", "data"}));
        QCOMPARE(f.Log.Received, std::string("first\0bytes", 11));
        f.Responder.StreamPiece(f.Get, "more");
        QTRY_COMPARE(f.Log.Received, std::string("first\0bytesmore", 15));
    }

    void thirteenThousandBytesGoOutAsThreeOrderedPosts()
    {
        TunnelFixture f;
        // A late answer leaves room for a second POST to overtake, were one sent too early.
        f.OnPost = [&](int index) {
            // The responder is the timer's context, so the answer is dropped if the fixture goes
            // first. The index is copied because the handler has returned by the time the timer
            // fires.
            QTimer::singleShot(20, &f.Responder,
                               [&, index] { f.Responder.Respond(index, 200, "OK"); });
        };
        QVERIFY(f.Open());
        VerifyThirteenThousandBytes(f);
        QCOMPARE(f.Tunnel->FailureCount(), 0);
    }

    void failedPostIsRetriedWithTheSameNumberAndBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        QTest::addColumn<std::string>("debugText");
        // True where the words after the status are left open and just the start of the text is
        // compared.
        QTest::addColumn<bool>("textIsPrefix");

        QTest::newRow("status 500") << 500 << QByteArray("Internal Server Error")
                                    << std::string("Error sending data to server:  500, Internal "
                                                   "Server Error, state: 0")
                                    << false;
        QTest::newRow("status 404") << 404 << QByteArray("Not Found")
                                    << std::string("Error sending data to server:  404, Not "
                                                   "Found, state: 0")
                                    << false;
        // An answer to a POST delivers its chunk with status 200; a redirect counts as a failure
        // like the rows above and the chunk is sent again.
        QTest::newRow("redirect, which is not followed")
            << 302 << QByteArray("Found")
            << std::string("Error sending data to server:  302, Found, state: 0") << false;
        // Status 0 tells the handler below to drop the connection, and it is also the number the
        // tunnel reports when it got no status.
        QTest::newRow("connection closed without an answer")
            << 0 << QByteArray() << std::string("Error sending data to server:  0, ") << true;
    }

    void failedPostIsRetriedWithTheSameNumberAndBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        QFETCH(std::string, debugText);
        QFETCH(bool, textIsPrefix);
        TunnelFixture f;
        f.OnPost = [&](int index) {
            // Goes by the tunnel's report and not by the number of POSTs: attempts fail until the
            // first failure is reported, and from then on they are accepted.
            if (!f.Log.DebugTexts.empty())
                f.Responder.Respond(index, 200, "OK");
            else if (status == 0)
                f.Responder.Drop(index);
            else
                f.Responder.Respond(index, status, reason);
        };
        QVERIFY(f.Open());

        f.Tunnel->Send("first");
        QTRY_COMPARE(f.Tunnel->Sequence(), 1);
        QCOMPARE(f.Log.DebugTexts.size(), std::size_t(1));
        if (textIsPrefix)
            QVERIFY2(StartsWith(f.Log.DebugTexts[0], debugText), f.Log.DebugTexts[0].c_str());
        else
            QCOMPARE(f.Log.DebugTexts[0], debugText);
        QVERIFY(f.Posts.size() >= 2);
        for (std::size_t n = 0; n < f.Posts.size(); ++n)
            QCOMPARE(f.PostBodyAt(n), PostBody(0, "first"));
        // The failure raised the count to 1 and the accepted retry took it back to 0.
        QCOMPARE(f.Tunnel->FailureCount(), 0);

        const std::size_t before = f.Posts.size();
        f.Tunnel->Send("second");
        QTRY_COMPARE(f.Tunnel->Sequence(), 2);
        // One more POST, carrying number 1: the number moves on with each delivered chunk, not
        // with each attempt, so the server can recognise a repeated chunk by its number.
        QCOMPARE(f.Posts.size(), before + 1);
        QCOMPARE(f.PostBodyAt(before), PostBody(1, "second"));
        QCOMPARE(f.Log.Count("closed"), 0);
    }

    void failuresCloseOnlyWhenTheyOutnumberSuccessesByFour_data()
    {
        QTest::addColumn<QByteArray>("answers"); // F: status 500, S: status 200
        QTest::addColumn<bool>("closes");

        QTest::newRow("four failures in a row close") << QByteArray("FFFF") << true;
        QTest::newRow("three failures in a row are retried") << QByteArray("FFFS") << false;
        QTest::newRow("alternating failures never close") << QByteArray("FSFSFSFSFSFS") << false;
        // The count goes 1, 2, 3, then back to 2 with the success, then 3 and 4, and at 4 the
        // tunnel closes. Had the success cleared the count, it would end at 2 and the tunnel would
        // stay open.
        QTest::newRow("a success takes back only one failure") << QByteArray("FFFSFF") << true;
        // The count stays at 0 through the successes instead of going below, so four failures are
        // still enough.
        QTest::newRow("successes build no credit") << QByteArray("SSSSFFFF") << true;
    }

    void failuresCloseOnlyWhenTheyOutnumberSuccessesByFour()
    {
        QFETCH(QByteArray, answers);
        QFETCH(bool, closes);
        TunnelFixture f;
        // A POST beyond the listed answers gets none, which holds the tunnel still while the
        // counts are compared.
        f.OnPost = [&](int) {
            const std::size_t n = f.Posts.size() - 1;
            if (n < std::size_t(answers.size()))
                f.Responder.Respond(f.Posts[n], answers[n] == 'S' ? 200 : 500,
                                    answers[n] == 'S' ? "OK" : "Internal Server Error");
        };
        QVERIFY(f.Open());
        // One chunk more than there are successes, so data is left to send after the last answer.
        // FFFS needs two chunks: the first goes out four times, and the second makes the fifth
        // POST, which stays unanswered.
        const std::string data = BytePattern((answers.count('S') + 1) * THttpTunnel::MaxChunk);
        f.Tunnel->Send(data);

        if (closes) {
            QTRY_COMPARE(f.Log.Count("closed"), 1);
            // No POST is to follow the closure: only time can show that none did.
            QTest::qWait(50);
            QCOMPARE(f.Posts.size(), std::size_t(answers.size()));
            // The failure that closes the tunnel is reported with ERROR in capitals; the ones that
            // lead to a retry begin with Error.
            QCOMPARE(f.Log.DebugTexts.back(), std::string("ERROR sending data to server:  500, "
                                                          "Internal Server Error, state: 0"));
            QCOMPARE(f.Tunnel->SendState(), THttpTunnel::TSendState::Stopped);
        } else {
            // After the last answer the next chunk goes out and stays unanswered.
            QTRY_COMPARE(f.Posts.size(), std::size_t(answers.size() + 1));
            QCOMPARE(f.Log.Count("closed"), 0);
        }
        // One text for each failure, the closing one included, and none for a success.
        QCOMPARE(f.Log.DebugTexts.size(), std::size_t(answers.count('F')));

        int sequence = 0;
        int failures = 0;
        for (qsizetype n = 0; n < answers.size(); ++n) {
            // Replays the answers to work out what each POST should have held. The offset follows
            // the number of successes so far, so after a failure the same slice is expected again:
            // in FFFSFF the first four POSTs hold chunk 0 and the last two chunk 1.
            const std::size_t offset = std::size_t(sequence) * THttpTunnel::MaxChunk;
            QCOMPARE(f.PostBodyAt(n), PostBody(sequence, std::string_view(data).substr(
                                                             offset, THttpTunnel::MaxChunk)));
            if (answers[n] == 'S') {
                ++sequence;
                failures = std::max(0, failures - 1);
            } else {
                ++failures;
            }
        }
        QCOMPARE(f.Tunnel->Sequence(), sequence);
        QCOMPARE(f.Tunnel->FailureCount(), failures);
    }

    void postOutlivingSendTimeoutIsAbortedAndRetried()
    {
        // The tunnel reads this variable as its clock, so for the timeout no time passes until the
        // test moves it, however slow the machine is.
        TClock::time_point now = TClock::now();
        TunnelFixture f;
        f.OnPost = [&](int index) {
            // The first POST is left hanging so that the timeout alone can end it; its retry is
            // accepted.
            if (f.Posts.size() > 1)
                f.Responder.Respond(index, 200, "OK");
        };
        int clockReads = 0;
        QVERIFY(f.Open([](TConnectionSettings &settings) { settings.SendTimeout = 50ms; },
                       [&] {
                           ++clockReads;
                           return now;
                       }));

        f.Tunnel->Send("slow");
        QTRY_COMPARE(f.Posts.size(), std::size_t(1));
        // Ticks come and go, but on the tunnel's clock the deadline has not passed.
        const int readsBefore = clockReads;
        // A read of the clock shows that the tunnel has looked at its deadline. Three more of them
        // without a second POST prove that it looked and left the POST alone, which a plain wait
        // could not.
        QTRY_VERIFY(clockReads >= readsBefore + 3);
        QCOMPARE(f.Posts.size(), std::size_t(1));
        QVERIFY(f.Log.DebugTexts.empty());
        QCOMPARE(f.Tunnel->SendState(), THttpTunnel::TSendState::Posting);

        // One millisecond past the timeout of 50, so the deadline has passed whether or not the
        // exact moment counts as late.
        now += std::chrono::milliseconds(51);
        QTRY_COMPARE(f.Tunnel->Sequence(), 1);
        QCOMPARE(f.Posts.size(), std::size_t(2));
        QCOMPARE(f.PostBodyAt(0), PostBody(0, "slow"));
        QCOMPARE(f.PostBodyAt(1), PostBody(0, "slow"));
        QCOMPARE(f.Log.DebugTexts.size(), std::size_t(1));
        QVERIFY2(StartsWith(f.Log.DebugTexts[0], "Error sending data to server:  0, "),
                 f.Log.DebugTexts[0].c_str());
        // The abort counted as a failure like a bad status, and the accepted retry took it back.
        QCOMPARE(f.Tunnel->FailureCount(), 0);
        QCOMPARE(f.Log.Count("closed"), 0);
    }

    void sendTimeoutZeroAbortsAtTheNextTick()
    {
        TunnelFixture f;
        f.OnPost = [](int) {};
        QVERIFY(f.Open([](TConnectionSettings &settings) { settings.SendTimeout = 0ms; }));
        f.Tunnel->Send("never answered");
        QTRY_COMPARE(f.Log.Count("closed"), 1);
        // With nothing answered, each timeout adds one failure, and the fourth closes the tunnel.
        QCOMPARE(f.Log.DebugTexts.size(), std::size_t(4));
        QVERIFY2(StartsWith(f.Log.DebugTexts.back(), "ERROR sending data to server:  0, "),
                 f.Log.DebugTexts.back().c_str());
        // An upper bound, because a POST may be aborted before its request has reached the
        // responder.
        QVERIFY(f.Posts.size() <= 4);
        for (std::size_t n = 0; n < f.Posts.size(); ++n)
            QCOMPARE(f.PostBodyAt(n), PostBody(0, "never answered"));
    }

    void endOfTheGetClosesTheTunnel_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("connects");
        QTest::newRow("after the opening lines") << QByteArray() << true;
        // The first of the two lines is complete but no POST URL has come, so the tunnel has to
        // close without having reported a connection.
        QTest::newRow("before the opening lines are complete") << QByteArray("PRAVEL\r\n") << false;
    }

    void endOfTheGetClosesTheTunnel()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, connects);
        TunnelFixture f;
        QVERIFY(f.Start());
        f.Responder.StreamPiece(f.Get, connects ? f.OpeningLines() : before);
        if (connects)
            QTRY_COMPARE(f.Log.Count("connected"), 1);
        f.Responder.EndStream(f.Get);
        QTRY_COMPARE(f.Log.Count("closed"), 1);
        QCOMPARE(f.Log.Count("connected"), connects ? 1 : 0);
        // The end of the GET is an ordinary end of the session, so no error text goes with it.
        QCOMPARE(f.Log.ErrorTextsAtClose, std::vector<std::string>{""});
        QCOMPARE(f.Tunnel->State(), THttpTunnel::TState::Closed);
    }

    void cookiesSetByTheServerAreNeverSentBack()
    {
        TunnelFixture f;
        // Put into the head of the answer as it stands, so the line has to bring its own line end.
        f.GetHeaders = "Set-Cookie: route=get; Path=/\r\n";
        f.OnPost = [&](int index) {
            // The GET and each POST set a different cookie, so a jar kept by either side of the
            // tunnel would show in a later request.
            f.Responder.RespondRaw(
                index, "HTTP/1.0 200 OK\r\nSet-Cookie: session=" + QByteArray::number(index) +
                           "; Path=/\r\nContent-Length: 2\r\n\r\nOK");
        };
        QVERIFY(f.Open());
        f.Tunnel->Send("one");
        QTRY_COMPARE(f.Tunnel->Sequence(), 1);
        // Sent after the first POST was accepted, so its answer, cookie included, has been read
        // before this request is made.
        f.Tunnel->Send("two");
        QTRY_COMPARE(f.Tunnel->Sequence(), 2);
        QCOMPARE(f.Posts.size(), std::size_t(2));
        for (const HttpResponder::Request &request : f.Responder.Requests) {
            QVERIFY(request.Header("Cookie").isEmpty());
            QVERIFY(request.Header("Cookie2").isEmpty());
        }
    }

    void answersToAPost_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::string>("error"); // empty: a delivered chunk

        QTest::newRow("HTTP/1.1 answer with a length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK") << std::string();
        // With no Content-Length the close marks the end of the body and must not be taken for a
        // lost connection.
        QTest::newRow("answer ended by the close")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nOK") << std::string();
        QTest::newRow("bare line feeds")
            << QByteArray("HTTP/1.0 200 OK\nServer: x\n\nOK") << std::string();
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.0 200\r\n\r\n") << std::string();
        QTest::newRow("folded header field")
            << QByteArray("HTTP/1.0 200 OK\r\nX-Note: a\r\n b\r\n\r\n") << std::string();
        QTest::newRow("head exactly at the cap")
            << HeadOfSize(THttp10Exchange::MaxHeaderBlock) << std::string();
        AddMalformedAnswers();
        // This row and the next stay out of the shared list because the GET's test adds the
        // opening lines to the answer. There the head would simply go on, and bytes after a head
        // are the stream itself.
        QTest::newRow("closed before the head ended")
            << QByteArray("HTTP/1.0 200 OK\r\n")
            << std::string("connection closed without an answer");
        QTest::newRow("body shorter than its Content-Length")
            << QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nOK")
            << std::string("connection closed inside the answer");
    }

    void answersToAPost()
    {
        QFETCH(QByteArray, answer);
        QFETCH(std::string, error);
        TunnelFixture f;
        f.OnPost = [&](int index) {
            // The answer under test goes to the first POST alone; a retry is accepted, so Sequence
            // reaches 1 in the good and in the bad rows.
            if (f.Posts.size() == 1)
                f.Responder.RespondRaw(index, answer);
            else
                f.Responder.Respond(index, 200, "OK");
        };
        QVERIFY(f.Open());
        f.Tunnel->Send("chunk");
        QTRY_COMPARE(f.Tunnel->Sequence(), 1);
        // The delivered chunk is to be neither posted again nor reported: only time can show it.
        QTest::qWait(20);
        if (error.empty()) {
            QCOMPARE(f.Posts.size(), std::size_t(1));
            QCOMPARE(f.Log.DebugTexts, std::vector<std::string>());
        } else {
            QCOMPARE(f.Posts.size(), std::size_t(2));
            QCOMPARE(f.PostBodyAt(1), PostBody(0, "chunk"));
            // The status is given as 0 even where the refused answer said 200, since an answer
            // that cannot be read counts as none.
            QCOMPARE(f.Log.DebugTexts,
                     std::vector<std::string>{"Error sending data to server:  0, " + error +
                                              ", state: 0"});
        }
        QCOMPARE(f.Log.Count("closed"), 0);
    }

    void malformedAnswerToTheGetClosesWithoutConnecting_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::string>("error");
        AddMalformedAnswers();
    }

    void malformedAnswerToTheGetClosesWithoutConnecting()
    {
        QFETCH(QByteArray, answer);
        QFETCH(std::string, error);
        TunnelFixture f;
        // Replaces the fixture's handler, so Get stays at -1 and the test calls Create, not Start,
        // which would wait for Get in vain. The opening lines and data that follow the bad head
        // would connect a tunnel that read past it.
        f.Responder.OnRequest = [&](int index) {
            f.Responder.RespondRaw(index, answer + f.OpeningLines() + "stream");
        };
        QVERIFY(f.Create());
        QTRY_COMPARE(f.Log.Count("closed"), 1);
        QCOMPARE(f.Log.Events, std::vector<std::string>{"closed"});
        const std::string reason = "Tunnel answer not understood: " + error;
        QCOMPARE(f.Log.DebugTexts, std::vector<std::string>{reason});
        // The reason reaches both the debug text and the error text, and it must already be set
        // when the closure is reported.
        QCOMPARE(f.Log.ErrorTextsAtClose, std::vector<std::string>{reason});
        QCOMPARE(f.Log.FailuresAtClose,
                 std::vector<TConnectionFailure>{TConnectionFailure::TunnelRefused});
    }

    void httpProxyGetsTheAbsoluteUriAndCredentialsOnlyWithAUserName_data()
    {
        QTest::addColumn<std::string>("user");
        QTest::addColumn<std::string>("password");
        QTest::addColumn<QByteArray>("authorization");
        // A password alone must not produce credentials; the header depends on the user name.
        QTest::newRow("no user name, though a password")
            << std::string() << std::string("s3cret") << QByteArray();
        QTest::newRow("user name and password")
            << std::string("trader") << std::string("s3cret")
            << QByteArray("Basic " + QByteArray("trader:s3cret").toBase64());
        // The colon stays even when the password is empty, as Basic credentials are the name, a
        // colon and the password in Base64.
        QTest::newRow("user name without a password")
            << std::string("trader") << std::string()
            << QByteArray("Basic " + QByteArray("trader:").toBase64());
    }

    void httpProxyGetsTheAbsoluteUriAndCredentialsOnlyWithAUserName()
    {
        QFETCH(std::string, user);
        QFETCH(std::string, password);
        QFETCH(QByteArray, authorization);
        TunnelFixture f;
        // The responder stands in for the proxy; the names behind it never resolve.
        QVERIFY(f.Start([&](TConnectionSettings &settings) {
            // Replaces the URL that Create had set. The connection still reaches the responder
            // because it goes to the proxy address below.
            settings.HttpTunnelUrl = "http://tunnel.invalid:8080/tunnel?user=1";
            settings.Proxy = "127.0.0.1";
            settings.ProxyPort = f.Responder.Port();
            settings.ProxyUsername = user;
            settings.ProxyPassword = password;
        }));
        f.Responder.StreamPiece(f.Get, "PRAVEL TUNNEL 1\r\nhttp://post.invalid/post/abc\r\n");
        QTRY_COMPARE(f.Log.Count("connected"), 1);
        f.Tunnel->Send("x");
        QTRY_COMPARE(f.Tunnel->Sequence(), 1);

        const HttpResponder::Request &get = f.Responder.Requests[f.Get];
        QCOMPARE(get.Target, QByteArray("http://tunnel.invalid:8080/tunnel?user=1"));
        // The port is named here because 8080 is not the default; the POST URL has none, and its
        // Host below has none either.
        QCOMPARE(get.Header("Host"), QByteArray("tunnel.invalid:8080"));
        QCOMPARE(f.Post(0).Target, QByteArray("http://post.invalid/post/abc"));
        QCOMPARE(f.Post(0).Header("Host"), QByteArray("post.invalid"));
        QCOMPARE(f.PostBodyAt(0), PostBody(0, "x"));
        for (const HttpResponder::Request &request : f.Responder.Requests) {
            QCOMPARE(request.Version, QByteArray("HTTP/1.0"));
            QCOMPARE(request.Header("Proxy-Authorization"), authorization);
        }
        // The proxy resolves the names behind it; none is looked up here.
        QCOMPARE(m_lookup.Asked, std::vector<std::string>());
    }

    // A name is looked up through the program's host lookup, which a test replaces, never by a
    // socket: the server's of the GET and of each POST when they go direct, the proxy's when one
    // carries them (it is handed the server's name). The addresses of a name are tried in turn.
    void namesAreLookedUpThroughTheHostLookup_data()
    {
        QTest::addColumn<QString>("serverHost");
        QTest::addColumn<QString>("proxyHost"); // empty: direct
        QTest::addColumn<bool>("onlyIPv6");     // the server, or proxy, listens on ::1 alone
        // The one name expected to be asked for: the proxy's if there is a proxy, the server's
        // otherwise.
        QTest::addColumn<QString>("lookedUp");
        const QString localhost = "localhost", behind = "tunnel.invalid";
        const QString never = LoopbackHostLookup::NeverResolves;
        QTest::newRow("server named localhost") << localhost << QString() << false << localhost;
        QTest::newRow("server named localhost, answering on its IPv6 address alone")
            << localhost << QString() << true << localhost;
        QTest::newRow("HTTP proxy named localhost") << behind << localhost << false << localhost;
        QTest::newRow("HTTP proxy named localhost, answering on its IPv6 address alone")
            << behind << localhost << true << localhost;
        QTest::newRow("server name that does not resolve") << never << QString() << false << never;
        QTest::newRow("HTTP proxy name that does not resolve") << behind << never << false << never;
    }

    void namesAreLookedUpThroughTheHostLookup()
    {
        QFETCH(QString, serverHost);
        QFETCH(QString, proxyHost);
        QFETCH(bool, onlyIPv6);
        QFETCH(QString, lookedUp);
        const QHostAddress listening(onlyIPv6 ? QHostAddress::LocalHostIPv6
                                              : QHostAddress::LocalHost);
        TunnelFixture f(listening);
        // The IPv6 rows need ::1, which a machine may not offer; without a listener the test could
        // show nothing.
        if (!f.Responder.Listening())
            QSKIP("no IPv6 loopback here");
        // Behind a proxy the port is any; the responder stands in for the proxy.
        const QString authority = serverHost + ':' + QString::number(f.Responder.Port());
        QVERIFY(f.Create([&](TConnectionSettings &settings) {
            settings.HttpTunnelUrl = ("http://" + authority + "/tunnel").toStdString();
            if (!proxyHost.isEmpty()) {
                settings.Proxy = proxyHost.toStdString();
                settings.ProxyPort = f.Responder.Port();
            }
        }));
        // The lookup answers on a later turn, a name that does not resolve too.
        QCOMPARE(f.Log.Events, std::vector<std::string>());

        if (lookedUp == LoopbackHostLookup::NeverResolves) {
            QTRY_COMPARE(f.Log.Count("closed"), 1);
            QCOMPARE(f.Log.Events, std::vector<std::string>{"closed"});
            // The kind of failure tells whose name was the trouble: the server's gives Refused,
            // the proxy's gives ProxyRefused.
            QCOMPARE(f.Log.FailuresAtClose,
                     std::vector<TConnectionFailure>{proxyHost.isEmpty()
                                                         ? TConnectionFailure::Refused
                                                         : TConnectionFailure::ProxyRefused});
            QCOMPARE(m_lookup.Asked, std::vector<std::string>{lookedUp.toStdString()});
            QCOMPARE(f.Responder.Connections(), 0);
            return;
        }
        QTRY_VERIFY(f.Get >= 0);
        // The POST URL names the same host as the GET, so the POST needs a lookup of its own for
        // that name.
        f.Responder.StreamPiece(f.Get, "PRAVEL TUNNEL 1\r\nhttp://" + authority.toUtf8() +
                                           PostPath.toUtf8() + "\r\n");
        QTRY_COMPARE(f.Log.Count("connected"), 1);
        f.Tunnel->Send("x");
        QTRY_COMPARE(f.Tunnel->Sequence(), 1);
        QCOMPARE(f.PostBodyAt(0), PostBody(0, "x"));
        // Once for the GET, once for the POST, and nothing else.
        QCOMPARE(m_lookup.Asked, std::vector<std::string>(2, lookedUp.toStdString()));
        QCOMPARE(f.Responder.Requests.size(), std::size_t(2));
        for (const HttpResponder::Request &request : f.Responder.Requests) {
            QCOMPARE(request.Header("Host"), authority.toUtf8());
            // The connection comes from the loopback address of the family that answered, which
            // shows that the IPv6 rows really went over IPv6.
            QCOMPARE(request.Peer, listening);
        }
    }

    // The status line is all a trader gets to tell a proxy that wants credentials from a
    // server that moved; a redirect is not followed.
    void answerOtherThanOkToTheGetEndsWithItsStatusLine_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::string>("reason");
        QTest::newRow("proxy wants credentials")
            << QByteArray("HTTP/1.0 407 Proxy Authentication Required\r\n"
                          "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n")
            << std::string("Tunnel refused: HTTP/1.0 407 Proxy Authentication Required");
        QTest::newRow("redirect")
            << QByteArray("HTTP/1.1 302 Found\r\nLocation: http://elsewhere.invalid/tunnel\r\n"
                          "Content-Length: 0\r\n\r\n")
            << std::string("Tunnel refused: HTTP/1.1 302 Found");
        // A refused answer's body must not be read as the stream, or this page would connect the
        // tunnel to the address it names.
        QTest::newRow("error page whose body looks like opening lines")
            << QByteArray("HTTP/1.1 404 Not Found\r\n\r\nPRAVEL TUNNEL 1\r\nhttp://x.invalid/\r\n")
            << std::string("Tunnel refused: HTTP/1.1 404 Not Found");
        QTest::newRow("no reason phrase")
            << QByteArray("HTTP/1.0 503\r\n\r\n") << std::string("Tunnel refused: HTTP/1.0 503");
    }

    void answerOtherThanOkToTheGetEndsWithItsStatusLine()
    {
        QFETCH(QByteArray, answer);
        QFETCH(std::string, reason);
        HttpResponder responder;
        responder.OnRequest = [&](int index) { responder.RespondRaw(index, answer); };
        TransportEventLog log;
        THttpTunnel tunnel(TunnelTo(responder.Url("/tunnel").toString().toStdString()));
        // Attached before Connect, and the log is declared before the tunnel so that it outlives
        // it.
        log.Attach(tunnel);
        QVERIFY(tunnel.Connect());
        QTRY_COMPARE(log.Count("closed"), 1);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        QCOMPARE(log.ErrorTextsAtClose, std::vector<std::string>{reason});
        QCOMPARE(log.FailuresAtClose,
                 std::vector<TConnectionFailure>{TConnectionFailure::TunnelRefused});
        QCOMPARE(log.DebugTexts, std::vector<std::string>{reason});
        // A single request shows that the tunnel neither tried again nor went to the address in
        // the redirect.
        QCOMPARE(responder.Requests.size(), std::size_t(1));
    }

    void closedTunnelDropsSendsAndKeepsWhatItReceived()
    {
        TunnelFixture f;
        // Keeps the log from calling Receive, so the bytes stay in the tunnel and can be fetched
        // after the closure.
        f.Log.ReceiveOnData = false;
        QVERIFY(f.Open());
        f.Responder.StreamPiece(f.Get, "kept");
        QTRY_COMPARE(f.Log.Count("data"), 1);

        f.Tunnel->Close();
        QCOMPARE(f.Log.Count("closed"), 1); // before Close returns
        f.Tunnel->Send("dropped");
        // The dropped send is to post nothing: only time can show it did not.
        QTest::qWait(50);
        QVERIFY(f.Posts.empty());
        std::string data;
        f.Tunnel->Receive(data);
        QCOMPARE(data, std::string("kept"));
        // The second call replaces "kept" with an empty string: once fetched, the bytes are gone,
        // and a closed tunnel still overwrites the caller's string.
        f.Tunnel->Receive(data);
        QCOMPARE(data, std::string());

        // Neither a second Close nor the destruction may report the closure again.
        f.Tunnel->Close();
        f.Tunnel.reset();
        QCOMPARE(f.Log.Count("closed"), 1);
    }

    void connectFailingAtOnceNeverGoesDirect_data()
    {
        // Empty stands for the responder's own URL, whose port is not known when the rows are
        // made.
        QTest::addColumn<std::string>("url");
        QTest::addColumn<TSocksLevel>("socksLevel");
        QTest::addColumn<bool>("httpProxy");
        QTest::addColumn<std::string>("reason");

        QTest::newRow("SOCKS 4, which cannot carry HTTP")
            << std::string() << TSocksLevel::Socks4 << false
            << std::string("SOCKS 4 cannot carry the HTTP tunnel; use SOCKS 5 or an HTTP proxy");
        QTest::newRow("HTTP proxy without a port")
            << std::string() << TSocksLevel::None << true
            << std::string("HTTP proxy port 0 is not a port number");
        QTest::newRow("URL that is not HTTP")
            << std::string("ftp://127.0.0.1/tunnel") << TSocksLevel::None << false
            << std::string("'ftp://127.0.0.1/tunnel' is not an HTTP URL");
    }

    void connectFailingAtOnceNeverGoesDirect()
    {
        QFETCH(std::string, url);
        QFETCH(TSocksLevel, socksLevel);
        QFETCH(bool, httpProxy);
        QFETCH(std::string, reason);
        HttpResponder responder;
        TransportEventLog log;
        TConnectionSettings settings =
            TunnelTo(url.empty() ? responder.Url("/tunnel").toString().toStdString() : url);
        settings.SocksServer = "127.0.0.1";
        settings.SocksPort = FreeLoopbackPort();
        settings.SocksLevel = socksLevel;
        // The port is left at its default, which the expected text shows as 0, so this row fails
        // on the port although the address is good.
        if (httpProxy)
            settings.Proxy = "127.0.0.1";
        auto tunnel = std::make_unique<THttpTunnel>(settings);
        log.Attach(*tunnel);

        // The setting is refused before any connection is made, so the error text, the failure
        // kind and the closed event are compared without waiting.
        QVERIFY(!tunnel->Connect());
        const std::string errorText =
            "THttpTunnel.Connect, EInvalidConnectionSetting, " + reason + ", 0, ";
        QCOMPARE(tunnel->ErrorText, errorText);
        QCOMPARE(tunnel->Failure, TConnectionFailure::InvalidSetting);
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
        QCOMPARE(tunnel->State(), THttpTunnel::TState::Closed);
        tunnel->Send("dropped");
        // Nothing is to reach the server: only time can show it did not.
        QTest::qWait(50);
        QCOMPARE(responder.Connections(), 0);
        // The closure was reported by Connect, so freeing the tunnel must not report it a second
        // time.
        tunnel.reset();
        QCOMPARE(log.Events, std::vector<std::string>{"closed"});
    }

    void sendWhileTheOpeningLinesAreIncompleteIsAnAssertion()
    {
        TunnelFixture f;
        QVERIFY(f.Start());
        f.Responder.StreamPiece(f.Get, "PRAVEL\r\n");
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, f.Tunnel->Send("too early"));
        // Before the opening lines are complete Receive leaves the caller's string as it was; once
        // connected, or closed after that, it overwrites it.
        std::string data = "untouched";
        f.Tunnel->Receive(data);
        QCOMPARE(data, std::string("untouched"));
    }

    void postUrlThatIsNotHttpClosesTheTunnel()
    {
        ReportCollector reports;
        TunnelFixture f;
        QVERIFY(f.Start());
        // The opening lines are accepted as they come: the tunnel reports itself connected, and
        // the URL is refused when there is something to post.
        f.Responder.StreamPiece(f.Get, "PRAVEL TUNNEL 1\r\nmailto:server@example.com\r\n");
        QTRY_COMPARE(f.Log.Count("connected"), 1);
        f.Tunnel->Send("x");
        QTRY_COMPARE(f.Log.Count("closed"), 1);
        const std::string message =
            "'mailto:server@example.com' from the server is not an HTTP URL";
        // The failure is written twice, as a report line naming CheckForSend and as a debug text
        // of the tunnel, and the message has to be the same in both.
        QCOMPARE(reports.Lines,
                 std::vector<std::string>{"Class=EInvalidConnectionSetting, Message=" + message +
                                          ", Location=HttpTunnels, THttpTunnel.CheckForSend"});
        QCOMPARE(f.Log.DebugTexts,
                 std::vector<std::string>{"Unexpected Exception:  THttpTunnel.CheckForSend, "
                                          "EInvalidConnectionSetting, " +
                                          message + ", 0, "});
        QCOMPARE(f.Tunnel->SendState(), THttpTunnel::TSendState::Stopped);
        QVERIFY(f.Posts.empty());
    }

    void overlongOpeningLinesCloseTheTunnel()
    {
        TunnelFixture f;
        QVERIFY(f.Start());
        // No line end follows the filler, so the URL could go on without limit. The first line's
        // 17 bytes and the 65536 of filler together pass the cap.
        f.Responder.StreamPiece(f.Get, "PRAVEL TUNNEL 1\r\n" +
                                           QByteArray(THttpTunnel::MaxOpeningLines, 'u'));
        QTRY_COMPARE(f.Log.Count("closed"), 1);
        QCOMPARE(f.Log.Count("connected"), 0);
        QCOMPARE(f.Log.DebugTexts,
                 std::vector<std::string>{"Tunnel opening lines longer than 65536 bytes"});
    }

    void ownerMayFreeTheTunnelWhenTheFourthPostTimesOut()
    {
        TunnelFixture f;
        // With no answers and a timeout of zero, four aborted attempts in a row bring the closure
        // that this test needs.
        f.OnPost = [](int) {};
        QVERIFY(f.Open([](TConnectionSettings &settings) { settings.SendTimeout = 0ms; }));
        std::vector<std::string> events;
        // Frees the tunnel from inside the call that reports its end, while the tunnel's own
        // handling of the timeout has not yet returned.
        f.Tunnel->OnSessionClosed = [&](TGenericServerConnection *) {
            events.push_back("closed");
            f.Tunnel.reset();
            events.push_back("freed");
        };
        f.Tunnel->Send("never answered");

        QTRY_VERIFY(!f.Tunnel);
        // Nothing of the freed tunnel is to run any more: only time can show it did not.
        QTest::qWait(50);
        // Comparing the exact list shows that the closure was reported once, with no second report
        // from the destruction.
        QCOMPARE(events, (std::vector<std::string>{"closed", "freed"}));
    }
};

// Runs the tests under a QCoreApplication, whose event loop the sockets and timers need, without
// requiring a display.
QTEST_GUILESS_MAIN(tst_HttpTunnel)
#include "tst_HttpTunnel.moc"
