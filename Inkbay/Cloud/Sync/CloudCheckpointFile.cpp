#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"

#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Error.h"

#include <QSaveFile>

namespace Inkbay::CloudCheckpointFile {

CloudCheckpoint read(const QString &path)
{
    // The baseline holds every record of the library, so it may be as large as a library file.
    BoundedFile::Result file = BoundedFile::read(path, BoundedFile::libraryJsonCap);
    if (!file)
        throw Error(QStringLiteral("Quillnest.CloudCheckpoint"), file.failure->errorNumber, file.failure->description);
    return CloudCheckpoint::fromText(std::move(*file.bytes));
}

namespace {
// The records are written one at a time into the file, in exactly the text the whole document would
// have: a document of every record would cost as much memory as the library again.
void writeCheckpointWith(const QString &path, const CloudCheckpoint &checkpoint, const RecordSource &each)
{
    CloudCheckpoint frame = checkpoint;
    // Not clear(): on a list shared with the checkpoint that would allocate an empty one as large.
    frame.records = {};
    const QByteArray outline = frame.toCloudJSON().text();
    // A key's quotes are the only unescaped ones in a compact document, so this is the member itself.
    const qsizetype recordsEnd = outline.indexOf("\"records\":[]") + qsizetype(sizeof("\"records\":[") - 1);
    QSaveFile file(path);
    const auto put = [&file](QByteArrayView bytes) { return file.write(bytes.data(), bytes.size()) == bytes.size(); };
    bool written = file.open(QIODevice::WriteOnly) && put(QByteArrayView(outline).first(recordsEnd));
    constexpr qsizetype chunkBytes = qsizetype(64) << 10;
    QByteArray chunk;
    bool first = true;
    each([&](const CloudRecord &record) {
        if (!written)
            return;
        if (!first)
            chunk += ',';
        first = false;
        chunk += CloudRecords::text(record);
        if (chunk.size() >= chunkBytes) {
            written = put(chunk);
            chunk.resize(0);
        }
    });
    written = written && put(chunk) && put(QByteArrayView(outline).sliced(recordsEnd)) && file.commit();
    if (!written)
        throw Error(QStringLiteral("Quillnest.CloudCheckpoint"), static_cast<int>(file.error()), file.errorString());
}

template <typename Records>
RecordSource eachOf(const Records &records)
{
    return [&records](const std::function<void(const CloudRecord &)> &put) {
        for (const CloudRecord &record : records)
            put(record);
    };
}
}  // namespace

void write(const QString &path, const CloudCheckpoint &checkpoint)
{
    writeCheckpointWith(path, checkpoint, eachOf(checkpoint.records));
}

void write(const QString &path, const CloudCheckpoint &checkpoint, const CloudRecordMap &records)
{
    writeCheckpointWith(path, checkpoint, eachOf(records));
}

void write(const QString &path, const CloudCheckpoint &checkpoint, const RecordSource &each)
{
    writeCheckpointWith(path, checkpoint, each);
}

}  // namespace Inkbay::CloudCheckpointFile
