/*
 * Turns events into compact JSON lines: Request builds its record and hands it to Write, which
 * puts it in whatever file Open chose.
 */
#include "RequestLog.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

bool TRequestLog::Open(const QString &fileName)
{
    if (fileName.isEmpty() || fileName == QLatin1String("-"))
        return m_file.open(stdout, QIODevice::WriteOnly | QIODevice::Append);
    m_file.setFileName(fileName);
    // A device such as /dev/null has no end to append at, and Qt complains when it tries.
    const QFileInfo info(fileName);
    // A name that does not exist yet counts as regular, because opening creates a plain file; an
    // existing log is kept and continued.
    const bool regular = !info.exists() || info.isFile();
    return m_file.open(regular ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly);
}

void TRequestLog::Write(const QJsonObject &record)
{
    m_file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    m_file.flush();
}

void TRequestLog::Request(int connection, int messageId,
                          const std::vector<std::pair<std::string, std::string>> &pairs)
{
    // A list of pairs, not an object, keeps their order and any key that occurs twice.
    QJsonArray list;
    for (const auto &[key, value] : pairs)
        list.append(
            QJsonArray{Text(key), key == "password" ? QStringLiteral("********") : Text(value)});
    QJsonObject record{{"event", "request"}, {"conn", connection}, {"pairs", list}};
    // A request without a positive id gets no "message_id" field at all.
    if (messageId > 0)
        record.insert("message_id", messageId);
    Write(record);
}

QString TRequestLog::Text(std::string_view bytes)
{
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
