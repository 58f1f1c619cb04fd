#include "Inkbay/Library/NoteRecordReader.h"

#include "Inkbay/Platform/JsonLexer.h"
#include "Inkbay/Platform/JsonText.h"

#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstring>
#include <vector>
#include <optional>
#include <string_view>
#include <type_traits>

namespace Inkbay::LibraryRecords {

namespace {

// Thrown inside the reader only: the record is not of the plain shape, read it the general way.
struct NotPlain {};

using JsonText::Token;

// A copy of a record's bytes for the lexer to unescape strings in, while the general reader may still
// need them as they came. Records are decoded one after another on each of several threads, so each
// thread keeps its buffer for the next record, unless a long note or the library's list of notes (some
// 70 bytes a note) made it larger than most need: the thread would hold that for as long as it runs.
class Copy {
public:
    explicit Copy(const QByteArray &json)
    {
        buffer.assign(json.cbegin(), json.cend());
    }
    ~Copy()
    {
        constexpr std::size_t kept = std::size_t(64) << 10;
        if (buffer.capacity() > kept)
            std::vector<char>().swap(buffer);
    }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    char *begin() const { return buffer.data(); }
    char *end() const { return buffer.data() + buffer.size(); }

private:
    static thread_local std::vector<char> buffer;
};
thread_local std::vector<char> Copy::buffer;

// Reads a record's tokens with the shared lexer, from a copy of its bytes, one token ahead where a
// list must see whether it ends.
class Reader {
public:
    explicit Reader(const QByteArray &json) : m_original(json.constData()), m_copy(json), m_lexer(m_copy.begin(), m_copy.end()) {}

    Token take()
    {
        if (m_peeked) {
            m_peeked = false;
            return m_token;
        }
        return m_token = m_lexer.next();
    }

    Token peek()
    {
        if (!m_peeked) {
            m_token = m_lexer.next();
            m_peeked = true;
        }
        return m_token;
    }

    void expect(Token token)
    {
        if (take() != token)
            throw NotPlain{};
    }

    // The key that comes next, or nothing at the end of its object.
    std::optional<std::string_view> key()
    {
        const Token token = take();
        if (token == Token::objectEnd)
            return std::nullopt;
        if (token != Token::key)
            throw NotPlain{};
        return m_lexer.text();
    }

    // A string as its unescaped UTF-8 (an id, a style name).
    QByteArrayView bytes()
    {
        expect(Token::string);
        return QByteArrayView(m_lexer.text().data(), qsizetype(m_lexer.text().size()));
    }

    QString string()
    {
        expect(Token::string);
        return text();
    }

    // The key or string read last.
    QString text() const
    {
        const std::string_view bytes = m_lexer.text();
        if (m_lexer.textIsAscii())
            return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
        return Json::textFromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }

    double number()
    {
        expect(Token::number);
        if (const auto value = JsonText::numberValue(m_lexer.number()))
            return *value;
        throw NotPlain{};
    }

    // An integer as the library writes one, without fraction or exponent.
    qint64 integer()
    {
        expect(Token::number);
        std::int64_t value = 0;
        if (!m_lexer.number().integral || JsonText::readInteger(m_lexer.number(), value) != JsonText::IntegerReading::integer)
            throw NotPlain{};
        return value;
    }

    bool boolean()
    {
        expect(Token::boolean);
        return m_lexer.boolean();
    }

    // The bytes, as they came, of the object or array that comes next, read through to its end within
    // the nesting every reader allows; whether they hold what is wanted is for whoever parses them to say.
    QByteArrayView container()
    {
        const char *start = m_lexer.position();
        const std::size_t outside = m_lexer.depth();
        const Token first = take();
        if (first != Token::objectStart && first != Token::arrayStart)
            throw NotPlain{};
        for (;;) {
            if (!JsonText::withinDepth(m_lexer.depth()))
                throw NotPlain{};
            if (m_lexer.depth() == outside)
                return original(start, m_lexer.position());
            const Token token = take();
            if (token == Token::invalid || token == Token::end)
                throw NotPlain{};
        }
    }

    // Where a value is due: the bytes from there to the end as they came, and the taking of a value
    // known to spell the first `size` of them.
    QByteArrayView rest() const { return original(m_lexer.position(), m_copy.end()); }
    void takeKnownValue(qsizetype size)
    {
        if (m_peeked || !m_lexer.takeKnownValue(std::size_t(size)))
            throw NotPlain{};
    }

private:
    QByteArrayView original(const char *from, const char *to) const
    {
        return QByteArrayView(m_original + (from - m_copy.begin()), to - from);
    }

