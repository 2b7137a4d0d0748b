#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the thread that made the object, so that
// a log-out, a kill or a service manager ends the program the orderly way. The handler only
// writes the signal's number to a socket pair; everything else runs in the event loop. After the
// first of them is handled, a second one of the same kind ends the program at once, for the user
// who insists.
class TTerminationSignals : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TTerminationSignals)

public:
    // Only one may exist at a time; it restores the default handlers when it goes.
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

signals:
    void Received(int signalNumber);

private:
    void ReadSignals();

    QSocketNotifier *m_notifier = nullptr;
};
