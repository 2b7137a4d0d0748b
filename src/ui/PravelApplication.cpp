#include "ui/PravelApplication.h"

#include "shared/Exception.h"
#include "ui/grid/ShownText.h"

TPravelApplication::TPravelApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TPravelApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const Exception &e) {
        ShowError(QString::fromStdString(e.Message()));
    } catch (const std::exception &e) {
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(QStringLiteral("Unknown error."));
    }
    return false;
}

void TPravelApplication::ShowError(const QString &text)
{
    // A failure inside the message box's own event loop must not stack a second box on it.
    if (m_showingError) {
        qWarning("%s", qPrintable(text));
        return;
    }
    m_showingError = true;
    // The text of an exception may carry what a server sent.
    ShowPlainMessage(activeWindow(), QMessageBox::Critical, applicationDisplayName(), text);
    m_showingError = false;
}