    const char *m_original;
    Copy m_copy;
    JsonText::Lexer m_lexer;
    Token m_token = Token::invalid;
    bool m_peeked = false;
};

// Each key once: a repeated key is left to the general reader's rule.
struct Seen {
    unsigned bits = 0;
    void mark(unsigned bit)
    {
        if (bits & bit)
            throw NotPlain{};
        bits |= bit;
    }
};

// Reads the members of an object, handing `member` each key with the reader placed at its value.
template <typename Member>
void readMembers(Reader &r, Member &&member)
{
    r.expect(Token::objectStart);
    while (const auto key = r.key())
        member(*key);
}

// A member of an object the reader knows, and how its value is read.
template <typename Read>
struct Field {
    std::string_view name;
    Read read;
};
template <typename Read>
Field(const char *, Read) -> Field<Read>;

// Reads an object of the given fields, each at most once and no other, and says which of them it held:
// a bit for each, in the order given, so that the fields every object holds come first.
template <typename... Reads>
unsigned readFields(Reader &r, const Field<Reads> &...fields)
{
    Seen seen;
    readMembers(r, [&](std::string_view key) {
        unsigned bit = 1;
        const bool known = ((key == fields.name ? (seen.mark(bit), fields.read(), true) : (bit <<= 1, false)) || ...);
        if (!known)
            throw NotPlain{};
    });
    return seen.bits;
}

// That the first `count` fields were all read.
void requireFirst(unsigned read, unsigned count)
{
    const unsigned required = (1u << count) - 1;
    if ((read & required) != required)
        throw NotPlain{};
}

// A whole text read by `read`, with nothing after it; nothing when it is not of the plain shape.
template <typename T, typename Read>
std::optional<T> readWhole(const QByteArray &json, Read &&read)
{
    try {
        Reader r(json);
        T value = read(r);
        if (r.take() != Token::end)
            return std::nullopt;
        return value;
    } catch (const NotPlain &) {
        return std::nullopt;
    } catch (const Error &) {
        // A part that its own reader refuses: the general reader names the failure with its path.
        return std::nullopt;
    }
}

NoteAppearance readAppearance(Reader &r)
{
    NoteAppearance appearance;
    Seen seen;
    readMembers(r, [&](std::string_view key) {
        bool known = false;
        unsigned bit = 1;
        NoteAppearance::forEachField([&](const char *name, auto member) {
            if (!known && key == name) {
                known = true;
                seen.mark(bit);
                auto &field = appearance.*member;
                using T = std::decay_t<decltype(field)>;
                if constexpr (std::is_same_v<T, double>) {
                    field = r.number();
                } else if constexpr (std::is_same_v<T, qint64>) {
                    field = r.integer();
                } else if constexpr (std::is_same_v<T, bool>) {
                    field = r.boolean();
                } else {
                    static_assert(std::is_same_v<T, NoteFontStyle>);
                    const QByteArrayView raw = r.bytes();
                    const auto style = NoteFontStyles::fromRawLatin1(QLatin1StringView(raw.data(), raw.size()));
                    if (!style)
                        throw NotPlain{};
                    field = *style;
                }
            }
            bit <<= 1;
        });
        if (!known)
            throw NotPlain{};
    });
    return appearance;
}

// Most notes share one appearance: the bytes of the last appearance read, and what they read as. The
// same bytes read the same, so they are taken whole. One per thread: records are decoded on several.
struct AppearanceMemo {
    QByteArray bytes;
    NoteAppearance value;
};
thread_local AppearanceMemo appearanceMemo;

NoteAppearance readRememberedAppearance(Reader &r)
{
    AppearanceMemo &memo = appearanceMemo;
    const QByteArrayView rest = r.rest();
    const qsizetype size = memo.bytes.size();
    if (size > 0 && rest.startsWith(memo.bytes)) {
        r.takeKnownValue(size);
        return memo.value;
    }
    const NoteAppearance value = readAppearance(r);
    memo.bytes = rest.first(rest.size() - r.rest().size()).toByteArray();
    memo.value = value;
    return value;
}

QMap<QString, QString> readImageAssets(Reader &r)
{
    QMap<QString, QString> assets;
    r.expect(Token::objectStart);
    while (r.key()) {
        QString key = r.text();
        if (assets.contains(key))
            throw NotPlain{};
        assets.insert(std::move(key), r.string());
    }
    return assets;
}

QUuid readUuid(Reader &r)
{
    const auto parsed = parseUuid(r.bytes());
    if (!parsed)
        throw NotPlain{};
    return *parsed;
}

}  // namespace

std::optional<NoteRecord> readNoteRecordDirectly(const QByteArray &json)
{
    return readWhole<NoteRecord>(json, [](Reader &r) {
        NoteRecord record;
        const unsigned read = readFields(r, Field{"text", [&] { record.text = r.string(); }},
                                         Field{"id", [&] { record.id = readUuid(r); }},
                                         Field{"updatedAt", [&] { record.updatedAt = Timestamp{r.number()}; }},
                                         Field{"appearance", [&] { record.appearance = readRememberedAppearance(r); }},
                                         Field{"imageAssets", [&] { record.imageAssets = readImageAssets(r); }});
        requireFirst(read, 5);
        return record;
    });
}

namespace {

// The object or array that comes next, parsed on its own by the JSON document: the rare parts of a
// manifest (icons, groups, trashed spaces) are read by their own types' general readers.
QJsonDocument containerDocument(Reader &r)
{
    const QByteArrayView bytes = r.container();
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(bytes.data(), bytes.size()), &error);
    if (error.error != QJsonParseError::NoError)
        throw NotPlain{};
    return document;
}

// An array part read element by element with its type's general reader.
template <typename T>
QList<T> readDocumentList(Reader &r)
{
    const QJsonDocument document = containerDocument(r);
    if (!document.isArray())
        throw NotPlain{};
    const QJsonArray array = document.array();
    QList<T> list;
    list.reserve(array.size());
    for (const QJsonValue &value : array)
        list.append(T::fromJson(value));
    return list;
}

template <typename T, typename ReadOne>
QList<T> readList(Reader &r, ReadOne &&readOne)
{
    QList<T> list;
    r.expect(Token::arrayStart);
    while (r.peek() != Token::arrayEnd)
        list.append(readOne(r));
    r.take();
    return list;
}

SpaceEntry readSpaceEntry(Reader &r)
{
    SpaceEntry entry;
    const unsigned read = readFields(r, Field{"noteIDs", [&] { entry.noteIDs = readList<QUuid>(r, readUuid); }},
                                     Field{"id", [&] { entry.id = readUuid(r); }},
                                     Field{"name", [&] { entry.name = r.string(); }},
                                     Field{"groups", [&] { entry.groups = readDocumentList<NoteGroup>(r); }},
                                     Field{"icon",
                                           [&] {
                                               const QJsonDocument document = containerDocument(r);
                                               if (!document.isObject())
                                                   throw NotPlain{};
                                               entry.icon = SpaceIcon::fromJson(document.object(), QStringLiteral("icon"));
                                           }},
                                     Field{"isArchived", [&] { entry.isArchived = r.boolean(); }});
    requireFirst(read, 4);
    return entry;
}

TrashEntry readTrashEntry(Reader &r)
{
    TrashEntry entry;
    const unsigned read = readFields(r, Field{"noteID", [&] { entry.noteID = readUuid(r); }},
                                     Field{"sourceSpaceID", [&] { entry.sourceSpaceID = readUuid(r); }},
                                     Field{"sourceSpaceName", [&] { entry.sourceSpaceName = r.string(); }},
                                     Field{"sourceNoteIndex", [&] { entry.sourceNoteIndex = r.integer(); }},
                                     Field{"deletedAt", [&] { entry.deletedAt = Timestamp{r.number()}; }});
    requireFirst(read, 5);
    return entry;
}

}  // namespace

std::optional<Manifest> readManifestDirectly(const QByteArray &json)
{
    return readWhole<Manifest>(json, [](Reader &r) {
        Manifest manifest;
        const unsigned read = readFields(r, Field{"spaces", [&] { manifest.spaces = readList<SpaceEntry>(r, readSpaceEntry); }},
                                         Field{"version", [&] { manifest.version = r.integer(); }},
                                         Field{"trashedNotes", [&] { manifest.trashedNotes = readList<TrashEntry>(r, readTrashEntry); }},
                                         Field{"trashedSpaces", [&] { manifest.trashedSpaces = readDocumentList<TrashedSpace>(r); }},
                                         Field{"selectedSpace", [&] { manifest.selectedSpace = readUuid(r); }});
        requireFirst(read, 4);
        return manifest;
    });
}

}  // namespace Inkbay::LibraryRecords
