/*
 * Bounds and cleans text before it is kept or shown. Cutting works on raw bytes and backs up to a
 * character boundary, while cleaning decodes to UTF-16, drops hidden characters and encodes again,
 * with a shortcut for plain ASCII that the symbol check shares. Overlong fields are reported
 * through one process-wide flag, silent after the first until rearmed.
 */
#include "pravel/alerts/FieldLimits.h"

#include "shared/ErrorReports.h"

#include <QString>

#include <algorithm>

namespace {

bool OverlongFieldReported = false;

bool IsContinuationByte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

bool IsHiddenCharacter(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool IsPrintableAscii(std::string_view text)
{
    // Bytes from 0x80 up fail whether char is signed (negative) or not; empty text passes.
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; });
}

std::string_view CutToBytes(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // text[end] is the first byte dropped: "a€" (61 E2 82 AC) cut to 3 steps back over AC and 82
    // to E2, leaving "a".
    while (end > 0 && IsContinuationByte(static_cast<unsigned char>(text[end])))
        --end;
    return text.substr(0, end);
}

std::string CleanSymbol(std::string_view symbol)
{
    // Nearly every symbol is printable ASCII, which is its own cleaning.
    if (IsPrintableAscii(symbol))
        return std::string(symbol);
    const QString text = QString::fromUtf8(symbol.data(), qsizetype(symbol.size()));
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t code = text[i].unicode();
        qsizetype length = 1;
        // Characters beyond U+FFFF take two units and must be joined before their category is
        // looked up.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text[i], text[i + 1]);
            length = 2;
        }
        if (!IsHiddenCharacter(code))
            clean.append(text.constData() + i, length);
        i += length - 1;
    }
    // Can be longer than the input, as one broken byte becomes the three of U+FFFD.
    const QByteArray bytes = clean.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

bool IsAlertSymbol(std::string_view symbol)
{
    return !symbol.empty() && symbol.size() <= MaxSymbolBytes &&
           (IsPrintableAscii(symbol) || CleanSymbol(symbol) == symbol);
}

void ReportOverlongField(std::string_view field, std::size_t cap)
{
    if (OverlongFieldReported)
        return;
    OverlongFieldReported = true;
    DebugOutput("Invalid data from server: a \"" + std::string(field) + "\" field longer than " +
                std::to_string(cap) +
                " bytes (an alert with such a symbol is dropped, any other such field cut); "
                "later ones on this connection are not reported.");
}

void RearmFieldReports()
{
    OverlongFieldReported = false;
}
