#include "Inkbay/Export/ZipArchive.h"

#include "Inkbay/Export/FileReplacement.h"
#include "Inkbay/Export/NoteExportError.h"

#include <QtEndian>

#include <algorithm>
#include <zlib.h>

namespace Inkbay::ZipArchive {

namespace {

constexpr quint64 maxField32 = 0xFFFFFFFFull;
constexpr quint64 maxField16 = 0xFFFFull;

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The fields that the local header and the central directory record share, from "version needed
// to extract" to "extra field length".
void putSharedFields(QByteArray &out, quint16 flags, quint32 crc, quint32 size, quint16 nameLength)
{
    put16(out, 20);  // version needed to extract
    put16(out, flags);
    put16(out, 0);  // stored
    put16(out, 0);  // time
    put16(out, 0);  // date
    put32(out, crc);
    put32(out, size);  // compressed
    put32(out, size);  // uncompressed
    put16(out, nameLength);
    put16(out, 0);  // extra field length
}

[[noreturn]] void tooLarge()
{
    throw NoteExportError::conversionFailed(NoteExportError::tooLargeForWordSentence());
}

}  // namespace

quint32 crc32(QByteArrayView bytes)
{
    // zlib takes at most a uInt per call; feed larger contents in pieces.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto *data = reinterpret_cast<const Bytef *>(bytes.data());
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const uInt chunk = uInt(std::min<qsizetype>(remaining, 1 << 30));
        crc = ::crc32(crc, data, chunk);
        data += chunk;
        remaining -= chunk;
    }
    return quint32(crc);
}

QByteArray archiveData(const QList<Entry> &entries)
{
    QByteArray archive;
    QByteArray directory;
    for (const Entry &entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (quint64(name.size()) > maxField16 || quint64(entry.contents.size()) > maxField32
            || quint64(archive.size()) > maxField32)
            tooLarge();
        const auto offset = quint32(archive.size());
        const quint32 crc = crc32(entry.contents);
        const auto size = quint32(entry.contents.size());
        // Bit 11 tells readers the name is UTF-8; without it they decode the name as code page
        // 437 and show a non-ASCII name garbled. Plain ASCII names keep the flags at zero.
        const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return uchar(c) < 0x80; });
        const quint16 flags = ascii ? 0 : 0x0800;

        put32(archive, 0x04034B50);
        putSharedFields(archive, flags, crc, size, quint16(name.size()));
        archive.append(name);
        archive.append(entry.contents);

        put32(directory, 0x02014B50);
        put16(directory, 20);  // version made by
        putSharedFields(directory, flags, crc, size, quint16(name.size()));
        put16(directory, 0);  // comment length
        put16(directory, 0);  // disk number start
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory.append(name);
    }
    if (quint64(archive.size()) > maxField32 || quint64(entries.size()) > maxField16
        || quint64(directory.size()) > maxField32)
        tooLarge();

    const auto directoryOffset = quint32(archive.size());
    const auto directorySize = quint32(directory.size());
    archive.append(directory);
    put32(archive, 0x06054B50);
    put16(archive, 0);  // this disk
    put16(archive, 0);  // disk of the central directory
    put16(archive, quint16(entries.size()));
    put16(archive, quint16(entries.size()));
    put32(archive, directorySize);
    put32(archive, directoryOffset);
    put16(archive, 0);  // comment length
    return archive;
}

void write(const QList<Entry> &entries, const QString &destination)
{
    FileReplacement::writeFile(destination, archiveData(entries));
}

}  // namespace Inkbay::ZipArchive
