/*
 * Edits a watchlist as text and hands it back as a list. The editor's text is the one copy of the
 * list: the constructor fills it, and Watchlist parses it anew at each call. A load runs from the
 * button through AskLoadMode and the file chooser to LoadFile, which rewrites the text and shows
 * what came of it. OK and the shortcuts meet in accept, which keeps the dialog open while entries
 * are refused.
 */
#include "ui/windows/WatchlistDialog.h"

#include "ui/FileDialogFolder.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TWatchlistDialog::TWatchlistDialog(const TWatchlist &watchlist, QWidget *owner)
    : QDialog(owner), m_editor(new QPlainTextEdit(this)),
      m_loadButton(new QPushButton(QStringLiteral("&Load from File…"), this)),
      m_message(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Watchlist"));
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(QStringLiteral("One &symbol a line:"), this);
    // The buddy makes the caption's Alt+S put the focus into the editor.
    caption->setBuddy(m_editor);
    layout->addWidget(caption);
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setTabChangesFocus(true);
    m_editor->setPlainText(QString::fromStdString(watchlist.ToText()));
    layout->addWidget(m_editor);
    // Says what a file gave the list, or why it could not be read; the file's name is the
    // user's, never markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->addButton(m_loadButton, QDialogButtonBox::ActionRole);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setDefault(true);
    // Not every style gives the standard buttons an Alt+letter.
    m_okButton->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancel"));
    // Return belongs to the text; the load button must not take it when it has had the focus.
    m_loadButton->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_loadButton, &QPushButton::clicked, this, &TWatchlistDialog::LoadButtonClick);
    // The keypad's Enter is a key of its own in Qt, so both are bound. They reach the overridden
    // accept and pass the same check as OK.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QDialog::accept);
    resize(260, 360);
}

TWatchlist TWatchlistDialog::Watchlist() const
{
    return TWatchlist::Parse(m_editor->toPlainText().toStdString());
}

void TWatchlistDialog::ShowMessage(const QString &text)
{
    m_message->setText(text);
    // An empty text hides the label, so that it takes no room in the layout.
    m_message->setVisible(!text.isEmpty());
}

void TWatchlistDialog::accept()
{
    TWatchlist list;
    // Imported into a list that is dropped again, for the report of refused entries alone; the
    // text stays as typed, for the user to correct.
    const TWatchlistImport typed = list.Import(m_editor->toPlainText().toStdString());
    if (typed.Refused()) {
        ShowMessage(QStringLiteral("Entries that cannot be kept: %1. Correct or remove them.")
                        .arg(QString::fromStdString(typed.Refusals())));
        return;
    }
    QDialog::accept();
}

bool TWatchlistDialog::LoadFile(const QString &fileName, TLoadMode mode)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowMessage(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
        return false;
    }
    // One byte past the limit tells a file of 1048576 bytes, which passes, from a larger one,
    // without reading the rest of it.
    const QByteArray text = file.read(MaxFileSize + 1);
    if (text.size() > MaxFileSize) {
        ShowMessage(QStringLiteral("%1 is larger than %2 KiB; a watchlist is a short text file.")
                        .arg(fileName)
                        .arg(MaxFileSize / 1024));
        return false;
    }
    // Add starts from the symbols parsed from the text, Replace from an empty list; either way the
    // text is then written anew from the result.
    TWatchlist shown = mode == Add ? Watchlist() : TWatchlist();
    const TWatchlistImport taken =
        shown.Import(std::string_view(text.constData(), std::size_t(text.size())));
    m_editor->setPlainText(QString::fromStdString(shown.ToText()));
    ShowMessage(QString::fromStdString(taken.Message()));
    return true;
}

std::optional<TWatchlistDialog::TLoadMode> TWatchlistDialog::AskLoadMode()
{
    // With no symbols in the text both modes give the same list, so there is nothing to ask.
    if (Watchlist().empty())
        return Replace;
    QMessageBox box(QMessageBox::Question, QStringLiteral("Load Watchlist"),
                    QStringLiteral("Replace the symbols in the list with those of the file, or "
                                   "add the file's symbols to them?"),
                    QMessageBox::Cancel, this);
    QPushButton *replace = box.addButton(QStringLiteral("&Replace"), QMessageBox::AcceptRole);
    QPushButton *add = box.addButton(QStringLiteral("&Add"), QMessageBox::AcceptRole);
    box.setDefaultButton(add);
    box.exec();
    if (box.clickedButton() == replace)
        return Replace;
    if (box.clickedButton() == add)
        return Add;
    return std::nullopt;
}

void TWatchlistDialog::LoadButtonClick()
{
    const std::optional<TLoadMode> mode = AskLoadMode();
    if (!mode)
        return;
    const QString fileName = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load Watchlist"), FileDialogFolder::Start(),
        QStringLiteral("Text files (*.txt *.lst);;All files (*)"));
    if (fileName.isEmpty())
        return;
    // Done before the load, so the folder is kept even when LoadFile then refuses the file.
    FileDialogFolder::Remember(fileName);
    // The result can be dropped: LoadFile shows its own message on success and on failure.
    LoadFile(fileName, *mode);
}
