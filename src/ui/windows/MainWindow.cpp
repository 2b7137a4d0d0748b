#include "ui/windows/MainWindow.h"

#include "pravel/DeskJournal.h"
#include "ui/windows/JournalPage.h"

#include "pravel/announce/AlertAnnouncer.h"
#include "pravel/announce/FeedLossAlarm.h"
#include "pravel/connection/MainConnection.h"
#include "pravel/settings/DeclaredSettings.h"
#include "pravel/watchlist/Watchlist.h"
#include "shared/ErrorReports.h"
#include "ui/Accelerators.h"
#include "ui/AlertWindowSettings.h"
#include "ui/AnnounceMenuActions.h"
#include "ui/FeedHealthView.h"
#include "ui/FirstRunLayout.h"
#include "ui/HistoryWindowSettings.h"
#include "ui/PlainTextLabel.h"
#include "ui/ReplayDesk.h"
#include "ui/WindowPlacement.h"
#include "ui/grid/ShownText.h"
#include "ui/windows/AlertInjectorWindow.h"
#include "ui/windows/AnnouncementsPage.h"
#include "ui/windows/DebugWindow.h"
#include "ui/windows/ExternalLinkingWindow.h"
#include "ui/windows/HistoryWindow.h"
#include "ui/windows/WatchlistDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSessionManager>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>
#include <utility>

TMainWindow *MainWindow = nullptr;

namespace {

// Said once a run, for a user who misses the layout of an X11 desktop.
void NoteThatTheCompositorPlaces()
{
    static bool said = false;
    if (!std::exchange(said, true))
        NoteInDebugLog("Window places and minimised states are left to the Wayland compositor, "
                       "which tells a program neither; the saved ones are kept for the next run on "
                       "X11 or XWayland (QT_QPA_PLATFORM=xcb).");
}

const QString MainCaption = QStringLiteral("Pravel TEST 1.1.1");

} // namespace

TMainWindow::TMainWindow(const QString &settingsFile, std::optional<TReplayMode> replay)
    : m_pages(new QTabWidget(this)), m_replay(replay.has_value()),
      m_announcer(new TAlertAnnouncer()), m_feedLossAlarm(new TFeedLossAlarm()),
      m_journal(new TDeskJournal(TJournalTarget::DefaultFile(), this))
{
    m_announcer->setParent(this);
    m_feedLossAlarm->setParent(this);
    // One mute for every sound the desk makes.
    m_feedLossAlarm->IsMuted = [this] { return m_announcer->Muted(); };
    setWindowTitle(MainCaption);
    move(70, 123);
    resize(353, 235);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    m_pages->addTab(CreateConnectionPage(), QStringLiteral("Connection"));
    m_pages->addTab(CreateWindowsPage(), QStringLiteral("Windows"));
    m_pages->addTab(CreateAlertsPage(), QStringLiteral("Alerts"));
    // A replay keeps no journal of its own.
    if (!m_replay)
        AddJournalPage();
    m_pages->setCurrentIndex(0);
    // Never smaller than its contents, so that no caption is ever clipped.
    resize(size().expandedTo(minimumSizeHint()));

    if (m_replay) {
        // Nothing here reaches the server: the connection is never even made.
        for (QWidget *login :
             {static_cast<QWidget *>(m_usernameEdit), static_cast<QWidget *>(m_passwordEdit),
              static_cast<QWidget *>(m_loginButton),
              static_cast<QWidget *>(m_resetConnectionButton)})
            login->setEnabled(false);
        CreateAlertWindows(replay->WindowClock);
    } else {
        TMainConnection &connection = TMainConnection::GetInstance();
        connection.OnStatusChange = [this] { UpdateStatus(); };
        UpdateStatus();
        CreateAlertWindows(MonotonicNow);
        // The connection outlives every main form; a form that is gone stops listening.
        connection.AddHealthObserver(
            [form = QPointer<TMainWindow>(this)](const TFeedHealthStatus &status) {
                if (form) {
                    form->ShowFeedHealth(status);
                    form->m_feedLossAlarm->Observe(status);
                }
            });
        ShowFeedHealth(connection.Health());
        m_feedLossAlarm->Observe(connection.Health());
    }
    MarkAccelerators();

    m_settings = settingsFile.isEmpty() ? std::make_unique<TSettingsStore>()
                                        : std::make_unique<TSettingsStore>(settingsFile);
    ReadSettings();
    // Typing starts where it is wanted: the user name, or the password once a name is known.
    if (!m_replay)
        (m_usernameEdit->text().isEmpty() ? m_usernameEdit : m_passwordEdit)->setFocus();

    // The end of the desktop session: the layout is saved while it still stands.
    if (!m_replay)
        connect(qApp, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager &) { SaveSettings(); });
}

