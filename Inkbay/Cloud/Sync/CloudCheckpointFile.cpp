#include "Inkbay/Cloud/Sync/CloudCheckpointFile.h"

#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/Json.h"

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
template <typename Records>
void writeCheckpointWith(const QString &path, const CloudCheckpoint &checkpoint, const Records &records)
{
    CloudCheckpoint frame = checkpoint;
    // Not clear(): on a list shared with the checkpoint that would allocate an empty one as large.
    frame.records = {};
    const QByteArray outline = Json::write(frame.toJson());
    // A key's quotes are the only unescaped ones in a compact document, so this is the member itself.
    const qsizetype recordsEnd = outline.indexOf("\"records\":[]") + qsizetype(sizeof("\"records\":[") - 1);
    QSaveFile file(path);
    const auto put = [&file](QByteArrayView bytes) { return file.write(bytes.data(), bytes.size()) == bytes.size(); };
    bool written = file.open(QIODevice::WriteOnly) && put(QByteArrayView(outline).first(recordsEnd));
    constexpr qsizetype chunkBytes = qsizetype(64) << 10;
    QByteArray chunk;
    bool first = true;
    for (auto it = records.begin(); written && it != records.end(); ++it) {
        if (!first)
            chunk += ',';
        first = false;
        chunk += Json::write(it->toJson());
        if (chunk.size() >= chunkBytes) {
            written = put(chunk);
            chunk.resize(0);
        }
    }
    written = written && put(chunk) && put(QByteArrayView(outline).sliced(recordsEnd)) && file.commit();
    if (!written)
        throw Error(QStringLiteral("Quillnest.CloudCheckpoint"), static_cast<int>(file.error()), file.errorString());
}
}  // namespace

void write(const QString &path, const CloudCheckpoint &checkpoint)
{
    writeCheckpointWith(path, checkpoint, checkpoint.records);
}

void write(const QString &path, const CloudCheckpoint &checkpoint, const CloudRecordMap &records)
{
    writeCheckpointWith(path, checkpoint, records);
}

}  // namespace Inkbay::CloudCheckpointFile
