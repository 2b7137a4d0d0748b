#pragma once

#include <QTimer>
#include <QWidget>

#include <string>

class QPlainTextEdit;

// The program's only error log: the lines of caught exceptions, batched for 250 ms so that a
// burst of failures costs one update of the text. Closing it only hides and minimises it.
class TMiscDebugWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMiscDebugWindow)

public:
    // The lines kept; older ones go.
    static constexpr int MaxLines = 10000;
    // A longer line is cut.
    static constexpr std::size_t MaxLineBytes = 4096;
    // What one 250 ms batch may collect.
    static constexpr std::size_t MaxPendingBytes = 1 << 20;

    explicit TMiscDebugWindow(QWidget *owner = nullptr);

    void AddText(const std::string &text);

    QPlainTextEdit *ReportLines() const { return m_reportLines; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void FlushTimerTimer();

    QPlainTextEdit *m_reportLines;
    QTimer m_flushTimer;
    bool m_flushScheduled = false;
    std::string m_pendingText;
    std::size_t m_droppedLines = 0;
};

// The single debug window, created by the first text that reaches it.
extern TMiscDebugWindow *MiscDebugWindow;

void AddDebugText(TMiscDebugWindow *&window, const std::string &text, QWidget *owner);

// Makes the debug window the destination of every report of the core.
void InstallDebugWindow();
