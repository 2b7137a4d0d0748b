// The reading of an HTTP response head, the one part of an answer the tunnel believes before
// anything else. Whatever the bytes, the parser either names a fault or returns a head whose
// status is the three digits of an HTTP/1.x status line (not an interim 1xx), whose reason
// phrase holds no control byte but tabs, whose length is the one value every Content-Length
// field gives, and which has no Transfer-Encoding field.
//
// Input: the header block, without the blank line that ends it.
#include "FuzzCheck.h"
#include "shared/transport/Http10Exchange.h"

#include <set>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    std::string error;
    const std::optional<THttp10Exchange::THead> head = THttp10Exchange::ParseHead(block, error);
    if (!head) {
        static const std::set<std::string> faults = {
            "malformed status line", "malformed header field", "malformed Content-Length",
            "interim answer to an HTTP/1.0 request",
            "Transfer-Encoding in an answer to an HTTP/1.0 request"};
        Check(faults.count(error) == 1);
        return 0;
    }
    Check(error.empty());
    Check(block.startsWith("HTTP/1."));
    Check(head->Status >= 0 && head->Status <= 999);
    Check(block.mid(9, 3) == QByteArray::number(head->Status).rightJustified(3, '0'));
    for (const char c : head->Reason)
        Check(c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f));
    const QList<QByteArray> lines = block.split('\n');
    QByteArray statusLine = lines.front();
    if (statusLine.endsWith('\r'))
        statusLine.chop(1);
    Check(head->Reason == statusLine.mid(13));
    Check(head->StatusLine == statusLine);
    Check(head->Status / 100 != 1);

    // Every Content-Length field, however it is spelt, says the same decimal number.
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        Check(colon < 0 ||
              lines[i].left(colon).compare("Transfer-Encoding", Qt::CaseInsensitive) != 0);
        if (colon < 0 || lines[i].left(colon).compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const qint64 value = lines[i].mid(colon + 1).trimmed().toLongLong(&ok);
        Check(ok && value >= 0 && (!length || *length == value));
        length = value;
    }
    Check(head->ContentLength == length);
    return 0;
}
