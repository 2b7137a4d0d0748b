#pragma once

#include <QTimer>
#include <QWidget>

#include <string>

class QPlainTextEdit;

// The program's only error log: the lines of caught exceptions, batched for 250 ms so that a
// burst of failures costs one update of the text. A report brings the window up; a note only
// joins the log. Closing it only hides and minimises it.
class TDebugWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDebugWindow)

public:
    // The lines kept; older ones go.
    static constexpr int MaxLines = 10000;
    // A longer line is cut.
    static constexpr std::size_t MaxLineBytes = 4096;
    // What one 250 ms batch may collect.
    static constexpr std::size_t MaxPendingBytes = 1 << 20;

    explicit TDebugWindow(QWidget *owner = nullptr);

    // A report line: queued, and the window shown.
    void AddText(const std::string &text);
    // A note: queued, the window left as it is.
    void AddNote(const std::string &text);
    // The trader asked for the log: everything queued is in it at once, and the window is
    // shown in front, restored if it was minimised.
    void BringUp();

    QPlainTextEdit *ReportLines() const { return m_reportLines; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void Queue(const std::string &text);
    void FlushTimerTimer();

    QPlainTextEdit *m_reportLines;
    QTimer m_flushTimer;
    bool m_flushScheduled = false;
    std::string m_pendingText;
    std::size_t m_droppedLines = 0;
};

// The single debug window, created by the first text that reaches it.
extern TDebugWindow *DebugWindow;

void AddDebugText(TDebugWindow *&window, const std::string &text, QWidget *owner);
// A note for the single debug window, created hidden by the first one.
void AddDebugNote(const std::string &text);
// Shows the single debug window, making it when no text has come yet.
void ShowDebugWindow();

// Makes the debug window the destination of every report and note of the core.
void InstallDebugWindow();
