#include "Inkbay/Library/NoteRecordReader.h"

#include "Inkbay/Platform/JsonLexer.h"
#include "Inkbay/Platform/JsonText.h"

#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <charconv>
#include <cstring>
#include <type_traits>
#include <cmath>
#include <string_view>

namespace Inkbay::LibraryRecords {

namespace {

// Thrown inside the reader only: the record is not of the plain shape, read it the general way.
struct NotPlain {};

class Reader {
public:
    explicit Reader(const QByteArray &json) : m_p(json.constData()), m_end(json.constData() + json.size()) {}

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    void expect(char c)
    {
        skipSpace();
        if (m_p == m_end || *m_p != c)
            throw NotPlain{};
        ++m_p;
    }

    // True when the next character (after spaces) is `c`, which is then taken.
    bool take(char c)
    {
        skipSpace();
        if (m_p != m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // Where reading stands, and how many bytes are left.
    const char *position() const { return m_p; }
    qsizetype left() const { return m_end - m_p; }
    void advance(qsizetype count) { m_p += count; }

    bool atEnd()
    {
        skipSpace();
        return m_p == m_end;
    }

    // A key as its raw bytes: keys we know need no escapes, so one that has any is not plain.
    std::string_view key()
    {
        expect('"');
        const char *start = m_p;
        while (m_p != m_end && *m_p != '"') {
            if (*m_p == '\\' || static_cast<unsigned char>(*m_p) < 0x20)
                throw NotPlain{};
            ++m_p;
        }
        if (m_p == m_end)
            throw NotPlain{};
        const std::string_view result(start, size_t(m_p - start));
        ++m_p;
        expect(':');
        return result;
    }

    QString string()
    {
        expect('"');
        const char *run = m_p;
        m_p = plainEnd(m_p, m_end, true);
        if (m_p != m_end && *m_p == '"')
            return QString::fromLatin1(run, m_p++ - run);  // plain ASCII, the usual case
        QByteArray unescaped;
        bool escaped = false;
        for (;;) {
            m_p = plainEnd(m_p, m_end, false);
            if (m_p == m_end)
                throw NotPlain{};
            const unsigned char c = static_cast<unsigned char>(*m_p);
            if (c == '"')
                break;
            if (c < 0x20)
                throw NotPlain{};
            if (!escaped) {
                unescaped.reserve(m_end - run);
                escaped = true;
            }
            unescaped.append(run, m_p - run);
            if (++m_p == m_end)
                throw NotPlain{};
            char decoded[4];
            char *out = decoded;
            // Surrogate escapes, paired (the only escapes of four bytes) or lone, are rare enough to
            // leave to the general reader.
            if (!JsonText::unescape(m_p, m_end, out) || out - decoded == 4)
                throw NotPlain{};
            unescaped.append(decoded, out - decoded);
            run = m_p;
        }
        const char *close = m_p++;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString result;
        if (escaped) {
            unescaped.append(run, close - run);
            result = decoder.decode(unescaped);
        } else {
            result = decoder.decode(QByteArrayView(run, close - run));
        }
        if (decoder.hasError())
            throw NotPlain{};
        return result;
    }

    double number()
    {
        bool integral = false;
        const std::string_view token = numberToken(&integral);
        if (const auto value = JsonText::numberValue({token, integral}))
            return *value;
        throw NotPlain{};
    }

    qint64 integer()
    {
        const std::string_view token = numberToken();
        qint64 value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (error != std::errc() || end != token.data() + token.size())
            throw NotPlain{};
        return value;
    }

    bool boolean()
    {
        skipSpace();
        if (literal("true"))
            return true;
        if (literal("false"))
            return false;
        throw NotPlain{};
    }

    // A string of plain ASCII without escapes, as its bytes (an id); anything else is not plain.
    QByteArrayView asciiString()
    {
        expect('"');
        const char *start = m_p;
        m_p = plainEnd(m_p, m_end, true);
        if (m_p == m_end || *m_p != '"')
            throw NotPlain{};
        return QByteArrayView(start, m_p++ - start);
    }

    // The bytes of the object or array that comes next, found by matching its brackets outside strings;
    // whether they are JSON at all is for whoever parses them to say. Anything else is not plain.
    QByteArrayView container()
    {
        skipSpace();
        if (m_p == m_end || (*m_p != '{' && *m_p != '['))
            throw NotPlain{};
        const char *start = m_p;
        qsizetype depth = 0;
        do {
            if (m_p == m_end)
                throw NotPlain{};
            const char c = *m_p++;
            if (c == '{' || c == '[') {
                if (std::size_t(++depth) >= JsonText::maxDepth)  // inside the record's own object
                    throw NotPlain{};
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (c == '"') {
                while (m_p < m_end && *m_p != '"')
                    m_p += *m_p == '\\' ? 2 : 1;
                if (m_p >= m_end)
                    throw NotPlain{};
                ++m_p;
            }
        } while (depth > 0);
        return QByteArrayView(start, m_p - start);
    }

private:
    // The end of the run from p of bytes that need no attention inside a string: anything but the
    // closing quote, a backslash or a control character, and with `ascii` anything below 0x80. Eight
    // bytes are tested at a time: notes are mostly long runs of such bytes.
    static const char *plainEnd(const char *p, const char *end, bool ascii)
    {
        constexpr quint64 ones = 0x0101010101010101ull;
        constexpr quint64 highs = 0x8080808080808080ull;
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            const quint64 quote = word ^ (ones * '"');
            const quint64 backslash = word ^ (ones * '\\');
            // A high bit marks a byte that is a quote, a backslash or below 0x20 (a borrow only runs on
            // from such a byte), or, for ASCII runs, a byte of 0x80 or above.
            quint64 special = ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((word - ones * 0x20) & ~word);
            if (ascii)
                special |= word;
            if (special & highs)
                break;
            p += 8;
        }
        for (; p != end; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '"' || c == '\\' || c < 0x20 || (ascii && c >= 0x80))
                break;
        }
        return p;
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::string_view(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    // A number exactly as JSON spells it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    std::string_view numberToken(bool *integral = nullptr)
    {
        skipSpace();
        const auto token = JsonText::scanNumber(m_p, m_end);
        if (!token)
            throw NotPlain{};
        m_p += token->text.size();
        if (integral)
            *integral = token->integral;
        return token->text;
    }

    const char *m_p;
    const char *m_end;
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
    r.expect('{');
    if (r.take('}'))
        return;
    do {
        member(r.key());
    } while (r.take(','));
    r.expect('}');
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
                    const QByteArrayView raw = r.asciiString();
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
    r.skipSpace();
    const char *start = r.position();
    const qsizetype size = memo.bytes.size();
    if (size > 0 && r.left() >= size && std::memcmp(start, memo.bytes.constData(), size_t(size)) == 0) {
        r.advance(size);
        return memo.value;
    }
    const NoteAppearance value = readAppearance(r);
    memo.bytes = QByteArray(start, r.position() - start);
    memo.value = value;
    return value;
}

QMap<QString, QString> readImageAssets(Reader &r)
{
    QMap<QString, QString> assets;
    r.expect('{');
    if (r.take('}'))
        return assets;
    do {
        QString key = r.string();
        r.expect(':');
        if (assets.contains(key))
            throw NotPlain{};
        assets.insert(std::move(key), r.string());
    } while (r.take(','));
    r.expect('}');
    return assets;
}

QUuid readUuid(Reader &r)
{
    const auto parsed = parseUuid(r.asciiString());
    if (!parsed)
        throw NotPlain{};
    return *parsed;
}

}  // namespace

std::optional<NoteRecord> readNoteRecordDirectly(const QByteArray &json)
{
    enum : unsigned { appearance = 1, id = 2, imageAssets = 4, text = 8, updatedAt = 16, all = 31 };
    try {
        Reader r(json);
        NoteRecord record;
        Seen seen;
        readMembers(r, [&](std::string_view key) {
            if (key == "text") {
                seen.mark(text);
                record.text = r.string();
            } else if (key == "id") {
                seen.mark(id);
                record.id = readUuid(r);
            } else if (key == "updatedAt") {
                seen.mark(updatedAt);
                record.updatedAt = Timestamp{r.number()};
            } else if (key == "appearance") {
                seen.mark(appearance);
                record.appearance = readRememberedAppearance(r);
            } else if (key == "imageAssets") {
                seen.mark(imageAssets);
                record.imageAssets = readImageAssets(r);
            } else {
                throw NotPlain{};
            }
        });
        if (!r.atEnd() || seen.bits != all)
            return std::nullopt;
        return record;
    } catch (const NotPlain &) {
        return std::nullopt;
    }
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
    r.expect('[');
    if (r.take(']'))
        return list;
    do {
        list.append(readOne(r));
    } while (r.take(','));
    r.expect(']');
    return list;
}

SpaceEntry readSpaceEntry(Reader &r)
{
    enum : unsigned { id = 1, name = 2, noteIDs = 4, groups = 8, required = 15, icon = 16, isArchived = 32 };
    SpaceEntry entry;
    Seen seen;
    readMembers(r, [&](std::string_view key) {
        if (key == "noteIDs") {
            seen.mark(noteIDs);
            entry.noteIDs = readList<QUuid>(r, readUuid);
        } else if (key == "id") {
            seen.mark(id);
            entry.id = readUuid(r);
        } else if (key == "name") {
            seen.mark(name);
            entry.name = r.string();
        } else if (key == "icon") {
            seen.mark(icon);
            const QJsonDocument document = containerDocument(r);
            if (!document.isObject())
                throw NotPlain{};
            entry.icon = SpaceIcon::fromJson(document.object(), QStringLiteral("icon"));
        } else if (key == "groups") {
            seen.mark(groups);
            entry.groups = readDocumentList<NoteGroup>(r);
        } else if (key == "isArchived") {
            seen.mark(isArchived);
            entry.isArchived = r.boolean();
        } else {
            throw NotPlain{};
        }
    });
    if ((seen.bits & required) != required)
        throw NotPlain{};
    return entry;
}

TrashEntry readTrashEntry(Reader &r)
{
    enum : unsigned { all = 31 };
    TrashEntry entry;
    Seen seen;
    readMembers(r, [&](std::string_view key) {
        if (key == "noteID") {
            seen.mark(1);
            entry.noteID = readUuid(r);
        } else if (key == "sourceSpaceID") {
            seen.mark(2);
            entry.sourceSpaceID = readUuid(r);
        } else if (key == "sourceSpaceName") {
            seen.mark(4);
            entry.sourceSpaceName = r.string();
        } else if (key == "sourceNoteIndex") {
            seen.mark(8);
            entry.sourceNoteIndex = r.integer();
        } else if (key == "deletedAt") {
            seen.mark(16);
            entry.deletedAt = Timestamp{r.number()};
        } else {
            throw NotPlain{};
        }
    });
    if (seen.bits != all)
        throw NotPlain{};
    return entry;
}

}  // namespace

std::optional<Manifest> readManifestDirectly(const QByteArray &json)
{
    enum : unsigned { version = 1, spaces = 2, trashedNotes = 4, trashedSpaces = 8, required = 15, selectedSpace = 16 };
    try {
        Reader r(json);
        Manifest manifest;
        Seen seen;
        readMembers(r, [&](std::string_view key) {
            if (key == "spaces") {
                seen.mark(spaces);
                manifest.spaces = readList<SpaceEntry>(r, readSpaceEntry);
            } else if (key == "version") {
                seen.mark(version);
                manifest.version = r.integer();
            } else if (key == "selectedSpace") {
                seen.mark(selectedSpace);
                manifest.selectedSpace = readUuid(r);
            } else if (key == "trashedNotes") {
                seen.mark(trashedNotes);
                manifest.trashedNotes = readList<TrashEntry>(r, readTrashEntry);
            } else if (key == "trashedSpaces") {
                seen.mark(trashedSpaces);
                manifest.trashedSpaces = readDocumentList<TrashedSpace>(r);
            } else {
                throw NotPlain{};
            }
        });
        if (!r.atEnd() || (seen.bits & required) != required)
            return std::nullopt;
        return manifest;
    } catch (const NotPlain &) {
        return std::nullopt;
    } catch (const Error &) {
        // A part that its own reader refuses: the general reader names the failure with its path.
        return std::nullopt;
    }
}

}  // namespace Inkbay::LibraryRecords
