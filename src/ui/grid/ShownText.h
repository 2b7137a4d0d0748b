#pragma once

#include <QMessageBox>
#include <QString>

#include <string_view>

class QWidget;

// Every text that came from the network is shown through these functions or TPlainTextLabel:
// always as plain text, never as markup a widget might guess, and never longer than its place.

// The most characters of one such text that are ever laid out.
inline constexpr qsizetype MaxShownChars = 1000;
// A message box line longer than this is cut, so that no line makes the box wider than a screen.
inline constexpr qsizetype MaxMessageLineChars = 160;

// Bytes from the network (UTF-8, broken sequences replaced) as a text to show: control
// characters (C0 other than the line feed, DEL and C1) become spaces, and past MaxShownChars it
// ends in "…".
QString ShownText(std::string_view bytes);
QString ShownText(const QString &text);

// Text cut to at most maxChars characters, the last of them "…" when it was cut.
QString CutText(const QString &text, qsizetype maxChars);

// A tooltip that shows text exactly, whatever markup it contains.
QString PlainToolTip(const QString &text);

// A small window with the whole of a text, wrapped, scrollable and selectable, for a line that
// shows only as much of it as fits; it closes itself when the trader closes it.
void ShowWholeText(QWidget *parent, const QString &title, const QString &text);

// A modal message box with its text as plain text, every line cut to MaxMessageLineChars.
void ShowPlainMessage(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                      const QString &text);
