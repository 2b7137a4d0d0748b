#include "shared/NonBlockingWriter.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Past this much waiting, a write goes out at once instead of at the end of the turn, so that a
// long burst reaches a fast reader while it lasts. Also the size of the buffer's chunks.
constexpr std::size_t ChunkSize = 64 * 1024;
} // namespace

TNonBlockingWriter::TNonBlockingWriter(int fd, std::size_t capacity, QObject *parent)
    : QObject(parent), m_fd(fd), m_capacity(capacity)
{
    m_sendSoon.OnWakeUp = [this] { Send(); };
    m_savedFlags = ::fcntl(fd, F_GETFL);
    if (m_savedFlags < 0)
        return; // not open: the first write says so
    if (!(m_savedFlags & O_NONBLOCK))
        m_madeNonBlocking = ::fcntl(fd, F_SETFL, m_savedFlags | O_NONBLOCK) == 0;
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writable->setEnabled(false);
    connect(m_writable, &QSocketNotifier::activated, this, &TNonBlockingWriter::Send);
    // The write end of a pipe never polls readable, but polls an error once the last reader has
    // gone. A terminal or a socket polls readable with input, so only pipes are watched so.
    struct stat status = {};
    if ((m_savedFlags & O_ACCMODE) == O_WRONLY && ::fstat(fd, &status) == 0 &&
        S_ISFIFO(status.st_mode)) {
        m_readerGone = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_readerGone, &QSocketNotifier::activated, this, &TNonBlockingWriter::CheckReader);
    }
}

TNonBlockingWriter::~TNonBlockingWriter()
{
    OnDrained = nullptr;
    OnFailed = nullptr;
    Send();
    if (m_madeNonBlocking)
        ::fcntl(m_fd, F_SETFL, m_savedFlags);
}

bool TNonBlockingWriter::Write(std::string_view text)
{
    if (m_failed || text.size() > m_capacity - m_buffered)
        return false;
    if (m_chunks.empty() || m_chunks.back().size() + text.size() > ChunkSize) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(ChunkSize, text.size()));
    }
    m_chunks.back().append(text);
    m_buffered += text.size();
    if (m_writable && m_writable->isEnabled())
        return true; // the descriptor is full; it says when it takes more
    if (m_buffered >= ChunkSize)
        Send();
    else
        m_sendSoon.RequestWakeUp();
    return true;
}

void TNonBlockingWriter::Flush()
{
    Send();
}

void TNonBlockingWriter::Send()
{
    if (m_failed)
        return;
    while (!m_chunks.empty()) {
        const std::string &front = m_chunks.front();
        const ssize_t written =
            ::write(m_fd, front.data() + m_frontSent, front.size() - m_frontSent);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0 && (written == 0 || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (m_writable)
                m_writable->setEnabled(true);
            return;
        }
        if (written < 0) {
            Fail(errno);
            return;
        }
        m_frontSent += std::size_t(written);
        m_buffered -= std::size_t(written);
        if (m_frontSent == front.size()) {
            m_chunks.pop_front();
            m_frontSent = 0;
        }
    }
    if (m_writable)
        m_writable->setEnabled(false);
    if (OnDrained)
        OnDrained();
}

void TNonBlockingWriter::CheckReader()
{
    pollfd state = {m_fd, 0, 0};
    if (::poll(&state, 1, 0) > 0 && (state.revents & POLLERR))
        Fail(EPIPE);
}

void TNonBlockingWriter::Fail(int error)
{
    m_failed = true;
    m_chunks.clear();
    m_frontSent = 0;
    m_buffered = 0;
    if (m_writable)
        m_writable->setEnabled(false);
    if (m_readerGone)
        m_readerGone->setEnabled(false);
    if (OnFailed)
        OnFailed(error);
}
