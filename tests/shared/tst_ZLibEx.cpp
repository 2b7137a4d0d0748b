/*
 * Tests the streaming compressor and decompressor against plain zlib, so that a mistake made alike
 * in both classes cannot cancel itself out. Compressor output goes through PlainInflater, and
 * streams built by PlainDeflate are cut up by Pieces and fed to the decompressor. The decompressor
 * is driven in three ways: appending to its own Output, handing pieces to a sink, and in steps of
 * bounded output through DecompressInSteps. Bad input, preset dictionaries, trailing bytes and a
 * throwing sink cover the ways in which a stream ends or dies.
 */
#include "shared/wire/ZLibEx.h"

#include <QTest>

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace {

// Borrows the bytes without copying, so the array must outlive the view. A temporary array is fine
// as an argument, since it lives until the end of the full expression.
std::string_view View(const QByteArray &bytes)
{
    return std::string_view(bytes.data(), std::size_t(bytes.size()));
}

// Copies by length, so zero bytes inside the text are kept.
QByteArray Bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray Incompressible(qsizetype size)
{
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so each run
    // tests the same bytes and a failure can be repeated.
    std::mt19937 random(12345);
    QByteArray bytes(size, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

// Decompresses the reads in steps of at most stepSize bytes of output each, as a reader that
// bounds its work by output does; returns the largest step.
std::size_t DecompressInSteps(TZLibDecompressor &decompressor, const QByteArrayList &reads,
                              std::string &output, std::size_t stepSize)
{
    std::size_t largestStep = 0;
    for (const QByteArray &read : reads) {
        std::string_view input = View(read);
        // Input may be used up while decoded bytes still wait for room, so both conditions are
        // needed. WriteSome takes input by reference and shortens it by what it used; the loop
        // ends only if this also happens on a stream that has already failed.
        while (!input.empty() || decompressor.OutputPending()) {
            // The output accumulates over all steps, so the size of one step is the growth since
            // here.
            const std::size_t before = output.size();
            decompressor.WriteSome(input, output, stepSize);
            largestStep = std::max(largestStep, output.size() - before);
        }
    }
    return largestStep;
}

// Plain zlib is the independent peer on the other end of both directions.
class PlainInflater
{
public:
    // The stream is value-initialised, and its null allocator fields make zlib use its default
    // allocation.
    PlainInflater() { inflateInit(&m_stream); }
    ~PlainInflater() { inflateEnd(&m_stream); }

    // Everything that the bytes so far make decodable.
    QByteArray Feed(const QByteArray &input)
    {
        QByteArray output;
        unsigned char buffer[1024];
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
        m_stream.avail_in = uInt(input.size());
        // A full buffer means that more output may be waiting, so inflate is called again; a
        // partly filled one ends the loop. 2500 decoded bytes, for instance, come out as 1024,
        // 1024 and 452.
        do {
            m_stream.next_out = buffer;
            m_stream.avail_out = sizeof buffer;
            LastResult = inflate(&m_stream, Z_SYNC_FLUSH);
            output.append(reinterpret_cast<const char *>(buffer),
                          qsizetype(sizeof buffer - m_stream.avail_out));
        } while (m_stream.avail_out == 0 && LastResult == Z_OK);
        // Input is left over when inflate stops early, at the end of the stream or at an error, so
        // a test can require 0 to show that everything was used.
        Unread = m_stream.avail_in;
        return output;
    }

    int LastResult = Z_OK;
    uInt Unread = 0;

private:
    z_stream m_stream{};
};

// Each batch ends with a sync flush, as the server sends it; finish ends the stream.
QByteArray PlainDeflate(const QByteArrayList &batches, bool finish = false)
{
    // One stream serves all batches: only the first output carries the zlib header, and later
    // batches may refer back to the data of earlier ones.
    z_stream stream{};
    deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    QByteArray output;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        // Only the last batch can finish the stream. With finish set and three batches, the first
        // two get a sync flush and the third Z_FINISH.
        const int flush = finish && i + 1 == batches.size() ? Z_FINISH : Z_SYNC_FLUSH;
        QByteArray batch = batches.at(i);
        stream.next_in = reinterpret_cast<Bytef *>(batch.data());
        stream.avail_in = uInt(batch.size());
        // The buffer has room for the whole compressed batch plus the flush marker, so a single
        // deflate call is enough and no loop is needed.
        QByteArray out(qsizetype(deflateBound(&stream, uLong(batch.size())) + 64), '\0');
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, flush);
        // avail_out is the room left over, so this keeps just the bytes that deflate wrote.
        output += out.left(out.size() - stream.avail_out);
    }
    deflateEnd(&stream);
    return output;
}

QByteArrayList Pieces(const QByteArray &bytes, qsizetype size)
{
    // Size 0 stands for a single uncut piece; as a step width it would never move the loop below
    // forward.
    if (size == 0)
        return {bytes};
    QByteArrayList pieces;
    // The last piece may be shorter, because mid stops at the end: 10 bytes in pieces of 4 give 4,
    // 4 and 2.
    for (qsizetype i = 0; i < bytes.size(); i += size)
        pieces << bytes.mid(i, size);
    return pieces;
}

} // namespace

