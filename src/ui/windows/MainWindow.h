#pragma once

#include "ui/PlainTextLabel.h"
#include "ui/windows/AlertWindow.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TAlertAnnouncer;
class TDeskJournal;
class TFeedLossAlarm;
class TJournalPage;
class TFeedHealthIndicator;
class THistoryWindow;
class TSettingsStore;
struct TFeedHealthStatus;
class TWatchlistDialog;
class TWindowPlacement;

// The main window: login controls and status on one page, the buttons that open the eight
// alert windows and the linking window on the other. It creates the alert windows and keeps
// their placement, state and visibility, and the user name, in the settings between runs.
class TMainWindow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMainWindow)

public:
    // A desk fed from the journal instead of the server (pravel-alerts --replay): it never logs
    // in nor connects, journals nothing and saves no setting (it reads the layout), and its
    // alert windows keep time on WindowClock, the replayed clock, so that their lists expire as
    // they did when the alerts came.
    struct TReplayMode
    {
        TMonotonicClock WindowClock = MonotonicNow;
    };

    // Reads the settings from the user's own file, or from settingsFile when one is given.
    explicit TMainWindow(const QString &settingsFile = QString(),
                         std::optional<TReplayMode> replay = std::nullopt);
    // Saves the settings, unless QuitOrderly already has.
    ~TMainWindow() override;

    // Writes every setting to the file; a write that fails ends the saving there. Never raises.
    void SaveSettings() noexcept;
    // The one way the program ends in order (the main window closed, a termination signal):
    // saves the settings while every window is still as the user left it, then ends the event
    // loop, which closes the other windows.
    void QuitOrderly();

    const TAlertWindows &AlertWindows() const { return m_alertWindows; }

    // The watchlist every alert window marks; a new one is saved at once.
    const TWatchlist &Watchlist() const { return m_watchlist; }
    void SetWatchlist(const TWatchlist &watchlist);
    // Opens the watchlist editor; its OK sets the list it holds.
    void EditWatchlist();
    TWatchlistDialog *WatchlistDialog() const { return m_watchlistDialog; }
    QTabWidget *Pages() const { return m_pages; }
    TPlainTextLabel *StatusLabel() const { return m_statusLabel; }
    TFeedHealthIndicator *FeedHealthIndicator() const { return m_feedHealthIndicator; }
    QLineEdit *UsernameEdit() const { return m_usernameEdit; }
    QLineEdit *PasswordEdit() const { return m_passwordEdit; }
    QPushButton *LoginButton() const { return m_loginButton; }
    QPushButton *ResetConnectionButton() const { return m_resetConnectionButton; }
    // Button n (1 … 8) opens alert window n.
    QPushButton *WindowButton(int n) const { return m_windowButtons.at(n - 1); }
    QPushButton *ConfigureExternalLinkingButton() const { return m_configureExternalLinkingButton; }
    // Opens the debug window, where the program's notes wait without ever opening it.
    QPushButton *DebugWindowButton() const { return m_debugWindowButton; }
    QPushButton *HistoryButton() const { return m_historyButton; }

    // Which alerts make a sound or a desktop notification; the program connects it to the
    // speaker and the notification service.
    TAlertAnnouncer &Announcer() const { return *m_announcer; }
    // When the feed's loss and return are announced; it hears the connection's health, the
    // program connects it to a sound of its own and the notification service.
    TFeedLossAlarm &FeedLossAlarm() const { return *m_feedLossAlarm; }
    // What the windows accept is journaled through it, when the program allows.
    TDeskJournal &Journal() const { return *m_journal; }
    TJournalPage *JournalPage() const { return m_journalPage; }

    // Shows alert window tag (1 … 8) in front, as its button on the Windows page does.
    void ShowAlertWindow(int tag);
    // Shows the history of the journaled alerts in front; with a window number (1 … 8), of that
    // window alone.
    void ShowHistory(int windowNumber = 0);
    // The history window while it is open.
    THistoryWindow *HistoryWindow() const;

    bool IsReplay() const { return m_replay; }
    // A replay desk's mark after every window's caption ("replay 09:31:05") and its status line.
    void ShowReplay(const QString &titleMark, const QString &status);
signals:
    void watchlistChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *CreateConnectionPage();
    QWidget *CreateWindowsPage();
    QWidget *CreateAlertsPage();
    // Gives the tabs, and the buttons and labelled fields of each page, Alt+letter accelerators.
    void MarkAccelerators();
    void CreateAlertWindows(const TMonotonicClock &clock);
    void AddJournalPage();
    void ReadSettings();

    void LoginButtonClick();
    void ResetConnectionButtonClick();
    void ConfigureExternalLinkingButtonClick();
    void UpdateStatus();
    void ShowFeedHealth(const TFeedHealthStatus &status);

    QTabWidget *m_pages;
    TPlainTextLabel *m_statusLabel = nullptr;
    TFeedHealthIndicator *m_feedHealthIndicator = nullptr;
    QLineEdit *m_usernameEdit = nullptr;
    QLineEdit *m_passwordEdit = nullptr;
    QPushButton *m_loginButton = nullptr;
    QPushButton *m_resetConnectionButton = nullptr;
    std::array<QPushButton *, 8> m_windowButtons{};
    QPushButton *m_configureExternalLinkingButton = nullptr;
    QPushButton *m_debugWindowButton = nullptr;
    QPushButton *m_historyButton = nullptr;
    QPointer<THistoryWindow> m_historyWindow;

    const bool m_replay;
    TAlertAnnouncer *m_announcer;
    TFeedLossAlarm *m_feedLossAlarm;
    TDeskJournal *m_journal;
    TJournalPage *m_journalPage = nullptr;
    TAlertWindows m_alertWindows;
    std::vector<TWindowPlacement *> m_placements;
    std::unique_ptr<TSettingsStore> m_settings;
    bool m_savedForQuit = false;
    TWatchlist m_watchlist;
    TWatchlistDialog *m_watchlistDialog = nullptr;
};

extern TMainWindow *MainWindow;
