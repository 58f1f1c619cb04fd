/*
 * Converts rich text with attachments to and from RTFD, either flattened into one byte array or as
 * a folder of files. RtfdFiles is the shared middle form: the RTF text plus named contents.
 * Writing starts in rtfdFiles, which settles attachment names and produces the RTF that refers to
 * them, and goes on to writeRtfdContainer or to files on disk. Reading goes through
 * ContainerReader and readRtfdContainer, or through the folder, and ends in textFromRtfdFiles,
 * which puts contents back by file name. Malformed or oversized input ends in a RichTextError,
 * with ReadLimits setting the bounds.
 */
#include "Inkbay/RichText/Rtfd.h"
#include "Inkbay/RichText/Rtf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <variant>

namespace Inkbay::RichText {

namespace {

// The container reader and the package functions spell this name as a literal of their own, so a
// change here has to be made there too.
const QByteArray TextFileName = QByteArrayLiteral("TXT.rtf");
// Serves twice: as the marker takeSized looks for in place of a size, and as the ceiling for sizes
// and for the whole container.
constexpr quint32 PaddingEscape = 0x80000000u;
constexpr int MaximumNesting = 32;

// These keys never stand for an attachment: the container writer refuses them, the reader passes
// over them, and rtfdFiles renames an attachment that has one.
bool isReservedKey(const QString &key)
{
    return key == QLatin1String(".") || key == QLatin1String("..") || key == QLatin1String("__@PreferredName@__")
        || key == QLatin1String("__@UTF8PreferredName@__");
}

[[noreturn]] void malformed(const QString &why)
{
    throw RichTextError(RichTextErrorCode::MalformedContainer, why);
}

// ---- writing ---------------------------------------------------------------------------------

void putU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The margin of 64 leaves room for the small headers that are added to a size, such as the 8 bytes
// in front of each value. Negative sizes are refused before the cast could turn them into large
// ones.
quint32 checkedSize(qsizetype size)
{
    // A plain size word of 0x80000000 would read as the padding escape; nothing that large fits.
    if (size < 0 || size >= qsizetype(PaddingEscape) - 64)
        throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("A file is too large for an RTFD (2 GiB at most)."));
    return quint32(size);
}

void putSized(QByteArray &out, const QByteArray &bytes)
{
    putU32(out, checkedSize(bytes.size()));
    out += bytes;
}

// ---- reading ---------------------------------------------------------------------------------

struct Object;
using Dictionary = QList<std::pair<QString, Object>>;
// One parsed value. Only the member that matches kind is filled: data for Data, a non-null
// dictionary for Dictionary. None covers empty values, lists and unknown kinds, which callers
// drop. The dictionary sits behind a pointer because Object is still incomplete where Dictionary
// is declared.
struct Object {
    enum class Kind { None, Data, Dictionary } kind = Kind::None;
    QByteArray data;
    std::shared_ptr<Dictionary> dictionary;
};

// A recursive reader over one byte array. Its methods share a cursor, at, which they move forward,
// and an exclusive bound, end, which they don't read past. The bytes are held by reference, so the
// array must outlive the reader.
class ContainerReader {
public:
    ContainerReader(const QByteArray &bytes, const ReadLimits &limits) : m_bytes(bytes), m_limits(limits) {}