// Lets the level be used as a QTest data column. The macro belongs at global scope, hence its
// place after the unnamed namespace.
Q_DECLARE_METATYPE(TCompressionLevel)

class tst_ZLibEx : public QObject
{
    Q_OBJECT

private slots:
    // Each batch is written piece by piece and flushed; after every flush plain zlib must decode
    // exactly that batch from the new output, without needing more input.
    void compressorOutputDecodesWithPlainZlib_data()
    {
        QTest::addColumn<QList<QByteArrayList>>("batches");
        QTest::newRow("single byte") << QList<QByteArrayList>{{"a"}};
        QTest::newRow("a frame written as its small pieces") << QList<QByteArrayList>{
            {QByteArray::fromHex("07000000"), "command", QByteArray::fromHex("04000000"), "ping",
             QByteArray::fromHex("00000000")}};
        QTest::newRow("batches flushed one after another")
            << QList<QByteArrayList>{{"login", "ann"}, {"listen"}, {QByteArray(300, '\0')}};
        QTest::newRow("100000 incompressible bytes take several passes")
            << QList<QByteArrayList>{{Incompressible(100000)}};
        QTest::newRow("one megabyte that compresses well")
            << QList<QByteArrayList>{{QByteArray(1 << 20, 'a'), "end"}};
    }
    void compressorOutputDecodesWithPlainZlib()
    {
        QFETCH(QList<QByteArrayList>, batches);
        // Compressor and peer both live through all batches, so the later ones are decoded as the
        // continuation of one stream and not as streams of their own.
        TZLibCompressor compressor;
        PlainInflater peer;
        for (const QByteArrayList &batch : batches) {
            for (const QByteArray &piece : batch)
                compressor.Write(View(piece));
            compressor.Flush();
            QCOMPARE(peer.Feed(Bytes(compressor.Output)), batch.join());
            QCOMPARE(peer.LastResult, Z_OK); // never finished
            QCOMPARE(peer.Unread, uInt(0));
            // The compressor appends to Output, so without this the peer would be fed the previous
            // batch's bytes again.
            compressor.Output.clear();
        }
    }

    void compressionLevels_data()
    {
        // The zlib header has only a two-bit hint for the level, which is why Store and Fastest
        // share 7801. The test of the text itself tells those two apart.
        QTest::addColumn<TCompressionLevel>("level");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("store") << TCompressionLevel::Store << QByteArray::fromHex("7801");
        QTest::newRow("fastest") << TCompressionLevel::Fastest << QByteArray::fromHex("7801");
        QTest::newRow("default") << TCompressionLevel::Default << QByteArray::fromHex("789c");
        QTest::newRow("best") << TCompressionLevel::Best << QByteArray::fromHex("78da");
    }
    void compressionLevels()
    {
        QFETCH(TCompressionLevel, level);
        QFETCH(QByteArray, header);
        const QByteArray text = "alert alert alert alert alert alert";
        TZLibCompressor compressor(level);
        compressor.Write(View(text));
        compressor.Flush();
        const QByteArray output = Bytes(compressor.Output);
        QCOMPARE(output.left(2), header);
        QCOMPARE(PlainInflater().Feed(output), text);
        // Stored blocks carry the text as it is, while the other levels encode it, so finding it
        // verbatim in the output proves that nothing was compressed.
        QCOMPARE(output.contains(text), level == TCompressionLevel::Store);
    }

