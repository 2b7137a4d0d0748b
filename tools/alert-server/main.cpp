// pravel-alert-server: an alert server that speaks the client's protocol, for the demo and the
// tests. See --help.
#include "AlertServer.h"
#include "ClientSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// The text shown by --help. Its port, commands and output lines are written out by hand, so a
// change to any of them has to be made here too.
const char Description[] =
    "An alert server for Pravel Trading Alerts, for demonstrations and tests.\n"
    "\n"
    "It listens on TCP (loopback, port 9338 unless told otherwise) and, with --http-port, for\n"
    "the HTTP tunnel. A client sends the two preamble lines, then compressed request frames;\n"
    "the server answers with compressed response frames. Commands:\n"
    "  login               answered with \"SESSION ID\" and a new id, or \"STOP\" and a reason\n"
    "                      (any user name with a non-empty password, or the --user account)\n"
    "  listen_for_alerts   subscribes; alerts come as frames under its message id\n"
    "  add_alert_category  the feed starts once a client is logged in, listening and has\n"
    "                      added the feed's category\n"
    "  ping                answered under its message id\n"
    "\n"
    "The feed sends synthetic alerts for all eight windows at --rate alerts per second, or the\n"
    "lines of a --replay file (each line one field line such as\n"
    "\"w_id=1&symbol=AAPL&last=187.20&prev_close=191.00&sma_divergence=-1.50&time=10%3A31%3A05\")."
    "\n"
    "\n"
    "Every request received is logged, decoded, as one JSON object per line (passwords masked),\n"
    "together with connections, answers, faults and closures. On start the server prints\n"
    "\"listening tcp ADDRESS:PORT\" (and \"listening http ADDRESS:PORT\") on standard output.\n"
    "\n"
    "Fault modes count the frames sent on one connection and strike right after the given\n"
    "number, in the same write.";

// Reads an option that takes a whole number from 0 up. An option not given yields nullopt and
// leaves valid alone, so a caller can tell it from an explicit 0. A bad value prints a message and
// clears valid, yet a number is still returned; main must check valid before it uses the result.
std::optional<int> Count(const QCommandLineParser &parser, const QCommandLineOption &option,
                         bool &valid)
{
    if (!parser.isSet(option))
        return std::nullopt;
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    // toInt returns 0 on failure, so ok is what separates "0" from "abc". A number too large for
    // an int, such as 3000000000, fails here as well.
    if (!ok || value < 0) {
        std::fprintf(stderr, "pravel-alert-server: --%s takes a count, not \"%s\"\n",
                     qPrintable(option.names().constFirst()), qPrintable(parser.value(option)));
        // valid is only ever cleared, so a good option read later cannot hide an earlier mistake.
        valid = false;
    }
    return value;
}

// Works like Count, with nullopt for an option not given, but for the range of a port; 0 is
// allowed and lets the system pick.
std::optional<quint16> Port(const QCommandLineParser &parser, const QCommandLineOption &option,
                            bool &valid)
{
    if (!parser.isSet(option))
        return std::nullopt;
    bool ok = false;
    const uint value = parser.value(option).toUInt(&ok);
    // The range is checked on the wide type, before the narrowing below: 70000 would otherwise
    // turn into port 4464.
    if (!ok || value > 65535) {
        std::fprintf(stderr, "pravel-alert-server: --%s takes a port from 0 to 65535\n",
                     qPrintable(option.names().constFirst()));
        valid = false;
    }
    return quint16(value);
}

} // namespace