    Object root()
    {
        if (m_bytes.size() > m_limits.maximumInputBytes)
            throw RichTextError(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTFD data is too large."));
        qsizetype start = 0;
        // The 8-byte header is optional: without the "rtfd" mark, parsing starts at byte 0. The
        // size is checked first because u32 does no bounds check of its own.
        if (m_bytes.startsWith("rtfd")) {
            if (m_bytes.size() < 8)
                malformed(QStringLiteral("The RTFD data ends inside its header."));
            if (u32(4) != 0)
                malformed(QStringLiteral("The RTFD data has an unknown version."));
            start = 8;
        }
        qsizetype at = start;
        Object object = read(at, m_bytes.size(), 0);
        // The root value has to use up the input exactly; leftover bytes mean that the structure
        // was misread or damaged.
        if (at != m_bytes.size())
            malformed(QStringLiteral("The RTFD data has bytes after its contents."));
        return object;
    }

private:
    quint32 u32(qsizetype at) const { return qFromLittleEndian<quint32>(m_bytes.constData() + at); }

    quint32 takeU32(qsizetype &at, qsizetype end) const
    {
        if (end - at < 4)
            malformed(QStringLiteral("The RTFD data is truncated."));
        const quint32 value = u32(at);
        at += 4;
        return value;
    }

    // A size word (or the padding escape) and the bytes it announces.
    QByteArray takeSized(qsizetype &at, qsizetype end) const
    {
        quint32 length = takeU32(at, end);
        // The escaped form is marker, real length, padding count, padding, data. With the words
        // 0x80000000, 5, 3 the cursor skips 3 bytes and the next 5 are returned.
        if (length == PaddingEscape) {
            length = takeU32(at, end);
            const quint32 padding = takeU32(at, end);
            if (padding > quint32(end - at))
                malformed(QStringLiteral("The RTFD data is truncated inside padding."));
            at += padding;
        }
        // Runs after the escape is resolved, so it also covers the second length word. A real
        // length of exactly 0x80000000 passes here and is left to the check against the remaining
        // bytes.
        if (length > PaddingEscape)
            malformed(QStringLiteral("The RTFD data holds an impossible length."));
        if (length > quint32(end - at))
            malformed(QStringLiteral("The RTFD data is truncated."));
        const QByteArray bytes = m_bytes.mid(at, length);
        at += length;
        return bytes;
    }

    // Reads the value at the cursor and recurses for dictionary entries. The root has depth 0, and
    // the smaller of the two nesting limits is the deepest level accepted, which bounds the use of
    // the call stack.
    Object read(qsizetype &at, qsizetype end, int depth)
    {
        if (depth > std::min(MaximumNesting, m_limits.maximumGroupDepth))
            throw RichTextError(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTFD data nests folders too deeply."));
        const quint32 kind = takeU32(at, end);
        Object object;
        switch (kind) {
        case 0:
            return object;
        // Kinds 1 and 4 are both taken as plain bytes; writeRtfdContainer produces only kind 1.
        case 1:
        case 4:
            object.kind = Object::Kind::Data;
            object.data = takeSized(at, end);
            return object;
        case 2: {
            // Lists never occur in a file tree; they are skipped by their declared lengths.
            const quint32 count = takeU32(at, end);
            if (count > quint32(m_limits.maximumEntries) || qsizetype(count) * 4 > end - at)
                malformed(QStringLiteral("The RTFD data holds an impossible count."));
            // Summed in qsizetype rather than quint32, so that many large lengths can't wrap round
            // to a small total on a 64-bit build and pass the check below.
            qsizetype total = 0;
            for (quint32 i = 0; i < count; ++i)
                total += takeU32(at, end);
            if (total > end - at)
                malformed(QStringLiteral("The RTFD data is truncated."));
            at += total;
            return object;
        }
        case 3: {
            const quint32 count = takeU32(at, end);
            // Each entry takes its key, its length and its place in the folder: more than this input
            // may cost is refused before anything is made for them.
            constexpr qsizetype EntryMemory = 128;
            if (count > quint32(m_limits.maximumEntries) || qsizetype(count) > m_limits.memoryFor(m_bytes.size()) / EntryMemory)
                throw RichTextError(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTFD data has too many entries."));
            // Every entry needs at least a size word for its key and a length word.
            if (qsizetype(count) * 8 > end - at)
                malformed(QStringLiteral("The RTFD data holds an impossible count."));
            // The layout is columnar: all keys, then all value lengths, then all values in the
            // same order. Keys and lengths must therefore be collected before the first value can
            // be read.
            QList<QByteArray> keys;
            keys.reserve(count);
            for (quint32 i = 0; i < count; ++i)
                keys.append(takeSized(at, end));
            QList<quint32> lengths;
            lengths.reserve(count);
            for (quint32 i = 0; i < count; ++i)
                lengths.append(takeU32(at, end));
            object.kind = Object::Kind::Dictionary;
            object.dictionary = std::make_shared<Dictionary>();
            QSet<QString> seen;
            for (quint32 i = 0; i < count; ++i) {
                if (lengths.at(i) > quint32(end - at))
                    malformed(QStringLiteral("The RTFD data is truncated."));
                // The child gets valueEnd as its bound, so a damaged value can't read into its
                // neighbour. For a declared length of 20 holding kind 1 and 5 bytes of data, the
                // child stops after 13 bytes, and the next entry still starts 20 bytes on.
                const qsizetype valueEnd = at + lengths.at(i);
                qsizetype valueAt = at;
                Object value = read(valueAt, valueEnd, depth + 1);
                // The declared length wins, so that a value that under-reads does not shift the rest.
                at = valueEnd;
                QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                const QString key = utf8.decode(keys.at(i));
                // For duplicate keys the first entry wins. The cursor has already moved past the
                // value, so dropping an entry here doesn't disturb those that follow.
                if (utf8.hasError() || seen.contains(key))
                    continue;  // keys that are not UTF-8 are dropped, as the platform does
                seen.insert(key);
                object.dictionary->append({key, value});
            }
            return object;
        }
        default:
            return object;  // an unknown kind is "no value"; its entry's length skips it
        }
    }

    const QByteArray &m_bytes;
    ReadLimits m_limits;
};

// True only for a single path component that safeAttachmentName leaves unchanged. Names are tested
// rather than repaired, because a repaired name would no longer match the one the RTF refers to.
bool isUsableChildName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(0)) && safeAttachmentName(name) == name;
}

}  // namespace

QByteArray writeRtfdContainer(const RtfdFiles &files)
{
    // Sorted keys, modification time 0 and no page padding: the same files always give the same bytes.
    QList<std::pair<QByteArray, QByteArray>> children;
    children.append({TextFileName, files.rtf});
    // Seeding the set with the text's own name makes an attachment called TXT.rtf fail as a
    // duplicate.
    QSet<QByteArray> names{TextFileName};
    for (const auto &file : files.files) {
        if (!isUsableChildName(file.name) || isReservedKey(file.name))
            throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("An attachment has a file name that cannot be stored: %1").arg(file.name));
        const QByteArray name = file.name.toUtf8();
        if (names.contains(name))
            throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("Two attachments have the same file name: %1").arg(file.name));
        names.insert(name);
        children.append({name, file.contents});
    }
    std::sort(children.begin(), children.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    // The table becomes the value of the "." entry. It has the same columnar layout as a
    // dictionary: count, names, record lengths, records. Each record is four 4-byte words, hence
    // the length of 16. For TXT.rtf alone it takes 4 + 11 + 4 + 16 = 35 bytes.
    QByteArray table;
    putU32(table, checkedSize(children.size()));
    for (const auto &child : children)
        putSized(table, child.first);
    for (qsizetype i = 0; i < children.size(); ++i)
        putU32(table, 16);
    for (qsizetype i = 0; i < children.size(); ++i) {
        putU32(table, 0);       // modification time unknown
        putU32(table, 0644);    // permissions
        putU32(table, 0);       // a regular file
        putU32(table, 0);
    }

    // The entries point into table and children instead of copying contents, so neither may change
    // from here until the output is built.
    QList<std::pair<QByteArray, const QByteArray *>> entries;
    entries.append({QByteArrayLiteral("."), &table});
    for (const auto &child : children)
        entries.append({child.first, &child.second});
    // A second sort is needed because "." isn't necessarily first: a name starting with a lower
    // byte, such as "-", goes before it.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });

    // The 16 bytes are the mark, version, kind and count. Each entry adds a key size, the key, a
    // value length, and 8 bytes of kind and data size before its contents. A lone 10-byte TXT.rtf
    // gives 16 + 52 for "." + 33 = 101.
    qsizetype total = 16;
    for (const auto &entry : entries)
        total += 4 + entry.first.size() + 4 + 8 + entry.second->size();
    QByteArray out;
    out.reserve(total);
    out += "rtfd";
    putU32(out, 0);
    putU32(out, 3);
    putU32(out, checkedSize(entries.size()));
    for (const auto &entry : entries)
        putSized(out, entry.first);
    // The declared length covers the whole value, including its kind and size words, which is why
    // it is 8 more than the contents.
    for (const auto &entry : entries)
        putU32(out, checkedSize(8 + entry.second->size()));
    for (const auto &entry : entries) {
        putU32(out, 1);
        putSized(out, *entry.second);
    }
    if (out.size() >= qsizetype(PaddingEscape))
        throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("The note is too large for an RTFD."));
    return out;
}

