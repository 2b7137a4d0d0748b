#pragma once

#include <QByteArrayList>
#include <QList>
#include <QString>

using TRecords = QList<QByteArrayList>;

// A strict reader of RFC 4180 for checking written files: a quote in an unquoted field,
// anything but a separator after a closing quote, a bare CR or LF, or a record without its
// CR LF fails the read, with the reason and the place in error.
bool ReadCsv(const QByteArray &text, TRecords &records, QString &error);