    // Write keeps the newest piece back so that Flush can pass it to deflate together with the
    // sync flush. Output therefore stays empty after the first write, and the flushed bytes equal
    // those of one combined call.
    void lastPieceIsHeldBackAndFlushedByItsOwnDeflateCall()
    {
        TZLibCompressor compressor;
        compressor.Write("a");
        QCOMPARE(compressor.Output.size(), std::size_t(0));
        compressor.Write("");
        compressor.Flush();
        // Exactly what a single sync-flushed deflate of "a" gives: no empty block of its own.
        QCOMPARE(Bytes(compressor.Output), PlainDeflate({"a"}));
        // The stream starts with the header 789c and ends with 0000ffff, the tail of a sync flush.
        // A second such tail would show that the flush had been a separate block.
        QCOMPARE(Bytes(compressor.Output), QByteArray::fromHex("789c4a04000000ffff"));
        const std::size_t afterFirstFlush = compressor.Output.size();
        // Nothing is held now, so a repeated flush must not add a byte.
        compressor.Flush();
        QCOMPARE(compressor.Output.size(), afterFirstFlush);
    }

    void emptyWriteDoesNotReleaseTheHeldPiece()
    {
        TZLibCompressor withEmptyWrite, without;
        // Both compressors get the same text and differ only in the empty write between the
        // pieces, so equal output shows that it leaves no trace in the stream. Decoding one of
        // them then shows that the held piece was neither lost nor moved.
        for (TZLibCompressor *compressor : {&withEmptyWrite, &without}) {
            compressor->Write("first");
            if (compressor == &withEmptyWrite)
                compressor->Write("");
            compressor->Write("second");
            compressor->Flush();
        }
        QCOMPARE(Bytes(withEmptyWrite.Output), Bytes(without.Output));
        QCOMPARE(PlainInflater().Feed(Bytes(without.Output)), QByteArray("firstsecond"));
    }

    // Reads: the stream as it arrives in pieces.
    void decompressorReadsWhatPlainZlibDeflates_data()
    {
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QByteArray>("expected");
        const QByteArrayList batches = {"frame one", Incompressible(10000), "x", "frame two"};
        const QByteArray stream = PlainDeflate(batches);
        QTest::newRow("all at once") << Pieces(stream, 0) << batches.join();
        QTest::newRow("one byte at a time") << Pieces(stream, 1) << batches.join();
        QTest::newRow("network-sized pieces") << Pieces(stream, 1460) << batches.join();
        // The pass that fills its buffer with the batch's last byte is followed by one that has
        // nothing to produce: zlib's Z_BUF_ERROR there is no failure.
        const QByteArray exactPass(TZLibDecompressor::PassSize, 'p');
        const QByteArray first = PlainDeflate({exactPass});
        // Deflate gives the same bytes for the same input, so both starts with exactly the bytes
        // of first. Cutting those off leaves the part that carries "more", which makes the two
        // reads one continuous stream.
        const QByteArray both = PlainDeflate({exactPass, "more"});
        QTest::newRow("a read ending with exactly one full pass")
            << QByteArrayList{first, both.mid(first.size())} << exactPass + "more";
    }
    void decompressorReadsWhatPlainZlibDeflates()
    {
        QFETCH(QByteArrayList, reads);
        QFETCH(QByteArray, expected);

        TZLibDecompressor appending;
        for (const QByteArray &read : reads)
            appending.Write(View(read));
        QCOMPARE(Bytes(appending.Output), expected);

        // The sink form must deliver the same bytes in pieces no larger than one pass and leave
        // Output untouched.
        TZLibDecompressor sinking;
        QByteArray sunk;
        std::size_t largestPiece = 0;
        for (const QByteArray &read : reads)
            sinking.Write(View(read), [&](std::string_view piece) {
                sunk += Bytes(piece);
                largestPiece = std::max(largestPiece, piece.size());
            });
        QCOMPARE(sunk, expected);
        QVERIFY(largestPiece <= TZLibDecompressor::PassSize);
        QVERIFY(sinking.Output.empty());
        // The stream was only sync-flushed and has no end marker, so it must still count as open.
        QVERIFY(!sinking.Finished());

        // Steps that end both where the output fills and where the input runs out.
        for (const std::size_t stepSize : {std::size_t{1000}, std::size_t{65536}}) {
            TZLibDecompressor stepping;
            std::string stepped;
            QVERIFY(DecompressInSteps(stepping, reads, stepped, stepSize) <= stepSize);
            QCOMPARE(Bytes(stepped), expected);
            QVERIFY(stepping.Output.empty());
            QVERIFY(!stepping.Finished());
        }
    }

