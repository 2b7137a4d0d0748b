#include "RequestLog.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

bool TRequestLog::Open(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String("-"))
        return m_file.open(stdout, QIODevice::WriteOnly | QIODevice::Append);
    m_file.setFileName(fileName);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void TRequestLog::Write(const QJsonObject &record)
{
    m_file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
}

void TRequestLog::Request(int connection, int messageId,
                          const std::vector<std::pair<std::string, std::string>> &pairs)
{
    QJsonArray list;
    for (const auto &[key, value] : pairs)
        list.append(
            QJsonArray{Text(key), key == "password" ? QStringLiteral("********") : Text(value)});
    QJsonObject record{{"event", "request"}, {"conn", connection}, {"pairs", list}};
    if (messageId > 0)
        record.insert("message_id", messageId);
    Write(record);
}

QString TRequestLog::Text(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
