#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One JSON object per line, written and flushed at once so that a test can read the file while
// the server runs. Byte strings are written as Latin-1 text, so every byte comes back unchanged.
class TRequestLog
{
public:
    // Empty or "-": standard output. False when the file cannot be opened.
    bool Open(const QString &fileName);

    void Write(const QJsonObject &record);

    // Every pair of a request, a "password" masked so that no secret ever reaches the log.
    void Request(int connection, int messageId,
                 const std::vector<std::pair<std::string, std::string>> &pairs);

    static QString Text(std::string_view bytes);

private:
    QFile m_file;
};
