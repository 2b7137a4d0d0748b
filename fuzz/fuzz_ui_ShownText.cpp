// Text from the network on its way to the screen: a symbol cleaned at the edge, any text made
// fit for showing, and both through the plain-text label with its elision and tooltip. What is
// shown is never markup, never longer than its place, and what is cleaned keeps every byte that
// is not a control.
#include "FuzzCheck.h"
#include "pravel/FieldLimits.h"
#include "ui/PlainTextLabel.h"
#include "ui/ShownText.h"

#include <QApplication>
#include <QTextDocument>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

std::unique_ptr<TPlainTextLabel> Label;

bool IsBidiControl(char32_t ch)
{
    return ch == 0x061C || ch == 0x200E || ch == 0x200F || (ch >= 0x202A && ch <= 0x202E) ||
           (ch >= 0x2066 && ch <= 0x2069);
}

// What cleaning must leave: the input without those bytes and sequences, computed by decoding
// the removed code points the plain way.
std::string ReferenceClean(std::string_view bytes)
{
    std::string kept;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 || byte == 0x7F) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t ch = 0;
        if ((byte & 0xE0) == 0xC0 && i + 1 < bytes.size())
            length = 2, ch = char32_t(byte & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
        else if ((byte & 0xF0) == 0xE0 && i + 2 < bytes.size())
            length = 3, ch = char32_t(byte & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 |
                             (bytes[i + 2] & 0x3F);
        bool wellFormed = length > 0;
        for (std::size_t k = 1; k < length; ++k)
            wellFormed = wellFormed && (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (wellFormed && IsBidiControl(ch)) {
            i += length;
            continue;
        }
        kept += bytes[i++];
    }
    return kept;
}

// The font's elision keeps directional marks past the ellipsis and adds a joiner where it cuts
// a joining script; such format characters show nothing themselves.
QString WithoutFormatCharacters(QString text)
{
    text.removeIf([](QChar ch) { return ch.category() == QChar::Other_Format; });
    return text;
}

} // namespace

// The font system keeps the faces, glyphs and fallback patterns of every script it meets for the
// life of the process: caches of the libraries, which the leak check would take for leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libfreetype.so\nleak:libharfbuzz.so\n"
           "leak:libQt6Gui.so\n";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    Label = std::make_unique<TPlainTextLabel>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int width = data[0] * 4;
    const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

    const std::string symbol = CleanSymbol(bytes);
    Check(symbol == ReferenceClean(bytes));
    const std::string_view cut = CutToBytes(bytes, MaxSymbolBytes);
    Check(cut.size() <= MaxSymbolBytes && bytes.substr(0, cut.size()) == cut);

    for (const std::string_view text : {bytes, std::string_view(symbol)}) {
        const QString shown = ShownText(text);
        Check(shown.size() <= MaxShownChars);
        for (const QChar ch : shown)
            Check(ch == QLatin1Char('\n') ||
                  (ch.unicode() >= 0x20 && !(ch.unicode() >= 0x7F && ch.unicode() <= 0x9F)));

        Label->resize(width, 30);
        Label->SetFullText(shown);
        Check(Label->textFormat() == Qt::PlainText);
        Check(Label->FullText() == shown);
        // What is shown is the start of the line, whole or ended with the ellipsis (or nothing,
        // where not even that fits), and the label never asks its window for room.
        QString line = WithoutFormatCharacters(shown);
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString label = WithoutFormatCharacters(Label->text());
        Check(label.isEmpty() || label == line ||
              (label.endsWith(QChar(0x2026)) && line.startsWith(label.chopped(1))));
        Check(Label->sizeHint().width() == 0 && Label->minimumSizeHint().width() == 0);
        // Its width is the place's, give or take the part of a glyph by which the font's own
        // elision may overshoot where fallback fonts shape the text.
        const QFontMetrics metrics = Label->fontMetrics();
        Check(metrics.horizontalAdvance(label) <=
              std::max(Label->contentsRect().width(), 0) + metrics.maxWidth());
        if (!Label->toolTip().isEmpty()) {
            // The tooltip, read as the markup a tooltip takes, gives back the text itself.
            QTextDocument tooltip;
            tooltip.setHtml(Label->toolTip());
            QString expected = shown;
            expected.replace(QChar(0x2029), QLatin1Char(' '));
            Check(tooltip.toPlainText().simplified() == expected.simplified());
        }
    }
    return 0;
}