    // decodedBefore is what must have come out by the time the error is raised. It is empty for
    // the plain text, which already fails in the two-byte zlib header: "he" is 0x6865 or 26725,
    // and a valid header is a multiple of 31.
    void badInputRaisesAndKeepsWhatCameBefore_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("pieceSize");
        QTest::addColumn<QByteArray>("decodedBefore");
        QTest::addColumn<QString>("message");
        const QByteArray good = "a complete frame";
        const QByteArray large = Incompressible(10000);
        // 0x07: a final block of the reserved type 3, which no deflate stream contains.
        QTest::newRow("not a zlib stream")
            << QByteArray("hello, plain text") << 0 << QByteArray() << "data error";
        QTest::newRow("invalid block in the same read as good data")
            << PlainDeflate({good}) + '\x07' << 0 << good << "data error";
        QTest::newRow("invalid block after more than one pass of output")
            << PlainDeflate({large}) + '\x07' << 0 << large << "data error";
        QTest::newRow("invalid block fed byte by byte")
            << PlainDeflate({good}) + '\x07' << 1 << good << "data error";
        // A finished stream ends with a checksum of the data. Flipping one bit of its last byte
        // leaves the compressed data intact, so the whole text is decoded before the error shows.
        QByteArray badCheck = PlainDeflate({good}, true);
        badCheck[badCheck.size() - 1] = char(badCheck.at(badCheck.size() - 1) ^ 1);
        QTest::newRow("wrong checksum of a finished stream")
            << badCheck << 0 << good << "data error";
    }
    void badInputRaisesAndKeepsWhatCameBefore()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, pieceSize);
        QFETCH(QByteArray, decodedBefore);
        QFETCH(QString, message);
        TZLibDecompressor decompressor;
        try {
            for (const QByteArray &piece : Pieces(stream, pieceSize))
                decompressor.Write(View(piece));
            QFAIL("bad input was accepted");
        } catch (const EZLibError &e) {
            // The handler catches the base class, so the class name is compared to make sure that
            // the decompression error was raised.
            QCOMPARE(e.ClassName(), "EZDecompressionError");
            QCOMPARE(QString::fromStdString(e.Message()), message);
        }
        QCOMPARE(Bytes(decompressor.Output), decodedBefore);
        // Dead from now on: even a fresh valid stream neither decodes nor raises.
        decompressor.Write(View(PlainDeflate({"later"})));
        QCOMPARE(Bytes(decompressor.Output), decodedBefore);

        // The same input in bounded steps has to fail with the same message, and only after
        // everything decodable has been handed over, even when that takes several steps.
        TZLibDecompressor stepping;
        std::string stepped;
        try {
            DecompressInSteps(stepping, Pieces(stream, pieceSize), stepped, 1000);
            QFAIL("bad input was accepted in steps");
        } catch (const EZDecompressionError &e) {
            QCOMPARE(QString::fromStdString(e.Message()), message);
        }
        QCOMPARE(Bytes(stepped), decodedBefore);
        // A dead stream must still use up its input without output, or the loop in
        // DecompressInSteps would never end.
        DecompressInSteps(stepping, {PlainDeflate({"later"})}, stepped, 1000);
        QCOMPARE(Bytes(stepped), decodedBefore);
    }

    void streamAskingForADictionaryIsRefused()
    {
        z_stream stream{};
        deflateInit(&stream, Z_DEFAULT_COMPRESSION);
        const char dictionary[] = "alert";
        // The length 5 leaves out the string's terminating zero. Setting the dictionary before the
        // first deflate call makes the stream header ask for it.
        deflateSetDictionary(&stream, reinterpret_cast<const Bytef *>(dictionary), 5);
        QByteArray input = "alert alert", output(256, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(input.data());
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = uInt(output.size());
        deflate(&stream, Z_SYNC_FLUSH);
        output.truncate(output.size() - stream.avail_out);
        deflateEnd(&stream);

        // inflate answers such a stream with Z_NEED_DICT, a positive code, so a check for negative
        // results alone would not notice it.
        TZLibDecompressor decompressor;
        try {
            decompressor.Write(View(output));
            QFAIL("a stream with a preset dictionary was accepted");
        } catch (const EZDecompressionError &e) {
            QCOMPARE(QString::fromStdString(e.Message()), "need dictionary");
        }
    }

    // In one read the stream ends in the middle of the input; byte by byte, the trailing bytes
    // arrive in writes of their own after the end.
    void inputAfterTheEndOfAFinishedStreamIsIgnored_data()
    {
        QTest::addColumn<int>("pieceSize");
        QTest::newRow("all at once") << 0;
        QTest::newRow("one byte at a time") << 1;
    }
    void inputAfterTheEndOfAFinishedStreamIsIgnored()
    {
        QFETCH(int, pieceSize);
        const QByteArray stream = PlainDeflate({"last words"}, true) + "trailing bytes";
        TZLibDecompressor decompressor;
        for (const QByteArray &piece : Pieces(stream, pieceSize))
            decompressor.Write(View(piece));
        QCOMPARE(Bytes(decompressor.Output), QByteArray("last words"));
        QVERIFY(decompressor.Finished());
    }

    void sinkFormKeepsMemoryBoundedForAHugeExpansion()
    {
        // 64 MiB of zeros compress to about 64 KiB: the shape of a decompression bomb.
        const qsizetype expanded = qsizetype(64) << 20;
        const QByteArray stream = PlainDeflate({QByteArray(expanded, '\0')});
        // A guard on the test data: 67108864 / 500 is 134217, so the input must be below that for
        // the expansion to be worth testing.
        QVERIFY(stream.size() < expanded / 500);
        TZLibDecompressor decompressor;
        qsizetype total = 0;
        std::size_t largestPiece = 0;
        bool allZero = true;
        // The sink only counts and checks the pieces, so the test itself never holds the decoded
        // data.
        decompressor.Write(View(stream), [&](std::string_view piece) {
            total += qsizetype(piece.size());
            largestPiece = std::max(largestPiece, piece.size());
            allZero = allZero && piece.find_first_not_of('\0') == std::string_view::npos;
        });
        QCOMPARE(total, expanded);
        QVERIFY(allZero);
        QVERIFY(largestPiece <= TZLibDecompressor::PassSize);
        // Capacity is checked and not just size, because a string that had grown and been cleared
        // would usually keep its memory.
        QVERIFY(decompressor.Output.capacity() <= std::string().capacity());

        // Bounded by output, one step takes only as much of the input as its output needs.
        TZLibDecompressor stepping;
        std::string_view input = View(stream);
        std::string output;
        // One step may produce 65536 of the 67108864 bytes, a 1024th, so most of the input must
        // still be there afterwards.
        stepping.WriteSome(input, output, 65536);
        QCOMPARE(output.size(), std::size_t{65536});
        QVERIFY(stepping.OutputPending());
        QVERIFY(!input.empty());
    }

    void exceptionFromTheSinkLeavesTheStreamDead()
    {
        // Three passes' worth of data would call the sink several times, so a count of 1 shows
        // that the exception stopped the work at once.
        const QByteArray stream = PlainDeflate({Incompressible(3 * TZLibDecompressor::PassSize)});
        TZLibDecompressor decompressor;
        int calls = 0;
        const TZLibSink failing = [&](std::string_view) {
            ++calls;
            throw std::runtime_error("consumer gave up");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, decompressor.Write(View(stream), failing));
        QCOMPARE(calls, 1);
        // Written without a sink, decoded bytes would land in Output, so its staying empty shows
        // that the stream no longer decodes.
        decompressor.Write(View(stream));
        QVERIFY(decompressor.Output.empty());
    }
};

QTEST_GUILESS_MAIN(tst_ZLibEx)
#include "tst_ZLibEx.moc"