TMainWindow::~TMainWindow()
{
    // After the quit the windows are closed; saving now would record them as hidden.
    if (!m_savedForQuit)
        SaveSettings();
    // Its searches end before the journal and the windows they read for.
    delete m_historyWindow;
    m_settings.reset();
    if (!m_replay)
        TMainConnection::GetInstance().OnStatusChange = nullptr;
    // The alert windows outlive everything else the program made; they go last.
    for (TAlertWindow *window : m_alertWindows)
        delete window;
    if (MainWindow == this)
        MainWindow = nullptr;
}

QWidget *TMainWindow::CreateConnectionPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Connection"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(8, 8, 8, 8);

    m_statusLabel = new TPlainTextLabel;
    m_statusLabel->setAccessibleName(QStringLiteral("Status"));
    grid->addWidget(new QLabel(QStringLiteral("Status:")), 0, 0);
    grid->addWidget(m_statusLabel, 0, 1, 1, 3);
    grid->setRowMinimumHeight(1, 16);
    m_feedHealthIndicator = new TFeedHealthIndicator;
    grid->addWidget(new QLabel(QStringLiteral("Feed:")), 1, 0);
    grid->addWidget(m_feedHealthIndicator, 1, 1, 1, 3);

    m_usernameEdit = new QLineEdit;
    m_passwordEdit = new QLineEdit;
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 126")); // '~'
    m_usernameEdit->setMinimumWidth(121);
    m_passwordEdit->setMinimumWidth(121);
    const auto buddyLabel = [](const QString &caption, QWidget *buddy) {
        auto *label = new QLabel(caption);
        label->setBuddy(buddy);
        return label;
    };
    grid->addWidget(buddyLabel(QStringLiteral("Username:"), m_usernameEdit), 2, 0, 1, 2);
    grid->addWidget(buddyLabel(QStringLiteral("Password:"), m_passwordEdit), 2, 2, 1, 2);
    grid->addWidget(m_usernameEdit, 3, 0, 1, 2);
    grid->addWidget(m_passwordEdit, 3, 2, 1, 2);

    m_loginButton = new QPushButton(QStringLiteral("Login"));
    m_resetConnectionButton = new QPushButton(QStringLiteral("Reset Connection"));
    m_loginButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_loginButton);
    buttons->addWidget(m_resetConnectionButton);
    buttons->addStretch(1);
    grid->addLayout(buttons, 4, 0, 1, 4);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    setTabOrder(m_usernameEdit, m_passwordEdit);
    setTabOrder(m_passwordEdit, m_loginButton);
    setTabOrder(m_loginButton, m_resetConnectionButton);
    connect(m_loginButton, &QPushButton::clicked, this, &TMainWindow::LoginButtonClick);
    connect(m_passwordEdit, &QLineEdit::returnPressed, this, &TMainWindow::LoginButtonClick);
    connect(m_resetConnectionButton, &QPushButton::clicked, this,
            &TMainWindow::ResetConnectionButtonClick);
    return page;
}