RtfdFiles readRtfdContainer(const QByteArray &flattened, const ReadLimits &limits)
{
    const Object root = ContainerReader(flattened, limits).root();
    if (root.kind != Object::Kind::Dictionary)
        malformed(QStringLiteral("The RTFD data does not hold a folder."));
    RtfdFiles files;
    bool hasText = false;
    for (const auto &[key, value] : *root.dictionary) {
        if (isReservedKey(key))
            continue;
        if (key == QLatin1String("TXT.rtf")) {
            // A TXT.rtf entry that isn't data, such as a folder, leaves hasText false and ends in
            // MissingText. An empty data entry does count as text at this point.
            if (value.kind == Object::Kind::Data) {
                files.rtf = value.data;
                hasText = true;
            }
            continue;
        }
        // Folders (packages) and names that could escape a folder are not attachments we keep.
        if (value.kind != Object::Kind::Data || !isUsableChildName(key))
            continue;
        files.files.append(RtfdFiles::File{key, value.data});
    }
    if (!hasText)
        throw RichTextError(RichTextErrorCode::MissingText, QStringLiteral("The RTFD data has no TXT.rtf."));
    // Sorting by UTF-8 bytes gives the same order as the writer; comparing QStrings goes by UTF-16
    // units, which orders some characters differently.
    std::sort(files.files.begin(), files.files.end(), [](const auto &a, const auto &b) { return a.name.toUtf8() < b.name.toUtf8(); });
    return files;
}

