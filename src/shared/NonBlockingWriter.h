#pragma once

#include "shared/WakeMeSoon.h"

#include <QObject>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

class QSocketNotifier;

// Writes to a file descriptor without ever waiting for it, so that a reader who stops reading
// never stops the event loop. What the descriptor does not take at once waits in a buffer of at
// most Capacity bytes and goes out from the event loop as the descriptor becomes writable. Small
// writes are gathered until the end of the turn, so a burst costs few system calls. A pipe whose
// reader has gone is noticed even while there is nothing to write.
//
// The descriptor is switched to non-blocking for the object's life; its file description may be
// shared (a terminal, 2>&1), so the old mode is restored when the object goes.
class TNonBlockingWriter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TNonBlockingWriter)

public:
    TNonBlockingWriter(int fd, std::size_t capacity, QObject *parent = nullptr);
    // Makes one last attempt to write what is buffered; what the descriptor does not take at once
    // is dropped.
    ~TNonBlockingWriter() override;

    // Queues the text whole; false, with nothing queued, when it does not fit in the buffer or
    // the descriptor has failed.
    bool Write(std::string_view text);
    // Writes now as much as the descriptor takes.
    void Flush();

    std::size_t Buffered() const { return m_buffered; }
    std::size_t Capacity() const { return m_capacity; }
    bool Failed() const { return m_failed; }

    // Everything buffered has been written.
    std::function<void()> OnDrained;
    // The descriptor takes nothing more, for the errno value given (EPIPE: the reader has gone).
    // Called once; the buffer is dropped and every later Write fails.
    std::function<void(int error)> OnFailed;

private:
    void Send();
    void CheckReader();
    void Fail(int error);

    const int m_fd;
    const std::size_t m_capacity;
    int m_savedFlags = -1;
    bool m_madeNonBlocking = false;
    // Chunks rather than one string, so that a slow reader never makes the buffer move.
    std::deque<std::string> m_chunks;
    std::size_t m_frontSent = 0;
    std::size_t m_buffered = 0;
    bool m_failed = false;
    TWakeMeSoon m_sendSoon;
    QSocketNotifier *m_writable = nullptr;
    QSocketNotifier *m_readerGone = nullptr;
};
