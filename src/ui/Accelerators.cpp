/*
 * Chooses Alt+letter marks for a group of captions, where the only shared state is the string of
 * letters already taken. MarkMenu starts with that string empty and passes it to Marked for one
 * item after another, so an earlier item wins a contested letter. Marked keeps a usable mark, or
 * else strips the caption with Unmarked and searches the plain text for a free letter.
 */
#include "ui/Accelerators.h"

#include <QAction>
#include <QMenu>

namespace Accelerators {

namespace {

bool StartsWord(const QString &text, qsizetype at)
{
    return at == 0 || !text.at(at - 1).isLetterOrNumber();
}

// Where the letter a caption's own "&" marks stands, or -1.
qsizetype MarkedLetter(const QString &caption)
{
    // Stopping one short of the end lets the body read at + 1; a lone "&" at the very end marks
    // nothing.
    for (qsizetype at = 0; at + 1 < caption.size(); ++at)
        if (caption.at(at) == QLatin1Char('&')) {
            if (caption.at(at + 1) != QLatin1Char('&'))
                return at + 1;
            // "&&" stands for a literal ampersand. Without this skip, the second "&" of "A&&B"
            // would count as a mark on the B.
            ++at;
        }
    return -1;
}

} // namespace

bool HasMark(const QString &caption)
{
    return MarkedLetter(caption) >= 0;
}

QString Marked(const QString &caption, QString &taken)
{
    // A letter chosen by hand is kept while it is free.
    if (const qsizetype at = MarkedLetter(caption); at >= 0) {
        const QChar letter = caption.at(at).toLower();
        if (letter.isLetterOrNumber() && !taken.contains(letter, Qt::CaseInsensitive)) {
            taken += letter;
            return caption;
        }
    }
    const QString plain = Unmarked(caption);
    // The part after a tab names a shortcut of its own.
    const qsizetype end =
        plain.contains(QLatin1Char('\t')) ? plain.indexOf(QLatin1Char('\t')) : plain.size();
    // Word starts are tried first, then every letter. With "f" taken, "Find File" has no free word
    // start, so the second pass gives "F&ind File".
    for (const bool wordStartsOnly : {true, false})
        for (qsizetype at = 0; at < end; ++at) {
            const QChar letter = plain.at(at).toLower();
            if (!letter.isLetterOrNumber() || taken.contains(letter, Qt::CaseInsensitive) ||
                (wordStartsOnly && !StartsWord(plain, at)))
                continue;
            taken += letter;
            QString marked = plain;
            marked.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // Every "&" before this point was doubled.
            const qsizetype ampersands = plain.left(at).count(QLatin1Char('&'));
            // With "r" taken, "R&&D" has the plain text "R&D" and D at 2; one doubled "&" moves
            // the mark to 3, giving "R&&&D".
            return marked.insert(at + ampersands, QLatin1Char('&'));
        }
    return caption;
}

QString Unmarked(const QString &caption)
{
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype at = 0; at < caption.size(); ++at) {
        // The character after an "&" is copied in its place, so "&&" leaves one "&".
        if (caption.at(at) == QLatin1Char('&') && at + 1 < caption.size())
            ++at;
        plain += caption.at(at);
    }
    return plain;
}

void MarkMenu(QMenu &menu)
{
    QString taken;
    for (QAction *action : menu.actions())
        if (!action->isSeparator())
            action->setText(Marked(action->text(), taken));
}

} // namespace Accelerators