QWidget *TMainWindow::CreateWindowsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Windows"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(8, 8, 8, 8);
    QWidget *previous = nullptr;
    for (int tag = 1; tag <= 8; ++tag) {
        // Captions come from the windows themselves once they are set up.
        auto *button = new QPushButton;
        button->setMinimumWidth(153);
        grid->addWidget(button, (tag - 1) / 2, (tag - 1) % 2);
        connect(button, &QPushButton::clicked, this, [this, tag] { ShowAlertWindow(tag); });
        if (previous)
            setTabOrder(previous, button);
        previous = button;
        m_windowButtons[tag - 1] = button;
    }
    m_configureExternalLinkingButton =
        new QPushButton(QStringLiteral("Configure External Linking"));
    grid->addWidget(m_configureExternalLinkingButton, 4, 0, 1, 2, Qt::AlignHCenter);
    setTabOrder(previous, m_configureExternalLinkingButton);
    // Side by side, so that the page needs no more height than the window's designed size.
    m_historyButton = new QPushButton(QStringLiteral("History…"));
    m_debugWindowButton = new QPushButton(QStringLiteral("Debu&g Window"));
    auto *lastRow = new QHBoxLayout;
    lastRow->addStretch(1);
    lastRow->addWidget(m_historyButton);
    lastRow->addWidget(m_debugWindowButton);
    lastRow->addStretch(1);
    grid->addLayout(lastRow, 5, 0, 1, 2);
    setTabOrder(m_configureExternalLinkingButton, m_historyButton);
    setTabOrder(m_historyButton, m_debugWindowButton);
    grid->setRowStretch(6, 1);
    connect(m_historyButton, &QPushButton::clicked, this, [this] { ShowHistory(); });
    connect(m_configureExternalLinkingButton, &QPushButton::clicked, this,
            &TMainWindow::ConfigureExternalLinkingButtonClick);
    connect(m_debugWindowButton, &QPushButton::clicked, this, [] { ShowDebugWindow(); });
    return page;
}

QWidget *TMainWindow::CreateAlertsPage()
{
    // Scrolled, so that the page never makes the main window larger than the other pages do.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("AlertsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new TAnnouncementsPage(*m_announcer, *m_feedLossAlarm));
    return scroll;
}

void TMainWindow::MarkAccelerators()
{
    // A page's buttons are reached with Alt+letter while it shows, so each page shares its
    // letters only with the tabs.
    QString tabLetters;
    for (int index = 0; index < m_pages->count(); ++index)
        m_pages->setTabText(index, Accelerators::Marked(m_pages->tabText(index), tabLetters));
    for (int index = 0; index < m_pages->count(); ++index) {
        QString taken = tabLetters;
        // Letters chosen by hand (and named in the manual) are taken first.
        for (const bool chosen : {true, false})
            for (QWidget *widget : m_pages->widget(index)->findChildren<QWidget *>()) {
                if (auto *button = qobject_cast<QAbstractButton *>(widget);
                    button && Accelerators::HasMark(button->text()) == chosen)
                    button->setText(Accelerators::Marked(button->text(), taken));
                else if (auto *label = qobject_cast<QLabel *>(widget);
                         label && label->buddy() && Accelerators::HasMark(label->text()) == chosen)
                    label->setText(Accelerators::Marked(label->text(), taken));
            }
    }
}

void TMainWindow::CreateAlertWindows(const TMonotonicClock &clock)
{
    m_alertWindows.resize(8);
    for (TAlertWindow *&window : m_alertWindows) {
        window = new TAlertWindow(clock);
        if (!m_replay)
            window->SetAcceptedObserver(m_journal->Observer());
        connect(window, &TAlertWindow::symbolClicked, this, [](const QByteArray &symbol) {
            // The linking window is made after this one, before any click can come.
            if (ExternalLinkingWindow)
                ExternalLinkingWindow->LinkSymbol(symbol.toStdString());
        });
    }
    for (int index = 0; index < 8; ++index) {
        TAlertWindow *window = m_alertWindows[index];
        window->SetupWindow(index + 1);
        if (!m_replay)
            window->ListenTo(TMainConnection::GetInstance());
        connect(window, &TAlertWindow::alertAccepted, m_announcer, &TAlertAnnouncer::ReceiveAlert);
        m_placements.push_back(new TWindowPlacement(window));
        m_windowButtons[index]->setText(window->windowTitle());
        window->AddContextMenuActions(
            (new TAnnounceMenuActions(*m_announcer, index + 1, window))->Actions());
        connect(window, &TAlertWindow::editWatchlistRequested, this, &TMainWindow::EditWatchlist);
        connect(window, &TAlertWindow::historyRequested, this, &TMainWindow::ShowHistory);
    }
}

