#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Byte caps on what the server may put into a text the program keeps and shows. A real symbol
// is a few bytes and a time a dozen; the caps leave room for any market and still bound what a
// broken or hostile server can make the program hold: 1000 entries per list times these caps.
inline constexpr std::size_t MaxSymbolBytes = 64;
inline constexpr std::size_t MaxTimeBytes = 64;
// The second line of a STOP answer, shown as the status.
inline constexpr std::size_t MaxStatusBytes = 1024;
inline constexpr std::size_t MaxSessionIdBytes = 1024;

// Text cut to at most maxBytes, never inside a UTF-8 sequence.
std::string_view CutToBytes(std::string_view text, std::size_t maxBytes);

// The one cleaning of a symbol, for every place it goes (grids, clipboard, CSV, JSON, desktop
// notifications, linking), so that what the trader reads anywhere is exactly what is copied,
// linked and announced: UTF-8 with every broken sequence as U+FFFD, as a window draws it, and
// without the characters that draw nothing or reorder or break the text around them: controls
// (C0, DEL, C1), format characters (the bidirectional controls, zero-width characters, the soft
// hyphen) and the line and paragraph separators.
std::string CleanSymbol(std::string_view symbol);

// A character that a window would not draw as a character of its own: the ones CleanSymbol
// takes out.
bool IsHiddenCharacter(char32_t code);

// Text of the characters from space to tilde only, which is its own cleaning.
bool IsPrintableAscii(std::string_view text);

// Whether a symbol given by the user can ever be an alert's symbol as the windows keep it: not
// empty, within MaxSymbolBytes and left as it is by CleanSymbol (so valid UTF-8).
bool IsAlertSymbol(std::string_view symbol);

// Writes one debug line about a field longer than its cap, once per conversation: a server that
// sends such fields sends many. RearmFieldReports lets the next one through.
void ReportOverlongField(std::string_view field, std::size_t cap);
void RearmFieldReports();