// Declares the options, lets Qt parse them, copies the values into a TServerOptions, starts the
// server and runs the event loop. The exit status is 2 for a value refused here and 1 when the
// server cannot start.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pravel-alert-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                    QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1"));
    // No default value is given to the parser: without the option, the 9338 set in TServerOptions
    // stays in force.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("TCP port (default 9338; 0 picks a free one)."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption httpPort(
        QStringLiteral("http-port"),
        QStringLiteral("Also serve the HTTP tunnel on this port (0 picks a free one)."),
        QStringLiteral("PORT"));
    const QCommandLineOption user(QStringLiteral("user"),
                                  QStringLiteral("Accept only this user name (with --password)."),
                                  QStringLiteral("NAME"));
    const QCommandLineOption password(QStringLiteral("password"),
                                      QStringLiteral("The password of the --user account."),
                                      QStringLiteral("PASSWORD"));
    // This default reaches the options even when the user gives no category, replacing the one in
    // TServerOptions, so the two have to agree.
    const QCommandLineOption category(
        QStringLiteral("category"),
        QStringLiteral("The feed's alert category (default PRAVEL-main)."), QStringLiteral("NAME"),
        QStringLiteral("PRAVEL-main"));
    const QCommandLineOption rate(QStringLiteral("rate"),
                                  QStringLiteral("Alerts per second per client (default 2; 0: no "
                                                 "feed)."),
                                  QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption replay(
        QStringLiteral("replay"),
        QStringLiteral("Send the field lines of FILE instead of synthetic alerts (empty lines and "
                       "lines starting with # are skipped)."),
        QStringLiteral("FILE"));
    const QCommandLineOption loop(QStringLiteral("loop"),
                                  QStringLiteral("Start the --replay file over at its end."));
    const QCommandLineOption seed(
        QStringLiteral("seed"), QStringLiteral("Seed of the synthetic feed, for repeatable runs."),
        QStringLiteral("N"));
    // The third alert on connection 2, for example, ends in "&conn=2&seq=3".
    const QCommandLineOption sequence(
        QStringLiteral("sequence"),
        QStringLiteral("End every alert's field line with \"&conn=ID&seq=N\": the connection and "
                       "the alert's number on it, counting from 1."));
    const QCommandLineOption stampSendTime(
        QStringLiteral("stamp-send-time"),
        QStringLiteral("End every alert's field line with \"&sent_ns=T\": the server's monotonic "
                       "clock in nanoseconds when the alert was made."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Copy every byte sent on the first connection to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption log(
        QStringLiteral("log"), QStringLiteral("Write the log to FILE (default: standard output)."),
        QStringLiteral("FILE"));
    const QCommandLineOption ignorePings(QStringLiteral("ignore-pings"),
                                         QStringLiteral("Fault: never answer a ping."));
    const QCommandLineOption closeAfter(
        QStringLiteral("close-after"),
        QStringLiteral("Fault: close the connection after N frames."), QStringLiteral("N"));
    const QCommandLineOption resetAfter(
        QStringLiteral("reset-after"),
        QStringLiteral("Fault: reset the connection (TCP RST) after N frames."),
        QStringLiteral("N"));
    const QCommandLineOption corruptAfter(
        QStringLiteral("corrupt-after"),
        QStringLiteral("Fault: send bytes that are no valid compressed data after N frames."),
        QStringLiteral("N"));
    // The number in the text is TClientSession::HugeLength, 0x7fffffff, the largest signed 32-bit
    // value.
    const QCommandLineOption hugeLengthAfter(
        QStringLiteral("huge-length-after"),
        QStringLiteral(
            "Fault: send a frame header announcing 2147483647 body bytes after N frames."),
        QStringLiteral("N"));
    // The 256 MiB are TClientSession::BombBytes, 256 << 20 or 268435456 bytes; the text has to
    // follow that constant.
    const QCommandLineOption bombAfter(
        QStringLiteral("bomb-after"),
        QStringLiteral("Fault: send a decompression bomb after N frames: one frame of 256 MiB of "
                       "zeros, a few hundred KiB compressed."),
        QStringLiteral("N"));
    const QCommandLineOption partialFrame(
        QStringLiteral("partial-frame"),
        QStringLiteral("Fault: with --close-after or --reset-after, send the first K bytes of one "
                       "more frame (at most all but its last byte) before the connection ends."),
        QStringLiteral("K"));
    // The delay applies to each byte, so it adds up quickly: 1000 bytes at 5 ms take about five
    // seconds.
    const QCommandLineOption drip(QStringLiteral("drip"),
                                  QStringLiteral("Fault: send every byte on its own, MS "
                                                 "milliseconds apart."),
                                  QStringLiteral("MS"));
    const QCommandLineOption stopLogin(QStringLiteral("stop-login"),
                                       QStringLiteral("Fault: answer every login with STOP and "
                                                      "TEXT, then close."),
                                       QStringLiteral("TEXT"));
    // With 1, the first connection gets the faults and the next one, such as a client's reconnect,
    // runs without them.
    const QCommandLineOption faulty(QStringLiteral("faulty-connections"),
                                    QStringLiteral("Apply the faults to the first K connections "
                                                   "only (default: all)."),
                                    QStringLiteral("K"));
    // An option declared above has to be registered as well, or process() rejects it on the
    // command line as unknown.
    parser.addOptions(
        {listen,       port,       httpPort,   user,         password,        category,
         rate,         replay,     loop,       seed,         sequence,        log,
         ignorePings,  closeAfter, resetAfter, corruptAfter, hugeLengthAfter, bombAfter,
         partialFrame, drip,       stopLogin,  faulty});
    parser.addOptions({stampSendTime, record});
    // Handles --help, unknown options and missing values by itself: it prints a message and exits
    // the program, so the code below sees a command line that parsed.
    parser.process(application);

    // Shared by all the checks below. They report and carry on, so one run shows every bad value
    // and not just the first.
    bool valid = true;
    TServerOptions options;
    // Takes a numeric IPv4 or IPv6 address; a host name is not looked up but refused.
    if (!options.ListenAddress.setAddress(parser.value(listen))) {
        std::fprintf(stderr, "pravel-alert-server: --listen takes an IP address\n");
        valid = false;
    }
    // Assigned only when given, to keep the default port. HttpPort below takes the nullopt as it
    // is, since for it no value means no tunnel.
    if (const auto given = Port(parser, port, valid))
        options.Port = *given;
    options.HttpPort = Port(parser, httpPort, valid);
    options.User = parser.value(user);
    options.Password = parser.value(password);
    // True when exactly one of the two is given. With neither, User and Password stay empty and
    // there is no fixed account.
    if (parser.isSet(user) != parser.isSet(password)) {
        std::fprintf(stderr, "pravel-alert-server: --user and --password go together\n");
        valid = false;
    }
    options.Category = parser.value(category);
    bool rateOk = false;
    options.Rate = parser.value(rate).toDouble(&rateOk);
    // A rate of 0 passes, because it is the way to turn the feed off.
    if (!rateOk || options.Rate < 0) {
        std::fprintf(stderr, "pravel-alert-server: --rate takes a number of alerts per second\n");
        valid = false;
    }
    options.ReplayFile = parser.value(replay);
    options.Loop = parser.isSet(loop);
    if (parser.isSet(seed))
        options.Seed = parser.value(seed).toUInt();
    options.Sequence = parser.isSet(sequence);
    options.StampSendTime = parser.isSet(stampSendTime);
    options.RecordFile = parser.value(record);
    options.LogFile = parser.value(log);
    options.IgnorePings = parser.isSet(ignorePings);
    // The five thresholds stay optional, so that 0 remains a count one can ask for and differs
    // from a fault that is not wanted.
    options.CloseAfter = Count(parser, closeAfter, valid);
    options.ResetAfter = Count(parser, resetAfter, valid);
    options.CorruptAfter = Count(parser, corruptAfter, valid);
    options.HugeLengthAfter = Count(parser, hugeLengthAfter, valid);
    options.BombAfter = Count(parser, bombAfter, valid);
    // Here a missing option and 0 mean the same, so the optional is folded into a plain number;
    // the same goes for the drip and the number of faulty connections.
    options.PartialFrameBytes = Count(parser, partialFrame, valid).value_or(0);
    options.DripMilliseconds = Count(parser, drip, valid).value_or(0);
    // Asks whether the option was given, not whether its text is empty: an empty TEXT still makes
    // every login end in STOP.
    if (parser.isSet(stopLogin))
        options.StopLogin = parser.value(stopLogin);
    options.FaultyConnections = Count(parser, faulty, valid).value_or(0);
    // Tested once all the values have been read and before a port is opened.
    if (!valid)
        return 2;

    // Declared after application and options and therefore destroyed before them: Qt's sockets and
    // timers need the application, and a session keeps a reference to its options, not a copy.
    TAlertServer server(options);
    QString error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "pravel-alert-server: %s\n", qPrintable(error));
        return 1;
    }
    // Printed after a successful start, so whoever reads the line can connect at once. The port is
    // asked of the server because with --port 0 the options still hold 0 and not the port that was
    // picked.
    std::printf("listening tcp %s:%u\n", qPrintable(options.ListenAddress.toString()),
                unsigned(server.TcpPort()));
    if (options.HttpPort)
        std::printf("listening http %s:%u\n", qPrintable(options.ListenAddress.toString()),
                    unsigned(server.HttpPort()));
    // Standard output is buffered in blocks when it goes to a pipe or file. Without the flush a
    // test waiting for these lines could wait indefinitely, since exec() does not return while the
    // server runs.
    std::fflush(stdout);
    return application.exec();
}
