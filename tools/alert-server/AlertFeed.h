#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Makes the field lines of realistic alerts for all eight windows: quickstrike down and up
// with prices, divergence and time; Bollinger adds and deletes for a few recurring symbols per
// window, so that rows move and expire; break-low and break-high symbols.
class TSyntheticAlerts
{
public:
    explicit TSyntheticAlerts(std::uint32_t seed);
    std::string Next();

private:
    struct TQuote
    {
        double PrevClose;
        double Last;
    };
    struct TBand
    {
        double Last;
        double PrevClose;
        double DistFromBB;
    };

    double Uniform(double low, double high);
    int Pick(int count);
    TQuote &Quote(const std::string &symbol);
    std::string QuickStrike(int window);
    std::string Bollinger(int window);
    std::string Break(int window);

    std::mt19937 m_random;
    std::map<std::string, TQuote> m_quotes;
    // The symbols each Bollinger window lists at the moment, with their last values.
    std::map<int, std::map<std::string, TBand>> m_listed;
};

// Sends alert texts ("category" CR LF field line) to OnAlert at a steady rate, synthetic or
// from the lines of a file, from the moment Start is called.
class TAlertFeed : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertFeed)

public:
    // Lines: replayed in order (once, or over and over with loop); none: synthetic alerts.
    TAlertFeed(std::string category, double perSecond, std::vector<std::string> lines, bool loop,
               std::uint32_t seed);

    std::function<void(const std::string &text)> OnAlert;
    // A replay without loop has sent its last line; the argument is the number sent.
    std::function<void(std::int64_t sent)> OnEnd;
    // Ends every field line with "&sent_ns=" and the monotonic clock in nanoseconds.
    bool StampSendTime = false;

    void Start();

    // The lines of a replay file: empty lines and lines starting with '#' are left out.
    static bool ReadLines(const QString &fileName, std::vector<std::string> &lines);

private:
    void Tick();
    bool NextLine(std::string &line);

    std::string m_category;
    double m_perSecond;
    std::vector<std::string> m_lines;
    std::size_t m_nextLine = 0;
    bool m_loop;
    std::unique_ptr<TSyntheticAlerts> m_synthetic;
    QTimer m_timer;
    QElapsedTimer m_clock;
    std::int64_t m_sent = 0;
};