// Rebuilds the text run by run with final attachment names and collects each distinct file once.
// The caller's text stays as it was; the RTF is written from the renamed copy, so its names match
// those in files.
RtfdFiles rtfdFiles(const AttributedString &text, const ReadLimits &limits)
{
    AttributedString named;
    QHash<QString, QByteArray> stored;  // file name -> contents
    // Reserves the text's name, so that it also takes part in the ".tiff" pairing test below.
    stored.insert(QStringLiteral("TXT.rtf"), {});
    RtfdFiles files;
    for (const auto &run : text.runs()) {
        const QString runText = text.string().mid(run.range.location, run.range.length);
        if (!run.attributes->attachment) {
            named.append(runText, run.attributes);
            continue;
        }
        const Attachment &attachment = *run.attributes->attachment;
        const QString base = safeAttachmentName(attachment.fileName);
        QString name = base;
        // Equal names with different contents get the numbered prefix the platform uses. Its
        // reader takes "X.tiff" beside "X" for the icon of X, so such pairs are kept apart too.
        auto clashes = [&](const QString &candidate) {
            if (isReservedKey(candidate) || candidate == QLatin1String("TXT.rtf"))
                return true;
            // A stored name with equal contents is no clash: both attachments then share one file.
            if (stored.contains(candidate))
                return stored.value(candidate) != attachment.contents;
            return stored.contains(candidate + QStringLiteral(".tiff"))
                || (candidate.endsWith(QLatin1String(".tiff")) && stored.contains(candidate.chopped(5)));
        };
        // The prefix counts against the length a file name may have, so a long name gives up
        // its beginning to it (and keeps its extension).
        for (int n = 1; clashes(name); ++n) {
            const QString prefix = QString::number(n) + QStringLiteral("__#$!@%!#__");
            name = prefix + lastUtf8Bytes(base, MaximumFileNameBytes - prefix.toUtf8().size());
        }
        if (!stored.contains(name)) {
            stored.insert(name, attachment.contents);
            files.files.append(RtfdFiles::File{name, attachment.contents});
        }
        Attributes renamed = run.attributes;
        renamed.attachment->fileName = name;
        named.append(runText, renamed);
    }
    std::sort(files.files.begin(), files.files.end(), [](const auto &a, const auto &b) { return a.name.toUtf8() < b.name.toUtf8(); });
    files.rtf = writeRtf(named, RtfWriteOptions{true, limits});
    return files;
}

// Joins the parsed RTF with the file contents by exact name. An attachment without a file isn't an
// error: its run stays in the text, but carries only the missing name.
AttributedString textFromRtfdFiles(const RtfdFiles &files, const ReadLimits &limits)
{
    AttributedString text = readRtf(files.rtf, limits);
    QHash<QString, QByteArray> contents;
    for (const auto &file : files.files)
        contents.insert(file.name, file.contents);
    // Only the runs of attachments change, in place: a long note's other runs are not copied again.
    QList<Range> attachments;
    for (const auto &run : text.runs()) {
        if (run.attributes->attachment)
            attachments.append(run.range);
    }
    for (const Range &range : std::as_const(attachments)) {
        text.modifyAttributes(range, [&](Attributes &attributes) {
            const auto it = contents.constFind(attributes.attachment->fileName);
            if (it != contents.constEnd()) {
                attributes.attachment->contents = *it;
            } else {
                // The name must be saved before the reset, since it lives inside the attachment.
                attributes.display.insert(MissingAttachmentKey, attributes.attachment->fileName);
                attributes.attachment.reset();
            }
        });
    }
    return text;
}

