#include "shared/NonBlockingWriter.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// The writer on a real pipe, whose reader the test plays: keeping up, stalling, going away.
class tst_NonBlockingWriter : public QObject
{
    Q_OBJECT

    int m_pipe[2] = {-1, -1};

    // Everything the pipe holds now.
    QByteArray ReadAvailable()
    {
        QByteArray read;
        char bytes[65536];
        ssize_t count;
        while ((count = ::read(m_pipe[0], bytes, sizeof bytes)) > 0)
            read.append(bytes, count);
        return read;
    }

    void CloseReader()
    {
        ::close(m_pipe[0]);
        m_pipe[0] = -1;
    }

private slots:
    void initTestCase() { std::signal(SIGPIPE, SIG_IGN); }

    void init()
    {
        QVERIFY(::pipe2(m_pipe, O_CLOEXEC) == 0);
        ::fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
    }

    void cleanup()
    {
        for (int &fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
        m_pipe[0] = m_pipe[1] = -1;
    }

    // Small writes of one turn go out together at its end, in order.
    void writesGatherUntilTheEndOfTheTurn()
    {
        TNonBlockingWriter writer(m_pipe[1], 1024);
        int drained = 0;
        writer.OnDrained = [&] { ++drained; };
        QVERIFY(writer.Write("one\n"));
        QVERIFY(writer.Write("two\n"));
        QCOMPARE(ReadAvailable(), QByteArray());
        QTRY_COMPARE(drained, 1);
        QCOMPARE(ReadAvailable(), QByteArray("one\ntwo\n"));
        QCOMPARE(writer.Buffered(), std::size_t(0));
    }

    // With the pipe full, nothing waits: the buffer takes what fits whole and refuses the rest,
    // and everything it took comes out in order once the reader reads again.
    void aFullPipeNeverBlocksAndTheBufferIsBounded()
    {
        constexpr std::size_t Capacity = 256 * 1024;
        TNonBlockingWriter writer(m_pipe[1], Capacity);
        int drained = 0;
        writer.OnDrained = [&] { ++drained; };
        const std::string line = std::string(999, 'x') + '\n';
        int taken = 0;
        // Far more than the pipe and the buffer together hold.
        for (int i = 0; i < 2000; ++i) {
            std::string numbered = std::to_string(i) + line;
            if (writer.Write(numbered))
                ++taken;
            QCoreApplication::processEvents();
        }
        QVERIFY(taken < 2000);
        QVERIFY(writer.Buffered() <= Capacity);
        QVERIFY(writer.Buffered() + line.size() + 4 > Capacity);

        QByteArray read;
        QTRY_VERIFY((read += ReadAvailable(), drained > 0 && writer.Buffered() == 0));
        read += ReadAvailable();
        const QList<QByteArray> lines = read.split('\n');
        QCOMPARE(lines.size(), taken + 1);
        for (int i = 0; i < taken; ++i)
            QCOMPARE(lines[i], QByteArray::number(i) + QByteArray(999, 'x'));
    }

    // A reader that has gone is noticed while writing and while idle alike; writes fail after.
    void aReaderGoneFailsTheWriter_data()
    {
        QTest::addColumn<bool>("idle");
        QTest::newRow("on the next write") << false;
        QTest::newRow("with nothing to write") << true;
    }

    void aReaderGoneFailsTheWriter()
    {
        QFETCH(bool, idle);
        TNonBlockingWriter writer(m_pipe[1], 1024);
        QList<int> errors;
        writer.OnFailed = [&](int error) { errors << error; };
        CloseReader();
        if (!idle)
            QVERIFY(writer.Write("line\n"));
        QTRY_COMPARE(errors, QList<int>{EPIPE});
        QVERIFY(writer.Failed());
        QVERIFY(!writer.Write("more\n"));
        QCoreApplication::processEvents();
        QCOMPARE(errors.size(), 1);
    }

    // The descriptor's file description may be shared, so its mode is put back.
    void restoresTheBlockingMode()
    {
        {
            TNonBlockingWriter writer(m_pipe[1], 1024);
            QVERIFY(::fcntl(m_pipe[1], F_GETFL) & O_NONBLOCK);
            QVERIFY(writer.Write("last words\n"));
        }
        QVERIFY(!(::fcntl(m_pipe[1], F_GETFL) & O_NONBLOCK));
        QCOMPARE(ReadAvailable(), QByteArray("last words\n"));
    }

    // A descriptor that is not open fails on the first attempt to write, with its reason.
    void aClosedDescriptorFails()
    {
        const int closed = m_pipe[1];
        ::close(closed);
        m_pipe[1] = -1;
        TNonBlockingWriter writer(closed, 1024);
        QList<int> errors;
        writer.OnFailed = [&](int error) { errors << error; };
        QVERIFY(writer.Write("line\n"));
        QTRY_COMPARE(errors, QList<int>{EBADF});
    }
};

QTEST_GUILESS_MAIN(tst_NonBlockingWriter)
#include "tst_NonBlockingWriter.moc"
