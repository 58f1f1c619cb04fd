#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace Inkbay::ZipArchive {

// One file of the archive: its name inside the archive and its bytes.
struct Entry {
    QString name;
    QByteArray contents;
};

// The CRC-32 of the ZIP format; empty input gives 0.
quint32 crc32(QByteArrayView bytes);

// The whole archive: every entry stored uncompressed, in the given order, with zero dates and
// no extra fields or comments, within the limits of the classic format (no ZIP64).
// Throws NoteExportError::conversionFailed when a limit is exceeded.
QByteArray archiveData(const QList<Entry> &entries);

// Builds the archive and puts it at the destination in place of whatever is there. A limit that
// is exceeded throws NoteExportError before the destination is touched; file errors throw
// Inkbay::Error and leave an earlier file at the destination as it was.
void write(const QList<Entry> &entries, const QString &destination);

}  // namespace Inkbay::ZipArchive
