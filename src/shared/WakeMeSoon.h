#pragma once

#include <QObject>

#include <functional>

// Runs OnWakeUp on a later turn of the event loop. Requests made before it runs merge into one
// run; destroying the object drops a wake-up that is still queued.
class TWakeMeSoon : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWakeMeSoon)

public:
    TWakeMeSoon() = default;

    std::function<void()> OnWakeUp;

    void RequestWakeUp();
    bool Pending() const { return m_pending; }

protected:
    bool event(QEvent *event) override;

private:
    bool m_pending = false;
};
