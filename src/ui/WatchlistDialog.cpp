/*
 * Shows a watchlist as editable text and turns the text back into a list on demand. Text enters
 * from the constructor or from a loaded file, and Watchlist parses whatever the editor holds at
 * the time of the call. The list passed in is only read, so the caller has to fetch the edited
 * one.
 */
#include "ui/WatchlistDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TWatchlistDialog::TWatchlistDialog(const TWatchlist &watchlist, QWidget *owner)
    : QDialog(owner), m_editor(new QPlainTextEdit(this)),
      m_loadButton(new QPushButton(QStringLiteral("Load from File…"), this)),
      m_message(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Watchlist"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("One symbol a line:"), this));
    m_editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editor->setPlainText(QString::fromStdString(watchlist.ToText()));
    layout->addWidget(m_editor);
    // Says why a file could not be read; the file's name is the user's, never markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button in the action role neither accepts nor rejects, so the dialog stays open while a
    // file is loaded.
    buttons->addButton(m_loadButton, QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_loadButton, &QPushButton::clicked, this, &TWatchlistDialog::LoadButtonClick);
    resize(260, 360);
}

TWatchlist TWatchlistDialog::Watchlist() const
{
    return TWatchlist::Parse(m_editor->toPlainText().toStdString());
}

bool TWatchlistDialog::LoadFile(const QString &fileName)
{
    const auto fail = [this](const QString &why) {
        m_message->setText(why);
        m_message->show();
        return false;
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(fileName, file.errorString()));
    // One byte past the limit is enough to tell that a file is too large without reading all of
    // it: 1048576 bytes pass, 1048577 are refused.
    const QByteArray text = file.read(MaxFileSize + 1);
    if (text.size() > MaxFileSize)
        return fail(QStringLiteral("%1 is larger than %2 KiB; a watchlist is a short text file.")
                        .arg(fileName)
                        .arg(MaxFileSize / 1024));
    // Replaces the whole text, earlier edits included, with the parsed list written out again.
    // Both failures return before this, so they leave the text untouched.
    m_editor->setPlainText(QString::fromStdString(TWatchlist::Parse(text.toStdString()).ToText()));
    m_message->hide();
    return true;
}

void TWatchlistDialog::LoadButtonClick()
{
    const QString fileName =
        QFileDialog::getOpenFileName(this, QStringLiteral("Load Watchlist"), QString(),
                                     QStringLiteral("Text files (*.txt *.lst);;All files (*)"));
    if (!fileName.isEmpty())
        LoadFile(fileName);
}
