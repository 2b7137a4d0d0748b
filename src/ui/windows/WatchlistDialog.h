#pragma once

#include "pravel/watchlist/Watchlist.h"

#include <QDialog>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Edits the watchlist as plain text, one symbol a line, and can take the symbols of a text file.
// Tab moves on from the text and Ctrl+Return confirms, so the keyboard alone does it all.
class TWatchlistDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWatchlistDialog)

public:
    // More than any list a trader keeps; a larger file is most likely the wrong one.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    enum TLoadMode
    {
        Replace, // the file's symbols take the place of the text
        Add      // they go after the symbols in the text
    };

    explicit TWatchlistDialog(const TWatchlist &watchlist, QWidget *owner = nullptr);

    // The list as the text stands now.
    TWatchlist Watchlist() const;

    // Puts the symbols of the file into the text (TWatchlist::Parse says how it reads them) and
    // says how many it added and how many it skipped and why. False, with the reason shown,
    // when the file cannot be read or is too large.
    bool LoadFile(const QString &fileName, TLoadMode mode = Replace);
    // Whether a file replaces the symbols typed or adds to them; asked only when there are any.
    // Nothing when the user cancels.
    std::optional<TLoadMode> AskLoadMode();

    QPlainTextEdit *Editor() const { return m_editor; }
    QPushButton *LoadButton() const { return m_loadButton; }
    QPushButton *OkButton() const { return m_okButton; }
    QLabel *Message() const { return m_message; }

    // Closes only on a list every entry of which is a symbol, within the cap.
    void accept() override;

private:
    void LoadButtonClick();
    void ShowMessage(const QString &text);

    QPlainTextEdit *m_editor;
    QPushButton *m_loadButton;
    QPushButton *m_okButton = nullptr;
    QLabel *m_message;
};
