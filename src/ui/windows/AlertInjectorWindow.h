#pragma once

#include <QWidget>

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

// Feeds alert lines typed by hand to the alert windows, as if the server had sent them.
class TAlertInjectorWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TAlertInjectorWindow)

public:
    explicit TAlertInjectorWindow(QWidget *owner = nullptr);

    QPlainTextEdit *AlertsMemo() const { return m_alertsMemo; }
    QPushButton *AlertsTestButton() const { return m_alertsTestButton; }

    // The memo's lines as the user sees them: none for an empty memo, and no extra empty line
    // after a final line break.
    std::vector<std::string> MemoLines() const;

private:
    void AlertsTestButtonClick();

    QPlainTextEdit *m_alertsMemo;
    QPushButton *m_alertsTestButton;
};

extern TAlertInjectorWindow *AlertInjectorWindow;
