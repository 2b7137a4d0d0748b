/*
 * Walks the text once with a single index, collecting bytes into a field, fields into a record and
 * records into the caller's list; a failure reports that index and leaves the records completed
 * before it in the list.
 */
#include "CsvReader.h"

bool ReadCsv(const QByteArray &text, TRecords &records, QString &error)
{
    records.clear();
    QByteArrayList record;
    QByteArray field;
    qsizetype i = 0;
    const auto fail = [&](const char *why) {
        error = QStringLiteral("%1 at byte %2").arg(QLatin1String(why)).arg(i);
        return false;
    };
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return fail("unterminated quoted field");
                if (text[i] == '"') {
                    // A doubled quote stands for one quote inside the field, so "a""b" in quotes
                    // yields a"b; a single one closes the field.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            for (; i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n'; ++i) {
                if (text[i] == '"')
                    return fail("quote in an unquoted field");
                field += text[i];
            }
        }
        if (i >= text.size())
            return fail("record without CR LF");
        record += field;
        field.clear();
        if (text[i] == ',') {
            ++i;
            continue;
        }
        // This also catches stray text after a closing quote, since the index then stands on
        // neither a comma nor CR LF.
        if (text.mid(i, 2) != "\r\n")
            return fail("line end other than CR LF");
        i += 2;
        records += record;
        record.clear();
    }
    return true;
}
