#include "shared/WakeMeSoon.h"

#include "shared/Exception.h"
#include "shared/ErrorReports.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
// Posted events queue first in, first out with the loop's other posted events, which keeps the
// order of wake-ups requested by several objects.
const QEvent::Type WakeUpEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
} // namespace

void TWakeMeSoon::RequestWakeUp()
{
    if (m_pending)
        return;
    m_pending = true;
    QCoreApplication::postEvent(this, new QEvent(WakeUpEvent));
}

bool TWakeMeSoon::event(QEvent *event)
{
    if (event->type() != WakeUpEvent)
        return QObject::event(event);
    // Cleared first, so that a request made by the callback itself leads to one more run.
    m_pending = false;
    if (OnWakeUp) {
        try {
            OnWakeUp();
        } catch (const std::exception &e) {
            ReportException(e, "WakeMeSoon, TWakeMeSoon.WakeUp");
        }
    }
    return true;
}