QByteArray writeRtfd(const AttributedString &text, const ReadLimits &limits)
{
    QByteArray rtfd = writeRtfdContainer(rtfdFiles(text, limits));
    // The same limit that ContainerReader::root applies to its input, so a container returned here
    // isn't refused for its size when read with equal limits. The shift by 20 rounds down to whole
    // units of 1048576 bytes: 5767168 is shown as 5.
    if (rtfd.size() > limits.maximumInputBytes)
        throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("The note is too large to be stored: with its images it takes %1 MB, at most %2 MB.")
                                                             .arg(rtfd.size() >> 20)
                                                             .arg(limits.maximumInputBytes >> 20));
    return rtfd;
}

AttributedString readRtfd(const QByteArray &flattened, const ReadLimits &limits)
{
    return textFromRtfdFiles(readRtfdContainer(flattened, limits), limits);
}

void writeRtfdPackage(const AttributedString &text, const QString &folderPath)
{
    const RtfdFiles files = rtfdFiles(text);
    QDir folder(folderPath);
    // mkdir creates just the last level, so the parent folder must already exist. An existing
    // folder is written into.
    if (!folder.exists() && !QDir().mkdir(folderPath))
        throw RichTextError(RichTextErrorCode::FileAccess, QStringLiteral("The folder %1 could not be created.").arg(folderPath));
    auto write = [&](const QString &name, const QByteArray &bytes) {
        // QSaveFile replaces the target only on commit, so a failed write leaves the earlier file
        // of that name in place. This holds for one file at a time, not for the folder as a whole.
        QSaveFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
            throw RichTextError(RichTextErrorCode::FileAccess,
                                QStringLiteral("%1 could not be written: %2").arg(folder.filePath(name), file.errorString()));
    };
    write(QStringLiteral("TXT.rtf"), files.rtf);
    for (const auto &file : files.files)
        write(file.name, file.contents);
}

AttributedString readRtfdPackage(const QString &folderPath, const ReadLimits &limits)
{
    const QDir folder(folderPath);
    // Returns nullopt when an optional file is absent, a symbolic link or not a regular file; for
    // the required text the same cases throw. The size is checked before opening, so an oversized
    // file isn't loaded first.
    auto read = [&](const QString &name, bool required) -> std::optional<QByteArray> {
        const QFileInfo info(folder.filePath(name));
        if (!info.exists() || info.isSymLink() || !info.isFile()) {
            if (required)
                throw RichTextError(RichTextErrorCode::MissingText, QStringLiteral("%1 has no TXT.rtf.").arg(folderPath));
            return std::nullopt;
        }
        if (info.size() > limits.maximumInputBytes)
            throw RichTextError(RichTextErrorCode::LimitExceeded, QStringLiteral("%1 is too large.").arg(info.filePath()));
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly))
            throw RichTextError(RichTextErrorCode::FileAccess, QStringLiteral("%1 could not be read: %2").arg(info.filePath(), file.errorString()));
        return file.readAll();
    };
    RtfdFiles files;
    files.rtf = *read(QStringLiteral("TXT.rtf"), true);
    // Only files the text names are read, by names already reduced to one safe component.
    const AttributedString text = readRtf(files.rtf, limits);
    // A set, because several runs may share one file, which should be read and counted against the
    // limit once.
    QSet<QString> wanted;
    for (const auto &run : text.runs()) {
        if (run.attributes->attachment)
            wanted.insert(run.attributes->attachment->fileName);
    }
    // The limit applies to the text and its attachments together, not just to each file as in
    // read.
    qsizetype total = files.rtf.size();
    for (const QString &name : wanted) {
        // A name skipped here, or one whose file read doesn't return, has no entry in files, so
        // textFromRtfdFiles marks it as missing.
        if (!isUsableChildName(name))
            continue;
        if (auto bytes = read(name, false)) {
            total += bytes->size();
            if (total > limits.maximumInputBytes)
                throw RichTextError(RichTextErrorCode::LimitExceeded, QStringLiteral("%1 is too large.").arg(folderPath));
            files.files.append(RtfdFiles::File{name, *bytes});
        }
    }
    return textFromRtfdFiles(files, limits);
}

}  // namespace Inkbay::RichText
