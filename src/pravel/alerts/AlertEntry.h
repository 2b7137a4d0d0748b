#pragma once

#include <array>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What an alert's "action" field asks of a Bollinger window.
enum class TAlertAction
{
    Add,
    Delete,
    Other // absent, or anything but "add" and "delete"
};

// The symbol of an alert, from its encoded "symbol" field, as the windows keep it and every
// place shows it: decoded and cleaned (CleanSymbol). None when it decodes to more than
// MaxSymbolBytes: a window refuses such an alert, since a cut symbol would name another.
std::optional<std::string> AlertSymbol(std::string_view encoded);

// One field of an alert's field line: the key decoded, the value still as the server encoded it.
struct TAlertField
{
    std::string_view Key;
    std::string_view EncodedValue;
};

// One alert text, read once: the window number, every field of its field line and the fields the
// windows use, decoded and cleaned. Whatever takes an alert (a window's list, the announcer, the
// JSON lines) takes this, so the text is split and decoded in one place only.
//
// The views point into the text, which must outlive the entry; the entry is neither copied nor
// moved, so that its views of its own decoded keys stay valid. Whoever keeps an alert copies
// what it keeps.
class TAlertEntry
{
public:
    TAlertEntry(int windowId, std::string_view text);
    // Reads the window number from the text.
    explicit TAlertEntry(std::string_view text);
    TAlertEntry(const TAlertEntry &) = delete;
    TAlertEntry &operator=(const TAlertEntry &) = delete;

    // The whole text as it arrived.
    std::string_view Text;
    // -1 when the text names no window.
    int WindowId;

    // The fields of one line in line order. An alert has a handful, which are kept in place so
    // that reading an alert allocates nothing for them.
    class TFieldList
    {
    public:
        static constexpr std::size_t HeldInPlace = 16;

        TFieldList() {}
        TFieldList(const TFieldList &) = delete;
        TFieldList &operator=(const TFieldList &) = delete;

        const TAlertField *data() const
        {
            return m_size <= HeldInPlace ? m_held.Items : m_more.data();
        }
        TAlertField *data() { return m_size <= HeldInPlace ? m_held.Items : m_more.data(); }
        std::size_t size() const { return m_size; }
        const TAlertField *begin() const { return data(); }
        const TAlertField *end() const { return data() + m_size; }
        TAlertField *begin() { return data(); }
        TAlertField *end() { return data() + m_size; }
        TAlertField &operator[](std::size_t i) { return data()[i]; }
        void push_back(const TAlertField &field)
        {
            if (m_size == HeldInPlace)
                m_more.assign(m_held.Items, m_held.Items + HeldInPlace);
            if (m_size >= HeldInPlace)
                m_more.push_back(field);
            else
                m_held.Items[m_size] = field;
            ++m_size;
        }

    private:
        // Left unwritten until a field goes there: an alert is read for every line the server
        // sends, and most of the room is never used.
        union THeld {
            THeld() {}
            TAlertField Items[HeldInPlace];
        } m_held;
        std::vector<TAlertField> m_more;
        std::size_t m_size = 0;
    };
    // The fields in line order; a repeated key keeps its first place and takes its last value.
    TFieldList Fields;

    // Decoded, cleaned of control characters; empty when the field is over its cap, since a cut
    // symbol would link another.
    std::string Symbol;
    bool SymbolOverlong = false;
    // A number that the alert did not carry, or that was not a number, is NaN.
    double Last;
    double PrevClose;
    double SmaDivergence;
    double DistFromBB;
    TAlertAction Action = TAlertAction::Other;
    // Decoded and cut to its cap.
    std::string Time;
    bool TimeCut = false;

private:
    // Returns the window number's field, still encoded.
    std::string_view Read(std::string_view fieldLine);

    // The decodings of the keys that hold an escape, which few do.
    std::forward_list<std::string> m_decodedKeys;
};
