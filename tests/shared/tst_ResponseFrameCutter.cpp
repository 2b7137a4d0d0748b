/*
 * Checks how a byte stream from the server is cut into frames of a 4-byte id, a 4-byte body length
 * and the body, both numbers little-endian. Streams are built by hand and fed in pieces to a
 * Recorder, which notes what the cutter delivers through OnFrame; CutInPlace does the same work
 * with the static functions on one buffer, and the two must agree. Further tests cover bad
 * lengths, the size cap, and handlers that throw or are not set.
 */
#include "shared/wire/ResponseFrameCutter.h"

#include <QTest>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// Header fields written out byte by byte, independent of the code under test.
QByteArray Int32(qint32 value)
{
    // Going through an unsigned type gives negative numbers their two's complement bytes: -4
    // becomes fc ff ff ff.
    const auto bits = quint32(value);
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(bits >> (8 * i) & 0xff);
    return bytes;
}

QByteArray Frame(qint32 id, const QByteArray &body)
{
    return Int32(id) + Int32(qint32(body.size())) + body;
}

// A header without its body, so that the length can be one that Frame would never produce, such as
// a negative one.
QByteArray Header(qint32 id, qint32 length)
{
    return Int32(id) + Int32(length);
}

// A cutter that records what it delivers, as "id:body" lines.
struct Recorder
{
    Recorder()
    {
        // The handler captures this, so a Recorder must stay where it was constructed; a copy's
        // cutter would still write to the original. The body is copied out, so Frames does not
        // depend on how long the view stays valid.
        Cutter.OnFrame = [this](std::int32_t id, std::string_view body) {
            Frames << QByteArray::number(id) + ':' +
                          QByteArray(body.data(), qsizetype(body.size()));
        };
    }
    void Write(const QByteArray &bytes)
    {
        Cutter.Write(std::string_view(bytes.data(), bytes.size()));
    }

    TResponseFrameCutter Cutter;
    QByteArrayList Frames;
};

// Cuts the complete frames at the front of a buffer in place, as a reader that keeps the stream
// in a buffer of its own does; returns how many bytes were left over.
qsizetype CutInPlace(const QByteArray &buffer, QByteArrayList &frames)
{
    std::string_view rest(buffer.data(), std::size_t(buffer.size()));
    // Zero ends the loop and cannot be mistaken for a frame, since even an empty body leaves the 8
    // header bytes. A frame's size is known once its header is there, possibly before its body,
    // hence the check below.
    while (const std::size_t size = TResponseFrameCutter::FrontFrameSize(rest)) {
        if (rest.size() < size)
            break;
        const std::string_view frame = rest.substr(0, size);
        const std::string_view body = TResponseFrameCutter::FrameBody(frame);
        frames << QByteArray::number(TResponseFrameCutter::FrameMessageId(frame)) + ':' +
                      QByteArray(body.data(), qsizetype(body.size()));
        rest.remove_prefix(size);
    }
    return qsizetype(rest.size());
}

// The frames take 13, 8 and 19 bytes, 40 in all, so they end at offsets 13, 21 and 40. The set
// includes an empty body, a negative id, a zero id and a zero byte in a body; the split positions
// in the tests rely on these sizes.
const QByteArray ThreeFrames =
    Frame(1, "first") + Frame(-4, "") + Frame(0, QByteArray("zero\0inside", 11));
const QByteArrayList ThreeFramesCut = {"1:first", "-4:", QByteArray("0:zero\0inside", 13)};

} // namespace

class tst_ResponseFrameCutter : public QObject
{
    Q_OBJECT

private slots:
    // Each row: the reads as they arrive, and how many frames have come out after each read.
    void deliversCompleteFramesInOrder_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        // The counts are running totals, not the number of frames each read added.
        QTest::addColumn<QList<int>>("deliveredAfterRead");
        QTest::addColumn<QByteArrayList>("frames");

