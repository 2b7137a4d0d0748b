#pragma once

#include "journal/JournalTarget.h"
#include "shared/WakeMeSoon.h"

#include <QObject>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

class TMainConnection;

// The program without a display, for scripts: it logs in through the main connection and writes
// every alert as one JSON line to Out and every change of the feed's health as one line to Err.
// Lines reach the streams at the end of each turn of the event loop, so a burst costs one flush
// and a reader of a pipe never waits for more than the turn.
class THeadlessClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THeadlessClient)

public:
    THeadlessClient(TMainConnection &connection, std::FILE *out, std::FILE *err);
    ~THeadlessClient() override;

    void LogIn(const std::string &user, const std::string &password);

    void ReceiveAlert(int WindowId, const std::string &Data);
    // One line about the feed's health, as the health indicator would show it.
    void ReportHealth(const std::string &text);

    // Writes out what is buffered; also done at the end of every turn that wrote.
    void Flush();

    // The first line of a password file or of standard input, without its line end; nothing when
    // the stream holds no line or the line is empty.
    static std::optional<std::string> ReadPasswordLine(std::FILE *stream);

private:
    void Write(std::FILE *stream, const std::string &line);

    TMainConnection &m_connection;
    std::FILE *m_out;
    std::FILE *m_err;
    TWakeMeSoon m_flush;
};

struct THeadlessOptions
{
    std::string ServerAddress;
    std::string User;
    std::string Password;
    // Where the accepted alerts are journaled; none by default.
    std::optional<TJournalTarget> Journal;
};

// Runs the program without a display until a termination signal; the exit code of the process.
int RunHeadless(int &argc, char **argv, const THeadlessOptions &options);

// A time (by default the current one) in UTC as ISO 8601 with milliseconds,
// "2026-05-04T13:07:09.120Z".
std::string
UtcTimestamp(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
