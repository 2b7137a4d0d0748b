#include "ui/ShownText.h"

#include <QStringList>
#include <QTextDocument>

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

QString ShownText(const QString &text)
{
    QString shown = CutText(text, MaxShownChars);
    // C1 controls too: the font's elision takes U+009C as the separator of alternative texts and
    // would show another text than the one given.
    for (QChar &ch : shown)
        if ((ch.unicode() < 0x20 && ch != QLatin1Char('\n')) ||
            (ch.unicode() >= 0x7F && ch.unicode() <= 0x9F))
            ch = QLatin1Char(' ');
    return shown;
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
