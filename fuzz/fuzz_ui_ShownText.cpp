// Text from the network on its way to the screen: a symbol cleaned at the edge, any text made
// fit for showing, and both through the plain-text label with its elision and tooltip. What is
// shown is never markup, never longer than its place, and what is cleaned is valid UTF-8 without
// a character that draws nothing, with every printable ASCII byte of the input kept.
#include "FuzzCheck.h"
#include "pravel/alerts/FieldLimits.h"
#include "ui/PlainTextLabel.h"
#include "ui/grid/ShownText.h"

#include <QApplication>
#include <QTextDocument>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace {

std::unique_ptr<TPlainTextLabel> Label;

// The printable ASCII of a text, in order: cleaning neither drops nor adds any of it, whatever
// broken sequences stand around it.
std::string PrintableAscii(std::string_view bytes)
{
    std::string kept;
    for (const char byte : bytes)
        if (byte >= 0x20 && byte < 0x7F)
            kept += byte;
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
    // Valid UTF-8 without a hidden character, its own cleaning, and every printable ASCII byte
    // of the input kept.
    const QString decoded = QString::fromUtf8(symbol.data(), qsizetype(symbol.size()));
    Check(decoded.toUtf8().toStdString() == symbol);
    for (const char32_t ch : decoded.toUcs4())
        Check(!IsHiddenCharacter(ch));
    Check(CleanSymbol(symbol) == symbol);
    Check(PrintableAscii(symbol) == PrintableAscii(bytes));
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
