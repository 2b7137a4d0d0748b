// One alert text of arbitrary bytes read into an entry, against a plain reading of its field
// line, then taken by a window of each kind.
#include "FuzzCheck.h"
#include "pravel/alerts/AlertEntry.h"
#include "pravel/alerts/AlertWindowState.h"
#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// The fields in the order their keys first come, each with its last value.
std::vector<std::pair<std::string, std::string_view>> ReferenceFields(std::string_view text)
{
    std::vector<std::pair<std::string, std::string_view>> fields;
    const std::string_view fieldLine = SplitAt("\r\n", SplitAt("\r\n", text).second).first;
    ForEachQueryStringPair(fieldLine, [&](std::string_view key, std::string_view value) {
        const std::string decoded = UrlDecode(key);
        for (auto &field : fields)
            if (field.first == decoded) {
                field.second = value;
                return;
            }
        fields.emplace_back(decoded, value);
    });
    return fields;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const TAlertEntry entry(text);

    const auto reference = ReferenceFields(text);
    Check(entry.Fields.size() == reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
        Check(entry.Fields.begin()[i].Key == reference[i].first);
        Check(entry.Fields.begin()[i].EncodedValue == reference[i].second);
    }
    if (entry.SymbolOverlong)
        Check(entry.Symbol.empty());
    else
        // A byte that is no UTF-8 shows as U+FFFD, three bytes.
        Check(entry.Symbol.size() <= 3 * MaxSymbolBytes &&
              CleanSymbol(entry.Symbol) == entry.Symbol);
    Check(entry.Time.size() <= MaxTimeBytes);

    const int window = entry.WindowId >= 1 && entry.WindowId <= 8 ? entry.WindowId : 1;
    for (const TAlertWindowKind kind : {wkQuickStrike, wkBollinger, wkSymbolOnly}) {
        TAlertWindowState state;
        state.Setup(window, kind);
        state.ReceiveAlert(entry);
        state.ReceiveAlert(entry);
    }
    return 0;
}
