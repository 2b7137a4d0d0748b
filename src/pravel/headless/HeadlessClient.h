#pragma once

#include "journal/JournalTarget.h"
#include "shared/NonBlockingWriter.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class TAlertEntry;

class TMainConnection;

// The program without a display, for scripts: it logs in through the main connection and writes
// every alert as one JSON line to standard output and every change of the feed's health as one
// line to standard error. It is a filter that never waits for its reader: lines go out through
// bounded non-blocking buffers, so the conversation, its pings and its watchdog go on whatever
// the reader does. When the reader falls OutputCapacity behind, alerts are counted instead of
// kept, until it has taken everything; then one line
// {"dropped":N,"from":"…","to":"…"} says how many were lost and when the first and the last of
// them arrived.
class THeadlessClient
{
    Q_DISABLE_COPY_MOVE(THeadlessClient)

public:
    static constexpr std::size_t OutputCapacity = 16 * 1024 * 1024;
    static constexpr std::size_t ErrorCapacity = 1024 * 1024;

    THeadlessClient(TMainConnection &connection, int out, int err);
    // Writes what the streams take at once; the rest is lost with the process.
    ~THeadlessClient();

    void LogIn(const std::string &user, const std::string &password);

    void ReceiveAlert(const TAlertEntry &entry);
    // One line about the feed's health, as the health indicator would show it.
    void ReportHealth(const std::string &text);

    // Standard output takes nothing more, for the errno value given (EPIPE: the reader has gone).
    std::function<void(int error)> OnOutputFailed;

private:
    void OutputDrained();
    void OutputFailed(int error);

    TMainConnection &m_connection;
    // Declared before m_err, so that it goes after it: the two may share a file description,
    // whose mode the first made restores last.
    TNonBlockingWriter m_out;
    TNonBlockingWriter m_err;
    std::uint64_t m_dropped = 0;
    std::string m_firstDropped;
    std::string m_lastDropped;
    bool m_droppingToldOnce = false;
};

struct THeadlessOptions
{
    std::string ServerAddress;
    std::string User;
    std::string Password;
    // Where the accepted alerts are journaled; none by default.
    std::optional<TJournalTarget> Journal;
};

// The exit status when standard output can no longer be written, its reader gone included.
constexpr int OutputFailedExitStatus = 3;
// The exit status of a recorder that could not journal every alert it accepted (each loss is
// counted on standard error). One that cannot journal at all ends at once with 2.
constexpr int JournalLostExitStatus = 4;

// Runs the program without a display until a termination signal or the loss of standard output;
// the exit status of the process.
int RunHeadless(int &argc, char **argv, const THeadlessOptions &options);

// A time (by default the current one) in UTC as ISO 8601 with milliseconds,
// "2026-05-04T13:07:09.120Z".
std::string
UtcTimestamp(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
