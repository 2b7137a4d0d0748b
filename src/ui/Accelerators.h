#pragma once

#include <QString>

class QMenu;

// Alt+letter accelerators: a caption gets an "&" before a letter that no other caption of its
// group (a menu, a page with its tabs) has taken, a word's first letter where one is free. The
// caption keeps its letters; a shortcut named after a tab is left alone.
namespace Accelerators {

// The caption marked with a letter not in taken, which then holds it too (in lower case). A
// caption that carries a mark of its own keeps it while its letter is free; one with no free
// letter stays unmarked.
QString Marked(const QString &caption, QString &taken);

// Whether the caption carries a mark of its own.
bool HasMark(const QString &caption);

// The caption without its mark.
QString Unmarked(const QString &caption);

// Marks every item of the menu anew, top to bottom, each with a letter of its own.
void MarkMenu(QMenu &menu);

} // namespace Accelerators