        QTest::newRow("two frames in one read") << QByteArrayList{Frame(5, "a") + Frame(6, "bc")}
                                                << QList<int>{2} << QByteArrayList{"5:a", "6:bc"};
        const QByteArray frame = Frame(9, "split three ways");
        // The 24 bytes arrive as 3, 10 and 11: the first cut falls inside the id, the second after
        // five bytes of the body.
        QTest::newRow("frame split across three reads")
            << QByteArrayList{frame.left(3), frame.mid(3, 10), frame.mid(13)} << QList<int>{0, 0, 1}
            << QByteArrayList{"9:split three ways"};
        QTest::newRow("empty body is complete with its header")
            << QByteArrayList{Frame(2, "")} << QList<int>{1} << QByteArrayList{"2:"};
        const QByteArray empty = Frame(3, "");
        QTest::newRow("seven header bytes are not a frame, the eighth is")
            << QByteArrayList{empty.left(7), empty.mid(7)} << QList<int>{0, 1}
            << QByteArrayList{"3:"};
        const QByteArray withBody = Frame(4, "xyz");
        QTest::newRow("header alone waits for its body")
            << QByteArrayList{withBody.left(8), withBody.mid(8, 2), withBody.mid(10)}
            << QList<int>{0, 0, 1} << QByteArrayList{"4:xyz"};
        // The first 10 bytes stop short of offset 13. The second read reaches offset 24, past the
        // ends at 13 and 21, so it completes two frames and leaves 3 bytes of the third.
        QTest::newRow("end of one frame and start of the next in one read")
            << QByteArrayList{ThreeFrames.left(10), ThreeFrames.mid(10, 14), ThreeFrames.mid(24)}
            << QList<int>{0, 2, 3} << ThreeFramesCut;
        QTest::newRow("empty reads change nothing")
            << QByteArrayList{"", ThreeFrames.left(4), "", ThreeFrames.mid(4)}
            << QList<int>{0, 0, 0, 3} << ThreeFramesCut;
        QTest::newRow("ids are not judged")
            << QByteArrayList{Frame(std::numeric_limits<qint32>::min(), "m") + Frame(0, "z")}
            << QList<int>{2} << QByteArrayList{"-2147483648:m", "0:z"};
    }
    void deliversCompleteFramesInOrder()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QList<int>, deliveredAfterRead);
        QFETCH(QByteArrayList, frames);
        Recorder recorder;
        QList<int> delivered;
        for (const QByteArray &read : reads) {
            recorder.Write(read);
            delivered << int(recorder.Frames.size());
        }
        QCOMPARE(delivered, deliveredAfterRead);
        QCOMPARE(recorder.Frames, frames);
        // Each row ends on a frame boundary, so no bytes may be left in the cutter.
        QCOMPARE(recorder.Cutter.Buffered(), std::size_t(0));
    }

    void everySplitIntoThreeReadsGivesTheSameFrames()
    {
        // Both positions run from 0 to 40 with second never below first, which makes 861 splits,
        // including those where one or more reads are empty.
        for (qsizetype first = 0; first <= ThreeFrames.size(); ++first) {
            for (qsizetype second = first; second <= ThreeFrames.size(); ++second) {
                Recorder recorder;
                recorder.Write(ThreeFrames.left(first));
                recorder.Write(ThreeFrames.mid(first, second - first));
                recorder.Write(ThreeFrames.mid(second));
                QVERIFY2(recorder.Frames == ThreeFramesCut,
                         qPrintable(QStringLiteral("split at %1 and %2").arg(first).arg(second)));
            }
        }
    }

    void inPlaceCutTakesTheCompleteFramesOfEveryPrefix()
    {
        // The streaming cutter serves as the reference here. At length 24, for example, both ways
        // must give two frames and 3 bytes left over.
        for (qsizetype length = 0; length <= ThreeFrames.size(); ++length) {
            Recorder recorder;
            recorder.Write(ThreeFrames.left(length));
            QByteArrayList frames;
            const qsizetype left = CutInPlace(ThreeFrames.left(length), frames);
            QVERIFY2(frames == recorder.Frames, qPrintable(QString::number(length)));
            QCOMPARE(std::size_t(left), recorder.Cutter.Buffered());
        }
    }

    void incompleteFrameIsHeldAcrossReads()
    {
        Recorder recorder;
        // The second frame would take 15 bytes; the 11 sent are its header and "pen".
        recorder.Write(Frame(1, "done") + Frame(2, "pending").left(11));
        QCOMPARE(recorder.Frames, QByteArrayList{"1:done"});
        QCOMPARE(recorder.Cutter.Buffered(), std::size_t(11));
    }

    // Each row: reads that contain good frames and then a bad header; the read at which the
    // header's eighth byte arrives must raise, after the good frames came out.
    void invalidLengthIsRefusedWhenItsHeaderIsComplete_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        // A zero-based index into reads; the reads before it must pass without an error.
        QTest::addColumn<int>("raisingRead");
        QTest::addColumn<QByteArrayList>("frames");
        QTest::addColumn<QString>("message");

        QTest::newRow("negative length after a good frame")
            << QByteArrayList{Frame(1, "ok") + Header(2, -1) + "rest"} << 0
            << QByteArrayList{"1:ok"} << "negative response length -1";
        QTest::newRow("most negative length")
            << QByteArrayList{Header(2, std::numeric_limits<qint32>::min())} << 0
            << QByteArrayList{} << "negative response length -2147483648";
        // No body follows the header, so the refusal has to come from the length alone, without
        // waiting for the data.
        QTest::newRow("one byte above the cap")
            << QByteArrayList{Frame(1, "ok"), Header(2, TResponseFrameCutter::MaxBodyLength + 1)}
            << 1 << QByteArrayList{"1:ok"}
            << "response length 16777217 exceeds the limit of 16777216 bytes";
        // The first read ends one byte into the length, where nothing can be judged yet.
        QTest::newRow("largest length refused at its header split over two reads")
            << QByteArrayList{Header(2, std::numeric_limits<qint32>::max()).left(5),
                              Header(2, std::numeric_limits<qint32>::max()).mid(5)}
            << 1 << QByteArrayList{}
            << "response length 2147483647 exceeds the limit of 16777216 bytes";
        // The first frame is 12 bytes long: read 0 holds 9 of them, read 1 adds the last 3 and six
        // bytes of the bad header, and read 2 brings the two bytes that complete the length.
        const QByteArray bad = Header(3, -7);
        QTest::newRow("bad header completed after a held frame was finished")
            << QByteArrayList{Frame(1, "held").left(9), Frame(1, "held").mid(9) + bad.left(6),
                              bad.mid(6)}
            << 2 << QByteArrayList{"1:held"} << "negative response length -7";
    }
    void invalidLengthIsRefusedWhenItsHeaderIsComplete()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(int, raisingRead);
        QFETCH(QByteArrayList, frames);
        QFETCH(QString, message);
        Recorder recorder;
        // These reads stay outside the try block, so an error raised too early is not taken for
        // the expected one.
        for (int i = 0; i < raisingRead; ++i)
            recorder.Write(reads.at(i));
        try {
            recorder.Write(reads.at(raisingRead));
            // QFAIL records the failure and returns, so the checks below do not run when nothing
            // was raised.
            QFAIL("the invalid length was accepted");
        } catch (const EZDecompressionError &e) {
            // Catching by the base type shows that a handler for EZDecompressionError receives
            // this error too; the class name then pins the exact type.
            QCOMPARE(e.ClassName(), "EInvalidResponseFrame");
            QCOMPARE(QString::fromStdString(e.Message()), message);
        }
        QCOMPARE(recorder.Frames, frames);
        // Nothing stays buffered after the failure, not even the bytes that followed the bad
        // header in the same read.
        QCOMPARE(recorder.Cutter.Buffered(), std::size_t(0));
        // The boundaries are lost for good: a well-formed frame after the failure is not taken.
        recorder.Write(Frame(8, "after"));
        QCOMPARE(recorder.Frames, frames);

        // Cut in place, the same header raises after the same frames.
        QByteArrayList inPlace;
        // Frames cut before the error are already in inPlace, which is filled by reference, so
        // they outlive the exception.
        QVERIFY_THROWS_EXCEPTION(EInvalidResponseFrame, CutInPlace(reads.join(), inPlace));
        QCOMPARE(inPlace, frames);
    }

    void bodyOfExactlyTheCapIsDelivered()
    {
        const QByteArray body(TResponseFrameCutter::MaxBodyLength, 'b');
        const QByteArray frame = Frame(6, body);
        TResponseFrameCutter cutter;
        // -1 tells a handler that was never called from one that was given an empty body.
        qsizetype deliveredSize = -1;
        cutter.OnFrame = [&](std::int32_t, std::string_view b) {
            deliveredSize = qsizetype(b.size());
        };
        // The first write carries the header and 12 bytes of the body, so the largest allowed
        // frame also has to be put together across writes.
        cutter.Write(std::string_view(frame.data(), 20));
        cutter.Write(std::string_view(frame.data() + 20, frame.size() - 20));
        QCOMPARE(deliveredSize, body.size());
    }

    void exceptionFromTheHandlerLeavesTheCutterDead()
    {
        TResponseFrameCutter cutter;
        QByteArrayList seen;
        cutter.OnFrame = [&](std::int32_t, std::string_view body) {
            seen << QByteArray(body.data(), qsizetype(body.size()));
            throw std::runtime_error("handler failed");
        };
        const QByteArray bytes = Frame(1, "a") + Frame(2, "b");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 cutter.Write(std::string_view(bytes.data(), bytes.size())));
        // The second write neither throws nor delivers: frame 2 of the first write and both frames
        // of this one are dropped, so only "a" was ever seen.
        cutter.Write(std::string_view(bytes.data(), bytes.size()));
        QCOMPARE(seen, QByteArrayList{"a"});
    }

    void unassignedHandlerStillConsumesFrames()
    {
        TResponseFrameCutter cutter;
        const QByteArray bytes = Frame(1, "a") + Frame(2, "bc").left(9);
        cutter.Write(std::string_view(bytes.data(), bytes.size()));
        // Of the 18 bytes written, the first frame's 9 are gone although nobody received them; the
        // 9 left are the second frame without its last byte.
        QCOMPARE(cutter.Buffered(), std::size_t(9));
    }
};

QTEST_GUILESS_MAIN(tst_ResponseFrameCutter)
#include "tst_ResponseFrameCutter.moc"
