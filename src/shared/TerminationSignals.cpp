/*
 * Carries Unix signals into Qt's event loop. WriteSignalNumber puts a byte into one end of a
 * socket pair, the notifier on the other end wakes the loop, and ReadSignals turns the bytes back
 * into numbers and emits them. The pair sits at file scope because a handler is given nothing but
 * the signal number.
 */
#include "shared/TerminationSignals.h"

#include "shared/Exception.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Caught[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the event loop.
int SignalSockets[2] = {-1, -1};

extern "C" void WriteSignalNumber(int signalNumber)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // Non-blocking: with the pipe full, the signals already waiting say enough.
    [[maybe_unused]] const ssize_t written = ::write(SignalSockets[0], &byte, 1);
    errno = savedErrno;
}

void SetHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

TTerminationSignals::TTerminationSignals(QObject *parent) : QObject(parent)
{
    // -1 means that no object exists; the destructor puts it back, so another can be made later.
    PRAVEL_ASSERT(SignalSockets[0] < 0);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalSockets) != 0)
        throw Exception("No socket pair for the termination signals");
    m_notifier = new QSocketNotifier(SignalSockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TTerminationSignals::ReadSignals);
    // Comes after the socket pair, so that the handler has a descriptor to write to.
    for (const int signalNumber : Caught)
        SetHandler(signalNumber, WriteSignalNumber);
}

TTerminationSignals::~TTerminationSignals()
{
    // The handlers go before the descriptors, or a late signal would write to a closed or reused
    // one.
    for (const int signalNumber : Caught)
        SetHandler(signalNumber, SIG_DFL);
    delete m_notifier;
    ::close(SignalSockets[0]);
    ::close(SignalSockets[1]);
    SignalSockets[0] = SignalSockets[1] = -1;
}

void TTerminationSignals::ReadSignals()
{
    char bytes[16];
    ssize_t count;
    // Reads until nothing is left; the socket is non-blocking, so the last read fails instead of
    // waiting.
    while ((count = ::read(SignalSockets[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            const int signalNumber = static_cast<unsigned char>(bytes[i]);
            // Reset before the emit, so that a repeated signal works even while a slot is still
            // busy with the first.
            SetHandler(signalNumber, SIG_DFL);
            emit Received(signalNumber);
        }
    }
}