void TMainWindow::AddJournalPage()
{
    m_journalPage = new TJournalPage(*m_journal);
    const int index = m_pages->addTab(m_journalPage, QStringLiteral("Journal"));
    // A journal that cannot write shows on the main window whichever page is open.
    connect(m_journal, &TDeskJournal::statusChanged, this, [this, index] {
        // The tab keeps its accelerator; only the mark of trouble comes and goes.
        static const QString trouble = QStringLiteral(" (!)");
        QString text = m_pages->tabText(index);
        if (text.endsWith(trouble))
            text.chop(trouble.size());
        m_pages->setTabText(index, m_journal->Trouble() ? text + trouble : text);
        m_pages->setTabToolTip(index, m_journal->StatusText());
    });
}

void TMainWindow::ReadSettings()
{
    TSettingsStore &settings = *m_settings;
    if (!m_replay)
        m_journal->ReadSettings(settings);
    m_usernameEdit->setText(QString::fromStdString(Settings::User.Read(settings)));
    // On native Wayland nothing of a place can be set; the windows get only their sizes.
    const bool placesKnown = WindowPlacesAreKnown();
    // A replay desk takes the live desk's layout a step apart from it, so that the two are not
    // taken for each other at a glance (the titles say which is the replay too).
    const auto apart = [this](QPoint topLeft, QSize size) {
        return m_replay
                   ? ShiftedOnScreens(topLeft, TReplayDesk::WindowShift, size, size, ScreenAreas())
                   : topLeft;
    };
    if (placesKnown)
        move(PlacedOnScreens(apart(QPoint(Settings::MainLeft.Stored(settings).value_or(x()),
                                          Settings::MainTop.Stored(settings).value_or(y())),
                                   frameGeometry().size()),
                             frameGeometry().size(), frameGeometry().size(), ScreenAreas())
                 .topLeft());
    else
        NoteThatTheCompositorPlaces();

    // A window without a saved place is laid out beside the main window, on its screen.
    const QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    const std::vector<QPoint> firstRunPlaces = FirstRunPlaces(
        (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry(), frameGeometry(),
        m_placements[0]->NormalRect().size(), int(m_alertWindows.size()));
    for (int index = 0; index < 8; ++index) {
        TAlertWindow *window = m_alertWindows[index];
        TWindowPlacement *placement = m_placements[index];
        const int id = window->Tag();
        const QRect current = placement->NormalRect();
        const QSize size(Settings::WindowWidth(id).Stored(settings).value_or(current.width()),
                         Settings::WindowHeight(id).Stored(settings).value_or(current.height()));
        const std::optional<int> left = Settings::WindowLeft(id).Stored(settings);
        const std::optional<int> top = Settings::WindowTop(id).Stored(settings);
        if (!placesKnown)
            placement->Resize(size);
        else if (left && top)
            placement->Place(apart(QPoint(*left, *top), size), size);
        else
            placement->Place(firstRunPlaces.at(index), size);
        AlertWindowSettings::Read(settings, *window);
        // Visibility first, then state: a window saved minimised is shown, then minimised.
        if (Settings::WindowVisible(id).Stored(settings).value_or(window->isVisible()))
            window->show();
        placement->SetState(
            Settings::WindowState(id).Stored(settings).value_or(placement->State()));
    }
    SetWatchlist(TWatchlist::Read(settings));
    m_announcer->ReadSettings(settings);
    m_feedLossAlarm->ReadSettings(settings);
    m_announcer->IsWatched = [this](const std::string &symbol) {
        return m_watchlist.Contains(symbol);
    };
}

void TMainWindow::SaveSettings() noexcept
{
    // A replay leaves the live desk's layout as it found it.
    if (!m_settings || m_replay)
        return;
    try {
        TSettingsStore &settings = *m_settings;
        const bool placesKnown = WindowPlacesAreKnown();
        for (int index = 0; index < int(m_alertWindows.size()); ++index) {
            const TAlertWindow *window = m_alertWindows[index];
            const TWindowPlacement *placement = m_placements[index];
            const int id = window->Tag();
            const QRect normal = placement->NormalRect();
            Settings::WindowWidth(id).Write(settings, normal.width());
            Settings::WindowHeight(id).Write(settings, normal.height());
            // What the program cannot know keeps the value it had.
            if (placesKnown) {
                Settings::WindowLeft(id).Write(settings, normal.left());
                Settings::WindowTop(id).Write(settings, normal.top());
                Settings::WindowState(id).Write(settings, placement->State());
            }
            Settings::WindowVisible(id).Write(settings, window->isVisible());
            AlertWindowSettings::Write(settings, *window);
        }
        if (m_historyWindow)
            HistoryWindowSettings::Write(settings, *m_historyWindow);
        m_watchlist.Write(settings);
        Settings::User.Write(settings, m_usernameEdit->text().toStdString());
        if (placesKnown) {
            Settings::MainLeft.Write(settings, x());
            Settings::MainTop.Write(settings, y());
        }
        m_announcer->WriteSettings(settings);
        m_feedLossAlarm->WriteSettings(settings);
        m_journal->WriteSettings(settings);
        m_settings->Flush();
    } catch (const std::exception &error) {
        // A failing write ends the saving; what was written before it still reaches the file
        // when the store can write at all. The user hears why the layout will not come back.
        NoteInDebugLog(error.what());
        std::fprintf(stderr, "pravel-alerts: %s\n", error.what());
    }
}

void TMainWindow::QuitOrderly()
{
    if (!m_savedForQuit) {
        m_savedForQuit = true;
        // What the window manager did just before the end (a window minimised a moment before a
        // log-out) may still wait in the queue: it is taken in first, so that the layout saved
        // is the one the trader last saw.
        QGuiApplication::sync();
        SaveSettings();
    }
    QCoreApplication::quit();
}

void TMainWindow::SetWatchlist(const TWatchlist &watchlist)
{
    const bool changed = !(watchlist == m_watchlist);
    m_watchlist = watchlist;
    for (TAlertWindow *window : m_alertWindows)
        window->SetWatchlist(m_watchlist);
    if (!changed)
        return;
    if (m_replay) {
        emit watchlistChanged();
        return;
    }
    try {
        m_watchlist.Write(*m_settings);
        m_settings->Flush();
    } catch (const std::exception &) {
        // Saving at exit tries again.
    }
    emit watchlistChanged();
}

void TMainWindow::EditWatchlist()
{
    if (!m_watchlistDialog) {
        m_watchlistDialog = new TWatchlistDialog(m_watchlist, this);
        m_watchlistDialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_watchlistDialog, &QDialog::accepted, this,
                [this] { SetWatchlist(m_watchlistDialog->Watchlist()); });
        connect(m_watchlistDialog, &QObject::destroyed, this,
                [this] { m_watchlistDialog = nullptr; });
    }
    m_watchlistDialog->show();
    m_watchlistDialog->raise();
    m_watchlistDialog->activateWindow();
}

void TMainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (AlertInjectorWindow)
        AlertInjectorWindow->show();
}

void TMainWindow::closeEvent(QCloseEvent *event)
{
    // The alert windows are top-level windows of their own; closing the main window still ends
    // the program.
    event->accept();
    QuitOrderly();
}

void TMainWindow::LoginButtonClick()
{
    TMainConnection &connection = TMainConnection::GetInstance();
    connection.SetUserName(m_usernameEdit->text().toStdString());
    connection.SetPassword(m_passwordEdit->text().toStdString());
}

void TMainWindow::ResetConnectionButtonClick()
{
    TMainConnection::GetInstance().Reset();
}

void TMainWindow::ShowAlertWindow(int tag)
{
    TAlertWindow *window = m_alertWindows.at(tag - 1);
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

THistoryWindow *TMainWindow::HistoryWindow() const
{
    return m_historyWindow;
}

void TMainWindow::ShowHistory(int windowNumber)
{
    THistoryWindow *history = m_historyWindow;
    if (!history) {
        // Closing it ends its searches and their threads; the next opening starts afresh.
        history = new THistoryWindow(m_journal->Target());
        m_historyWindow = history;
        history->setAttribute(Qt::WA_DeleteOnClose);
        history->SetWatchlist(m_watchlist);
        history->SetWritesItself([this] { return m_journal->Writes(); });
        // Said while the desk keeps nothing new, or cannot.
        const auto showJournalState = [this, history] {
            history->SetJournalNote(m_journal->Writer() && !m_journal->Trouble()
                                        ? QString()
                                        : QStringLiteral("(%1)").arg(m_journal->StatusText()));
        };
        showJournalState();
        connect(m_journal, &TDeskJournal::statusChanged, history, showJournalState);
        connect(m_journal, &TDeskJournal::written, history, &THistoryWindow::JournalWritten);
        connect(this, &TMainWindow::watchlistChanged, history,
                [this, history] { history->SetWatchlist(m_watchlist); });
        connect(history, &THistoryWindow::symbolClicked, this, [](const QByteArray &symbol) {
            if (ExternalLinkingWindow)
                ExternalLinkingWindow->LinkSymbol(symbol.toStdString());
        });
        // It comes back as the user left it, here or in an earlier run.
        HistoryWindowSettings::Read(*m_settings, *history);
        connect(history, &THistoryWindow::closed, this, [this, history] {
            if (m_replay)
                return;
            try {
                HistoryWindowSettings::Write(*m_settings, *history);
                m_settings->Flush();
            } catch (const std::exception &error) {
                NoteInDebugLog(error.what());
            }
        });
    }
    if (windowNumber > 0)
        history->ChooseWindow(windowNumber);
    if (history->isMinimized())
        history->setWindowState(history->windowState() & ~Qt::WindowMinimized);
    history->show();
    history->raise();
    history->activateWindow();
}

void TMainWindow::ConfigureExternalLinkingButtonClick()
{
    if (ExternalLinkingWindow)
        ExternalLinkingWindow->BringUp();
}

void TMainWindow::ShowFeedHealth(const TFeedHealthStatus &status)
{
    m_feedHealthIndicator->SetStatus(status);
    // The status line keeps its words, the time of the last answer; while the feed is not
    // current they must not read as the present. Before a session there are none.
    m_statusLabel->SetStaleNote(
        status.IsCurrent() || status.State == TFeedState::Idle
            ? QString()
            : QStringLiteral("(the last answer; the feed now: %1)").arg(FeedHealthWords(status)));
    for (TAlertWindow *window : m_alertWindows)
        window->SetFeedHealth(status);
}

void TMainWindow::ShowReplay(const QString &titleMark, const QString &status)
{
    setWindowTitle(titleMark.isEmpty() ? MainCaption
                                       : MainCaption + QStringLiteral(" — ") + titleMark);
    for (TAlertWindow *window : m_alertWindows)
        window->SetTitleMark(titleMark);
    m_statusLabel->SetFullText(status);
}

void TMainWindow::UpdateStatus()
{
    m_statusLabel->SetFullText(ShownText(TMainConnection::GetInstance().StatusText()));
}
