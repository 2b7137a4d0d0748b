#pragma once

#include "pravel/Watchlist.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// Edits the watchlist as plain text, one symbol a line, and can take the lines of a text file.
class TWatchlistDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TWatchlistDialog)

public:
    // More than any list a trader keeps; a larger file is most likely the wrong one.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    explicit TWatchlistDialog(const TWatchlist &watchlist, QWidget *owner = nullptr);

    // The list as the text stands now.
    TWatchlist Watchlist() const;

    // Puts the symbols of the file into the text. False, with the reason shown in the dialog,
    // when the file cannot be read or is too large.
    bool LoadFile(const QString &fileName);

    QPlainTextEdit *Editor() const { return m_editor; }
    QPushButton *LoadButton() const { return m_loadButton; }
    QLabel *Message() const { return m_message; }

private:
    void LoadButtonClick();

    QPlainTextEdit *m_editor;
    QPushButton *m_loadButton;
    QLabel *m_message;
};
