/*
 * Shows a memo and a button, and on a click passes each memo line to
 * TMainConnection::AlertsArrived as a message of its own. MemoLines cuts the text into lines, and
 * the click handler puts PRAVEL-main and a line break before each.
 */
#include "ui/windows/AlertInjectorWindow.h"

#include "pravel/connection/MainConnection.h"
#include "ui/grid/GridCellPainter.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TAlertInjectorWindow *AlertInjectorWindow = nullptr;

TAlertInjectorWindow::TAlertInjectorWindow(QWidget *owner)
    : QWidget(owner, Qt::Window), m_alertsMemo(new QPlainTextEdit(this)),
      m_alertsTestButton(new QPushButton(QStringLiteral("Send Alerts"), this))
{
    setWindowTitle(QStringLiteral("AlertTestForm"));
    setGeometry(49, 259, 353, 339);
    m_alertsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the button instead of typing a tab character into the memo.
    m_alertsMemo->setTabChangesFocus(true);
    QFont buttonFont = AlertGridFont();
    buttonFont.setPixelSize(11);
    m_alertsTestButton->setFont(buttonFont);
    m_alertsTestButton->setMinimumWidth(113);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(m_alertsMemo, 1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(8, 0, 0, 0);
    buttonRow->addWidget(m_alertsTestButton);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    setTabOrder(m_alertsMemo, m_alertsTestButton);

    connect(m_alertsTestButton, &QPushButton::clicked, this,
            &TAlertInjectorWindow::AlertsTestButtonClick);
}

std::vector<std::string> TAlertInjectorWindow::MemoLines() const
{
    const QString text = m_alertsMemo->toPlainText();
    std::vector<std::string> lines;
    // Splitting an empty text yields one empty part, which would go out as an alert line.
    if (text.isEmpty())
        return lines;
    QStringList parts = text.split(QLatin1Char('\n'));
    // A final line break leaves an empty last part: A, break, B, break splits into A, B and an
    // empty part, which is dropped. After two final breaks one empty line stays.
    if (text.endsWith(QLatin1Char('\n')))
        parts.removeLast();
    for (const QString &part : parts)
        lines.push_back(part.toStdString());
    return lines;
}

void TAlertInjectorWindow::AlertsTestButtonClick()
{
    TMainConnection &connection = TMainConnection::GetInstance();
    // Every line goes out unchanged, an empty one included: the windows decide what it means.
    for (const std::string &line : MemoLines())
        connection.AlertsArrived(true, "PRAVEL-main\r\n" + line, TMessageToServer());
}
