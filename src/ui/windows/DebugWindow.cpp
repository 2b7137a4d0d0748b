#include "ui/windows/DebugWindow.h"

#include "pravel/alerts/FieldLimits.h"
#include "shared/ErrorReports.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <utility>

TDebugWindow *DebugWindow = nullptr;

TDebugWindow::TDebugWindow(QWidget *owner)
    : QWidget(owner, Qt::Window), m_reportLines(new QPlainTextEdit(this))
{
    setWindowTitle(QStringLiteral("Zantiq Debug Window"));
    setGeometry(192, 114, 1142, 656);
    m_reportLines->setReadOnly(true);
    // A failure that repeats all day must not fill the memory; the newest lines are kept.
    m_reportLines->setMaximumBlockCount(MaxLines);
    m_reportLines->setLineWrapMode(
        QPlainTextEdit::NoWrap); // both scroll bars, long lines stay whole
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_reportLines);
    m_flushTimer.setInterval(250);
    connect(&m_flushTimer, &QTimer::timeout, this, &TDebugWindow::FlushTimerTimer);
}

void TDebugWindow::AddText(const std::string &text)
{
    Queue(text);
    show();
}

void TDebugWindow::AddNote(const std::string &text)
{
    Queue(text);
}

void TDebugWindow::BringUp()
{
    if (m_flushScheduled)
        FlushTimerTimer();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TDebugWindow::Queue(const std::string &text)
{
    // The first text of a batch arms the flush; later ones must not push it back.
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        m_flushTimer.start();
    }
    // Between two flushes a burst may add only so much; what is past that is counted instead.
    if (m_pendingText.size() >= MaxPendingBytes) {
        ++m_droppedLines;
        return;
    }
    if (!m_pendingText.empty())
        m_pendingText += "\r\n";
    m_pendingText += CutToBytes(text, MaxLineBytes);
}

void TDebugWindow::FlushTimerTimer()
{
    m_flushScheduled = false;
    m_flushTimer.stop();
    if (m_droppedLines > 0) {
        m_pendingText += "\r\n" + std::to_string(std::exchange(m_droppedLines, 0)) +
                         " more lines in 250 ms were dropped.";
    }
    QString batch = QString::fromUtf8(m_pendingText.data(), qsizetype(m_pendingText.size()));
    batch.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_reportLines->appendPlainText(batch);
    m_pendingText.clear();
}

void TDebugWindow::closeEvent(QCloseEvent *event)
{
    // Hidden, not destroyed: the next report brings it back, still minimised.
    setWindowState(windowState() | Qt::WindowMinimized);
    event->accept();
}

void AddDebugText(TDebugWindow *&window, const std::string &text, QWidget *owner)
{
    if (!window)
        window = new TDebugWindow(owner);
    window->AddText(text);
}

void AddDebugNote(const std::string &text)
{
    if (!DebugWindow)
        DebugWindow = new TDebugWindow();
    DebugWindow->AddNote(text);
}

void ShowDebugWindow()
{
    if (!DebugWindow)
        DebugWindow = new TDebugWindow();
    DebugWindow->BringUp();
}

void InstallDebugWindow()
{
    SetDebugOutputDestination(
        [](const std::string &text) { AddDebugText(DebugWindow, text, nullptr); });
    SetDebugNoteDestination(AddDebugNote);
}
