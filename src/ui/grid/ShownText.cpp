#include "ui/grid/ShownText.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <QVBoxLayout>

QString CutText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype end = std::max<qsizetype>(maxChars - 1, 0);
    // Never half a surrogate pair.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

namespace {

QString WithoutControls(QString text)
{
    // C1 controls too: the font's elision takes U+009C as the separator of alternative texts and
    // would show another text than the one given.
    for (QChar &ch : text)
        if ((ch.unicode() < 0x20 && ch != QLatin1Char('\n')) ||
            (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F))
            ch = QLatin1Char(' ');
    return text;
}

} // namespace

QString ShownText(const QString &text)
{
    return WithoutControls(CutText(text, MaxShownChars));
}

QString ShownText(std::string_view bytes)
{
    // A character takes at least one byte, so more bytes than this can never be shown.
    const std::string_view decoded = bytes.substr(0, 4 * std::size_t(MaxShownChars));
    return ShownText(QString::fromUtf8(decoded.data(), qsizetype(decoded.size())));
}

QString PlainToolTip(const QString &text)
{
    // A tooltip guesses markup; escaped text in a paragraph of its own shows as it is.
    return Qt::convertFromPlainText(ShownText(text), Qt::WhiteSpaceNormal);
}

void ShowWholeText(QWidget *parent, const QString &title, const QString &text)
{
    auto *window = new QDialog(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(CutText(ShownText(title), MaxMessageLineChars));
    auto *view = new QPlainTextEdit(window);
    view->setObjectName(QStringLiteral("WholeText"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Every text shown on a line is bounded where it is made; here it is shown whole.
    view->setPlainText(WithoutControls(text));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
    QObject::connect(buttons, &QDialogButtonBox::rejected, window, &QDialog::close);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(view);
    layout->addWidget(buttons);
    window->resize(480, 200);
    window->show();
}

void ShowPlainMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                      const QString &text)
{
    QStringList lines = ShownText(text).split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = CutText(line, MaxMessageLineChars);
    QMessageBox box(icon, CutText(ShownText(title), MaxMessageLineChars), lines.join('\n'),
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
