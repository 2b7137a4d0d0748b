#pragma once

#include <QApplication>

// The application object. An exception that escapes an event handler is shown to the user in a
// message box, and the program goes on: no exception ever crosses the event loop.
class TPravelApplication : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPravelApplication)

public:
    TPravelApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

private:
    void ShowError(const QString &text);

    bool m_showingError = false;
};
