// The server-address rule on arbitrary bytes, against what the connection needs of a usable
// address and against a plain restatement of the split.
#include "FuzzCheck.h"
#include "shared/transport/ServerAddress.h"

#include <QHostAddress>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool AllDigits(const std::string &text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view address(reinterpret_cast<const char *>(data), size);
    const TServerAddress split = SplitServerAddress(address);
    const bool bracketed = !address.empty() && address.front() == '[';

    if (!bracketed) {
        // The first colon splits; without one the whole text is the host.
        const std::size_t colon = address.find(':');
        Check(split.Host == address.substr(0, colon));
        Check(split.PortGiven == (colon != std::string_view::npos));
        Check(split.Port ==
              (split.PortGiven ? address.substr(colon + 1) : std::string_view(DefaultServerPort)));
    }
    if (!split.Problem.empty())
        return 0;

    // A usable address is one the socket can take as it is.
    Check(!split.Host.empty());
    Check(AllDigits(split.Port));
    const std::string digits =
        split.Port.substr(std::min(split.Port.find_first_not_of('0'), split.Port.size()));
    Check(digits.size() <= 5);
    const unsigned long port = digits.empty() ? 0 : std::stoul(digits);
    Check(port >= 1 && port <= 65535);
    if (bracketed) {
        Check(QHostAddress(QString::fromStdString(split.Host)).protocol() ==
              QAbstractSocket::IPv6Protocol);
        const std::string rebuilt =
            "[" + split.Host + "]" + (split.PortGiven ? ":" + split.Port : std::string());
        Check(rebuilt == address);
    } else {
        Check(split.Host.find(':') == std::string::npos);
        Check(std::none_of(split.Host.begin(), split.Host.end(), [](char ch) {
            return static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F;
        }));
    }
    return 0;
}
