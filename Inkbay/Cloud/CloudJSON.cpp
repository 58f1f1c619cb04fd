#include "Inkbay/Cloud/CloudJSON.h"

#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Platform/JsonText.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <exception>
#include <new>
#include <QHashFunctions>
#include <string_view>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Inkbay {

bool sameUnicodeText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// What a value points to is counted and freed by the last value that lets it go; values move between
// threads (a snapshot is captured off the main thread), so the count is atomic.
struct CloudJSON::Node {
    std::atomic<qsizetype> refs{1};
};

// A received text whose strings were unescaped where they stand.
struct CloudJSON::TextNode : Node {
    QByteArray bytes;
};

struct CloudJSON::StringNode : Node {
    QString text;
};

// The members (or elements) follow the node in the same block.
struct CloudJSON::ObjectNode : Node {
    qsizetype count = 0;
    Member *items() { return reinterpret_cast<Member *>(this + 1); }
};

struct CloudJSON::ArrayNode : Node {
    qsizetype count = 0;
    CloudJSON *items() { return reinterpret_cast<CloudJSON *>(this + 1); }
};

static_assert(sizeof(CloudJSON) == 16);
static_assert(alignof(CloudJSON::Member) <= 8 && alignof(CloudJSON) <= 8);

namespace {
template <typename NodeType, typename Item>
NodeType *allocateWithItems(qsizetype count)
{
    static_assert(sizeof(NodeType) % alignof(Item) == 0);
    void *memory = ::operator new(sizeof(NodeType) + size_t(count) * sizeof(Item));
    return new (memory) NodeType;
}

template <typename NodeType, typename Item>
void freeWithItems(NodeType *node, Item *items)
{
    for (qsizetype i = 0; i < node->count; ++i)
        items[i].~Item();
    node->~NodeType();
    ::operator delete(static_cast<void *>(node));
}
}  // namespace

CloudJSON::CloudJSON(const CloudJSON &other) : m_bits(other.m_bits), m_tagged(other.m_tagged)
{
    if (Node *n = node())
        n->refs.fetch_add(1, std::memory_order_relaxed);
}

CloudJSON &CloudJSON::operator=(const CloudJSON &other)
{
    CloudJSON copy(other);
    return *this = std::move(copy);
}

CloudJSON &CloudJSON::operator=(CloudJSON &&other) noexcept
{
    std::swap(m_bits, other.m_bits);
    std::swap(m_tagged, other.m_tagged);
    return *this;
}

void CloudJSON::release()
{
    Node *n = node();
    if (!n || n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    switch (tag()) {
    case Tag::textSlice:
        delete static_cast<TextNode *>(n);
        break;
    case Tag::ownString:
        delete static_cast<StringNode *>(n);
        break;
    case Tag::object: {
        auto *object = static_cast<ObjectNode *>(n);
        freeWithItems(object, object->items());
        break;
    }
    case Tag::array: {
        auto *array = static_cast<ArrayNode *>(n);
        freeWithItems(array, array->items());
        break;
    }
    case Tag::null:
    case Tag::boolean:
    case Tag::number:
        break;
    }
}

CloudJSON CloudJSON::boolean(bool value) { return CloudJSON(Tag::boolean, nullptr, value ? 1 : 0); }

CloudJSON CloudJSON::number(double value) { return CloudJSON(Tag::number, nullptr, std::bit_cast<quint64>(value)); }

CloudJSON CloudJSON::string(QString value)
{
    if (value.isEmpty())
        return CloudJSON(Tag::ownString, nullptr, 0);
    auto *node = new StringNode;
    node->text = std::move(value);
    return CloudJSON(Tag::ownString, node, 0);
}

CloudJSON CloudJSON::objectFrom(std::vector<Member> &&sortedMembers)
{
    if (sortedMembers.empty())
        return CloudJSON(Tag::object, nullptr, 0);
    auto *node = allocateWithItems<ObjectNode, Member>(qsizetype(sortedMembers.size()));
    for (Member &member : sortedMembers)
        new (node->items() + node->count++) Member(std::move(member));
    return CloudJSON(Tag::object, node, 0);
}

CloudJSON CloudJSON::arrayFrom(std::span<CloudJSON> elements)
{
    if (elements.empty())
        return CloudJSON(Tag::array, nullptr, 0);
    auto *node = allocateWithItems<ArrayNode, CloudJSON>(qsizetype(elements.size()));
    for (CloudJSON &element : elements)
        new (node->items() + node->count++) CloudJSON(std::move(element));
    return CloudJSON(Tag::array, node, 0);
}

CloudJSON CloudJSON::object(const Object &members)
{
    return objectFrom(std::vector<Member>(members.begin(), members.end()));
}

CloudJSON CloudJSON::array(const Array &elements)
{
    Array copy = elements;
    return arrayFrom(copy);
}

CloudJSON CloudJSON::keptInBlock(CloudJSON &holder, const char *text, size_t length, qsizetype blockBytes)
{
    if (length == 0)
        return string(QString());
    if (length > 0xffffffffu)
        return string(QString::fromUtf8(text, qsizetype(length)));
    auto *block = static_cast<TextNode *>(holder.node());
    if (!block || block->bytes.capacity() - block->bytes.size() < qsizetype(length)) {
        closeBlock(holder);
        block = new TextNode;
        block->bytes.reserve(std::max(qsizetype(length), blockBytes));
        holder = CloudJSON(Tag::textSlice, block, 0);
    }
    const qsizetype offset = block->bytes.size();
    block->bytes.append(text, qsizetype(length));
    block->refs.fetch_add(1, std::memory_order_relaxed);
    return CloudJSON(Tag::textSlice, block, (quint64(offset) << 32) | length);
}

void CloudJSON::closeBlock(CloudJSON &holder)
{
    if (auto *block = static_cast<TextNode *>(holder.node()))
        block->bytes.squeeze();
    holder = CloudJSON();
}

CloudJSON::OwnStrings::~OwnStrings()
{
    closeBlock(m_block);
}

CloudJSON CloudJSON::OwnStrings::copy(const CloudJSON &value)
{
    if (value.tag() == Tag::textSlice) {
        // Identifiers and names are many and short: as QStrings they would cost several times their
        // bytes, and nothing takes them as they are.
        constexpr qsizetype ownFrom = 256, blockBytes = qsizetype(64) << 10;
        const QByteArrayView bytes = value.textSlice();
        if (bytes.size() >= ownFrom)
            return string(QString::fromUtf8(bytes));
        return keptInBlock(m_block, bytes.data(), size_t(bytes.size()), blockBytes);
    }
    Node *const original = value.node();
    if ((value.tag() != Tag::object && value.tag() != Tag::array) || !original)
        return value;
    const bool shared = original->refs.load(std::memory_order_relaxed) > 1;
    if (shared) {
        const auto known = m_shared.find(original);
        if (known != m_shared.end())
            return known->second.second;
    }
    const auto same = [](const CloudJSON &a, const CloudJSON &b) { return a.m_tagged == b.m_tagged && a.m_bits == b.m_bits; };
    bool changed = false;
    CloudJSON result;
    if (value.tag() == Tag::object) {
        std::vector<Member> members;
        members.reserve(value.members().size());
        for (const Member &member : value.members()) {
            members.emplace_back(member.first, copy(member.second));
            changed = changed || !same(members.back().second, member.second);
        }
        result = changed ? objectFrom(std::move(members)) : value;
    } else {
        std::vector<CloudJSON> elements;
        elements.reserve(value.arrayValue().size());
        for (const CloudJSON &element : value.arrayValue()) {
            elements.push_back(copy(element));
            changed = changed || !same(elements.back(), element);
        }
        result = changed ? arrayFrom(elements) : value;
    }
    if (shared)
        m_shared.emplace(original, std::pair(value, result));
    return result;
}

CloudJSON::Type CloudJSON::type() const
{
    switch (tag()) {
    case Tag::null:
        return Type::null;
    case Tag::boolean:
        return Type::boolean;
    case Tag::number:
        return Type::number;
    case Tag::textSlice:
    case Tag::ownString:
        return Type::string;
    case Tag::object:
        return Type::object;
    case Tag::array:
        return Type::array;
    }
    return Type::null;
}

double CloudJSON::numberValue() const { return tag() == Tag::number ? std::bit_cast<double>(m_bits) : 0.0; }

QByteArrayView CloudJSON::textSlice() const
{
    const auto *text = static_cast<const TextNode *>(node());
    return QByteArrayView(text->bytes.constData() + (m_bits >> 32), qsizetype(m_bits & 0xffffffffu));
}

QString CloudJSON::stringValue() const
{
    if (tag() == Tag::textSlice)
        return QString::fromUtf8(textSlice());
    if (tag() == Tag::ownString && node())
        return static_cast<const StringNode *>(node())->text;
    return QString();
}

std::span<const CloudJSON::Member> CloudJSON::members() const
{
    if (tag() != Tag::object || !node())
        return {};
    auto *object = static_cast<ObjectNode *>(node());
    return {object->items(), size_t(object->count)};
}

CloudJSON::Object CloudJSON::objectValue() const
{
    const auto m = members();
    return Object(m.begin(), m.end());
}

std::span<const CloudJSON> CloudJSON::arrayValue() const
{
    if (tag() != Tag::array || !node())
        return {};
    auto *array = static_cast<ArrayNode *>(node());
    return {array->items(), size_t(array->count)};
}

const CloudJSON *CloudJSON::member(const QString &key) const
{
    const auto m = members();
    const auto it = std::lower_bound(m.begin(), m.end(), key, [](const Member &a, const QString &k) { return a.first < k; });
    return it != m.end() && it->first == key ? &it->second : nullptr;
}

CloudJSON CloudJSON::fromJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return null();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            members.emplace_hint(members.end(), it.key(), fromJson(it.value()));
        return object(members);
    }
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (const QJsonValue &element : source)
            elements.push_back(fromJson(element));
        return arrayFrom(elements);
    }
    case QJsonValue::Undefined:
        break;
    }
    throw JsonDecodeError(JsonDecodeError::WrongType, QString(), QStringLiteral("expected a JSON value"));
}

QJsonValue CloudJSON::toJson() const
{
    switch (type()) {
    case Type::null:
        return QJsonValue(QJsonValue::Null);
    case Type::boolean:
        return boolValue();
    case Type::number:
        return Json::number(numberValue());
    case Type::string:
        return stringValue();
    case Type::object: {
        QJsonObject result;
        for (const auto &[key, member] : members())
            result.insert(key, member.toJson());
        return result;
    }
    case Type::array: {
        QJsonArray result;
        for (const CloudJSON &element : arrayValue())
            result.append(element.toJson());
        return result;
    }
    }
    return {};
}

namespace {

// Reads a JSON text (RFC 8259, UTF-8) and reports its values to a handler as it goes, without
// recursion: containers are opened and closed as events. Strings are unescaped where they stand
// (an escape is never shorter than what it stands for), so the handler gets slices of the text.
// Numbers are checked against the grammar only and handed on as their text, whatever their length;
// converting them is the handler's business. Refused: bad syntax, malformed UTF-8 (overlong forms,
// encoded surrogates, beyond U+10FFFF), bare control characters in strings, escaped surrogates that
// do not pair up, and anything after the value.
template <typename Handler>
class InPlaceReader {
public:
    InPlaceReader(char *begin, char *end, Handler &handler) : m_p(begin), m_end(end), m_handler(handler) {}

    bool read()
    {
        std::vector<bool> open;  // true for an object
        skipSpace();
        for (;;) {
            // A value is expected here.
            if (m_p == m_end)
                return false;
            bool complete = true;
            switch (*m_p) {
            case '{':
                ++m_p;
                if (!m_handler.StartObject())
                    return false;
                skipSpace();
                if (m_p < m_end && *m_p == '}') {
                    ++m_p;
                    if (!m_handler.EndObject())
                        return false;
                } else {
                    open.push_back(true);
                    if (!key())
                        return false;
                    complete = false;
                }
                break;
            case '[':
                ++m_p;
                if (!m_handler.StartArray())
                    return false;
                skipSpace();
                if (m_p < m_end && *m_p == ']') {
                    ++m_p;
                    if (!m_handler.EndArray())
                        return false;
                } else {
                    open.push_back(false);
                    complete = false;
                }
                break;
            case '"': {
                ++m_p;
                const char *text = nullptr;
                size_t length = 0;
                if (!string(text, length) || !m_handler.String(text, length))
                    return false;
                break;
            }
            case 't':
                if (!literal("true") || !m_handler.Bool(true))
                    return false;
                break;
            case 'f':
                if (!literal("false") || !m_handler.Bool(false))
                    return false;
                break;
            case 'n':
                if (!literal("null") || !m_handler.Null())
                    return false;
                break;
            default: {
                const auto token = JsonText::scanNumber(m_p, m_end);
                if (!token || !m_handler.Number(*token))
                    return false;
                m_p += token->text.size();
            }
            }
            if (!complete)
                continue;
            // After a value: a separator, the end of its container, or the end of the text.
            for (;;) {
                skipSpace();
                if (open.empty())
                    return m_p == m_end;
                if (m_p == m_end)
                    return false;
                if (*m_p == ',') {
                    ++m_p;
                    skipSpace();
                    if (open.back() && !key())
                        return false;
                    break;
                }
                if (*m_p != (open.back() ? '}' : ']'))
                    return false;
                ++m_p;
                const bool object = open.back();
                open.pop_back();
                if (!(object ? m_handler.EndObject() : m_handler.EndArray()))
                    return false;
            }
        }
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool literal(std::string_view word)
    {
        if (size_t(m_end - m_p) < word.size() || std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    // A key, the colon after it and the space before its value.
    bool key()
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        ++m_p;
        const char *text = nullptr;
        size_t length = 0;
        if (!string(text, length) || !m_handler.Key(text, length))
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return false;
        ++m_p;
        skipSpace();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // How many bytes of plain text (printable ASCII but for the quote and the backslash) start at m_p.
    size_t plainRun() const
    {
        const char *p = m_p;
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), space = _mm_set1_epi8(' ');
        while (m_end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // A signed comparison takes the bytes of 0x80 and above for negative: they stop the run too.
            const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                              _mm_cmplt_epi8(bytes, space));
            const int mask = _mm_movemask_epi8(stop);
            if (mask != 0)
                return size_t(p - m_p) + size_t(std::countr_zero(unsigned(mask)));
            p += 16;
        }
#endif
        while (p < m_end) {
            const auto c = static_cast<unsigned char>(*p);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++p;
        }
        return size_t(p - m_p);
    }

    // The length of the well-formed UTF-8 sequence of a non-ASCII character at m_p, or 0.
    size_t utf8Sequence() const
    {
        const auto *s = reinterpret_cast<const unsigned char *>(m_p);
        const size_t room = size_t(m_end - m_p);
        const unsigned lead = s[0];
        size_t length = 0;
        unsigned low = 0x80, high = 0xbf;  // the range of the second byte
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;  // no overlong forms
            else if (lead == 0xed)
                high = 0x9f;  // no surrogates
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;  // nothing beyond U+10FFFF
        } else {
            return 0;
        }
        if (room < length || s[1] < low || s[1] > high)
            return 0;
        for (size_t i = 2; i < length; ++i)
            if (s[i] < 0x80 || s[i] > 0xbf)
                return 0;
        return length;
    }

    // Four hexadecimal digits after "\u", at m_p.
    bool hex4(char32_t &unit)
    {
        if (m_end - m_p < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            unit <<= 4;
            if (isDigit(c))
                unit |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= char32_t(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // The escape after a backslash, at m_p, written as UTF-8 at `out`.
    bool escape(char *&out)
    {
        if (m_p == m_end)
            return false;
        const char c = *m_p++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            *out++ = c;
            return true;
        case 'b':
            *out++ = '\b';
            return true;
        case 'f':
            *out++ = '\f';
            return true;
        case 'n':
            *out++ = '\n';
            return true;
        case 'r':
            *out++ = '\r';
            return true;
        case 't':
            *out++ = '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        char32_t code = 0;
        if (!hex4(code))
            return false;
        if (code >= 0xdc00 && code <= 0xdfff)
            return false;  // a low surrogate with no high one before it
        if (code >= 0xd800 && code <= 0xdbff) {
            char32_t low = 0;
            if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                return false;
            m_p += 2;
            if (!hex4(low) || low < 0xdc00 || low > 0xdfff)
                return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        if (code < 0x80) {
            *out++ = char(code);
        } else if (code < 0x800) {
            *out++ = char(0xc0 | (code >> 6));
            *out++ = char(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            *out++ = char(0xe0 | (code >> 12));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        } else {
            *out++ = char(0xf0 | (code >> 18));
            *out++ = char(0x80 | ((code >> 12) & 0x3f));
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
            *out++ = char(0x80 | (code & 0x3f));
        }
        return true;
    }

    // The rest of a string after its opening quote; `text` and `length` tell where its unescaped
    // bytes now stand.
    bool string(const char *&text, size_t &length)
    {
        char *const start = m_p;
        char *out = m_p;
        for (;;) {
            const size_t run = plainRun();
            if (out != m_p)
                std::memmove(out, m_p, run);
            out += run;
            m_p += run;
            if (m_p == m_end)
                return false;
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                text = start;
                length = size_t(out - start);
                return true;
            }
            if (c == '\\') {
                ++m_p;
                if (!escape(out))
                    return false;
            } else if (c < 0x20) {
                return false;
            } else {
                const size_t n = utf8Sequence();
                if (n == 0)
                    return false;
                if (out != m_p)
                    std::memmove(out, m_p, n);
                out += n;
                m_p += n;
            }
        }
    }

    char *m_p;
    char *const m_end;
    Handler &m_handler;
};

}  // namespace

// Builds values from the reader's events as the text is read. Each open object or array keeps its
// members on one shared stack until it closes; keys are made into QStrings once per parse.
//
// Strings are copied out of the text into blocks of their own, and the pages of a large text that the
// parse has passed are given back at once: the text is then no longer needed by anything built, and a
// reply made of many small records, or of members nobody reads, does not hold its whole text besides
// the records read from it.
class CloudJSON::Parser {
public:
    Parser(const QByteArray &text, const CloudJSONElementSink &sink, const CloudJSONMemberFilter &filter)
        : m_sink(sink), m_filter(filter), m_textEnd(text.constData() + text.size()), m_textSize(text.size())
    {
        m_releasedTo = pageCeiling(text.constData());
    }

    bool Null() { return skipsScalar() || add(CloudJSON()); }
    bool Bool(bool value) { return skipsScalar() || add(boolean(value)); }
    // The number's text is converted on its own, exactly rounded whatever its length. One that no
    // double holds (beyond its range either way) becomes a NaN, which no JSON text gives otherwise:
    // an element holding one may still be offered to the sink, whose reader refuses it, so that one
    // such number costs its record and not the whole text.
    bool Number(const JsonText::NumberToken &token)
    {
        release(token.text.data());
        if (skipsScalar())
            return true;
        if (const auto value = JsonText::numberValue(token))
            return add(number(*value));
        ++m_unreadable;
        return add(number(std::numeric_limits<double>::quiet_NaN()), 1);
    }
    bool String(const char *text, size_t length)
    {
        if (skipsScalar()) {
            release(text + length);
            return true;
        }
        CloudJSON value = kept(text, length);
        release(text + length);
        return add(std::move(value));
    }
    bool Key(const char *text, size_t length)
    {
        if (m_skipDepth > 0) {
            release(text + length);
            return true;
        }
        m_keys.push_back(keyText(std::string_view(text, length)));
        release(text + length);
        const Frame &frame = m_frames.back();
        m_memberAsking = frame.asking;
        if (m_filter && frame.asking) {
            switch (m_filter(path())) {
            case CloudJSONMember::skip:
                m_keys.pop_back();
                m_skipDepth = 0;
                break;
            case CloudJSONMember::build:
                m_memberAsking = false;
                break;
            case CloudJSONMember::ask:
                break;
            }
        }
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject()
    {
        if (closesSkipped())
            return closedTooDeep();
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        std::vector<Member> members;
        members.reserve(m_keys.size() - frame.keys);
        for (size_t i = frame.keys, j = frame.values; i < m_keys.size(); ++i, ++j)
            members.emplace_back(std::move(m_keys[i]), std::move(m_values[j]));
        m_keys.resize(frame.keys);
        m_values.resize(frame.values);
        std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.first < b.first; });
        // Of members with the same key the last one written stays.
        auto last = std::unique(members.rbegin(), members.rend(), [](const Member &a, const Member &b) { return a.first == b.first; });
        members.erase(members.begin(), last.base());
        return add(sharedFlatObject(std::move(members)), m_unreadable - frame.unreadable);
    }
    bool EndArray()
    {
        if (closesSkipped())
            return closedTooDeep();
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        CloudJSON array = arrayFrom(std::span<CloudJSON>(m_values).subspan(frame.values));
        m_values.resize(frame.values);
        return add(std::move(array), m_unreadable - frame.unreadable);
    }

    // Fits the last block of strings to what it holds; the rest of the parse's blocks are full.
    void finish() { closeBlock(m_block); }

    CloudJSON result;
    std::exception_ptr failure;
    // Numbers no double holds that are still in the values built, not taken by the sink.
    size_t m_unreadable = 0;

private:
    struct Frame {
        bool object = false;
        bool asking = true;  // whether its members go to the filter, its elements to the sink
        size_t values = 0;  // where its members start on the stacks
        size_t keys = 0;
        qsizetype index = 0;  // of an array's next element
        size_t unreadable = 0;  // the parser's count of unreadable numbers when it opened
    };

    // A skipped member's value is read to its end and dropped; m_skipDepth counts the containers
    // open inside it, and is -1 outside any.
    bool skipsScalar()
    {
        if (m_skipDepth < 0)
            return false;
        if (m_skipDepth == 0)
            m_skipDepth = -1;
        return true;
    }
    bool closesSkipped()
    {
        if (m_skipDepth < 0)
            return false;
        if (--m_skipDepth == 0)
            m_skipDepth = -1;
        return true;
    }
    // A value nested deeper than a built value may be was read to its end like a skipped one. It
    // stands as an unreadable value in its place, like a number no double holds: it costs the
    // element a sink takes it in, or else the whole text.
    bool closedTooDeep()
    {
        if (m_skipDepth >= 0 || !m_tooDeep)
            return true;
        m_tooDeep = false;
        ++m_unreadable;
        return add(number(std::numeric_limits<double>::quiet_NaN()), 1);
    }

    // Keys recur in every record, so each is made into a QString once; a text with an unbounded
    // number of distinct keys stops being remembered past a bound.
    QString keyText(std::string_view bytes)
    {
        constexpr size_t maxRemembered = 4096;
        const auto it = m_keyTexts.find(bytes);
        if (it != m_keyTexts.end())
            return it->second;
        QString key = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
        if (m_keyTexts.size() < maxRemembered)
            m_keyTexts.emplace(std::string(bytes), key);
        return key;
    }

    // A string value copied into the current block of strings. A block is sized for what the rest
    // of the text can still hold, up to a bound, so a short text costs one short block.
    CloudJSON kept(const char *text, size_t length)
    {
        constexpr qsizetype blockBytes = qsizetype(1) << 20;
        return keptInBlock(m_block, text, length, std::min(blockBytes, qsizetype(m_textEnd - text)));
    }

    // Gives back the whole pages of a large text before `deadEnd`, which nothing reads again.
    void release(const char *deadEnd)
    {
        constexpr qsizetype releaseFrom = qsizetype(4) << 20, releaseStep = qsizetype(1) << 20;
        if (m_textSize < releaseFrom)
            return;
        const quintptr end = quintptr(deadEnd) & ~quintptr(pageSize() - 1);
        if (end < m_releasedTo + quintptr(releaseStep))
            return;
        ::madvise(reinterpret_cast<void *>(m_releasedTo), end - m_releasedTo, MADV_DONTNEED);
        m_releasedTo = end;
    }
    static qsizetype pageSize()
    {
        static const qsizetype size = qsizetype(::sysconf(_SC_PAGESIZE));
        return size;
    }
    static quintptr pageCeiling(const char *p)
    {
        const quintptr mask = quintptr(pageSize() - 1);
        return (quintptr(p) + mask) & ~mask;
    }

    // Small objects of plain values recur across the records of a reply (most notes share a few
    // appearances), so an object identical to one built before in this parse shares that one's node.
    CloudJSON sharedFlatObject(std::vector<Member> &&members)
    {
        constexpr size_t maxMembers = 16, maxShared = 256;
        if (members.empty() || members.size() > maxMembers)
            return objectFrom(std::move(members));
        size_t hash = members.size();
        for (const Member &member : members) {
            const CloudJSON &value = member.second;
            if (value.tag() == Tag::object || value.tag() == Tag::array)
                return objectFrom(std::move(members));
            hash = hash * 31 + qHash(member.first);
            hash = hash * 31 + size_t(value.tag());
            hash = hash * 31 + (value.tag() == Tag::textSlice ? qHash(value.textSlice())
                                : value.tag() == Tag::ownString ? qHash(value.stringValue())
                                                                : qHash(value.m_bits));
        }
        const auto [first, end] = m_flatObjects.equal_range(hash);
        for (auto it = first; it != end; ++it)
            if (identicalMembers(it->second.members(), members))
                return it->second;
        CloudJSON object = objectFrom(std::move(members));
        if (m_flatObjects.size() < maxShared)
            m_flatObjects.emplace(hash, object);
        return object;
    }

    // Same keys, and values of the same kind with the same bits or the same code units.
    static bool identicalMembers(std::span<const Member> a, const std::vector<Member> &b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const CloudJSON &x = a[i].second, &y = b[i].second;
            if (a[i].first != b[i].first || x.tag() != y.tag())
                return false;
            if (x.tag() == Tag::textSlice ? x.textSlice() != y.textSlice()
                : x.tag() == Tag::ownString ? x.stringValue() != y.stringValue()
                                            : x.m_bits != y.m_bits)
                return false;
        }
        return true;
    }

    bool open(bool object)
    {
        // What is skipped is only scanned, whatever its depth: it costs a bit of the reader's stack
        // a level and builds nothing.
        if (m_skipDepth >= 0) {
            ++m_skipDepth;
            return true;
        }
        if (m_frames.size() >= JsonText::maxDepth) {
            m_skipDepth = 1;
            m_tooDeep = true;
            return true;
        }
        const bool asking = m_frames.empty() ? true : m_frames.back().object ? m_memberAsking : m_frames.back().asking;
        m_frames.push_back(Frame{object, asking, m_values.size(), m_keys.size(), 0, m_unreadable});
        return true;
    }

    // `unreadable` counts the unreadable numbers the value holds.
    bool add(CloudJSON value, size_t unreadable = 0)
    {
        if (m_frames.empty()) {
            result = std::move(value);
            return true;
        }
        Frame &frame = m_frames.back();
        if (!frame.object && m_sink && frame.asking) {
            try {
                const bool taken = m_sink(path(), value);
                ++frame.index;
                if (taken) {
                    m_unreadable -= unreadable;
                    return true;
                }
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        } else if (!frame.object) {
            ++frame.index;
        }
        m_values.push_back(std::move(value));
        return true;
    }

    // The path of the element the innermost array is about to hold, or of the member whose key the
    // innermost object read last.
    CloudJSONPath path() const
    {
        CloudJSONPath steps;
        steps.reserve(qsizetype(m_frames.size()));
        for (size_t i = 0; i < m_frames.size(); ++i) {
            if (!m_frames[i].object)
                steps.append(m_frames[i].index);
            else
                steps.append(m_keys[i + 1 < m_frames.size() ? m_frames[i + 1].keys - 1 : m_keys.size() - 1]);
        }
        return steps;
    }

    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    const CloudJSONElementSink &m_sink;
    const CloudJSONMemberFilter &m_filter;
    const char *m_textEnd;
    qsizetype m_textSize;
    quintptr m_releasedTo = 0;
    int m_skipDepth = -1;
    bool m_tooDeep = false;  // whether the value being skipped is one nested too deep to build
    bool m_memberAsking = true;  // for the value after the key read last
    CloudJSON m_block;  // holds the block strings are copied into
    std::vector<Frame> m_frames;
    std::vector<CloudJSON> m_values;
    std::vector<QString> m_keys;
    // The keys own their bytes: the text they were read from is given back as the parse goes.
    std::unordered_map<std::string, QString, KeyHash, std::equal_to<>> m_keyTexts;
    std::unordered_multimap<size_t, CloudJSON> m_flatObjects;
};

std::optional<CloudJSON> CloudJSON::parse(QByteArray text, const CloudJSONElementSink &sink,
                                          const CloudJSONMemberFilter &filter)
{
    if (text.isEmpty())
        return std::nullopt;
    // Unescaping writes into the text, so it must be this parse's own.
    char *bytes = text.data();
    const qsizetype size = text.size();

    Parser parser(text, sink, filter);
    InPlaceReader<Parser> reader(bytes, bytes + size, parser);
    const bool read = reader.read();
    parser.finish();
    if (parser.failure)
        std::rethrow_exception(parser.failure);
    // A number no double holds that no sink took makes the text unreadable as a whole.
    if (!read || parser.m_unreadable != 0)
        return std::nullopt;
    return std::move(parser.result);
}

namespace {
// Members keyed by the composed form of their key, for objects whose keys differ only in how their
// characters are composed. Two keys of one object that compose to the same text make it unmatched.
std::optional<std::map<QString, const CloudJSON *>> composedMembers(std::span<const CloudJSON::Member> members)
{
    std::map<QString, const CloudJSON *> result;
    for (const auto &[key, member] : members)
        if (!result.emplace(key.normalized(QString::NormalizationForm_C), &member).second)
            return std::nullopt;
    return result;
}

bool sameMembers(std::span<const CloudJSON::Member> a, std::span<const CloudJSON::Member> b)
{
    if (a.size() != b.size())
        return false;
    bool keysIdentical = true;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (i->first != j->first) {
            keysIdentical = false;
            break;
        }
        if (!(i->second == j->second))
            return false;
    }
    if (keysIdentical)
        return true;
    const auto composedA = composedMembers(a);
    const auto composedB = composedMembers(b);
    if (!composedA || !composedB || composedA->size() != composedB->size())
        return false;
    for (auto i = composedA->begin(), j = composedB->begin(); i != composedA->end(); ++i, ++j)
        if (i->first != j->first || !(*i->second == *j->second))
            return false;
    return true;
}
}  // namespace

bool operator==(const CloudJSON &a, const CloudJSON &b)
{
    using Tag = CloudJSON::Tag;
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case CloudJSON::Type::null:
        return true;
    case CloudJSON::Type::boolean:
        return a.m_bits == b.m_bits;
    case CloudJSON::Type::number:
        return a.numberValue() == b.numberValue();
    case CloudJSON::Type::string:
        // Alike code units are the common case and need no decoding; only texts that differ are
        // decoded, one pair at a time, to be compared as Unicode.
        if (a.m_tagged == b.m_tagged && a.m_bits == b.m_bits)
            return true;
        if (a.tag() == Tag::textSlice && b.tag() == Tag::textSlice && a.textSlice() == b.textSlice())
            return true;
        if (a.tag() != b.tag()) {
            const CloudJSON &slice = a.tag() == Tag::textSlice ? a : b;
            const CloudJSON &own = a.tag() == Tag::textSlice ? b : a;
            if (QAnyStringView::equal(QUtf8StringView(slice.textSlice()), own.stringValue()))
                return true;
        }
        return sameUnicodeText(a.stringValue(), b.stringValue());
    case CloudJSON::Type::object:
        return a.m_tagged == b.m_tagged || sameMembers(a.members(), b.members());
    case CloudJSON::Type::array: {
        if (a.m_tagged == b.m_tagged)
            return true;
        const auto x = a.arrayValue();
        const auto y = b.arrayValue();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i]))
                return false;
        return true;
    }
    }
    return false;
}

CloudJSONReader::CloudJSONReader(const CloudJSON &value, QString path) : m_value(value), m_path(std::move(path))
{
    if (!value.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, m_path, QStringLiteral("expected an object"));
}

QString CloudJSONReader::pathOf(const QString &key) const
{
    return m_path.isEmpty() ? key : m_path + QLatin1Char('.') + key;
}

const CloudJSON *CloudJSONReader::optional(const QString &key) const
{
    const CloudJSON *member = m_value.member(key);
    return member && !member->isNull() ? member : nullptr;
}

const CloudJSON &CloudJSONReader::required(const QString &key) const
{
    const CloudJSON *member = m_value.member(key);
    if (!member)
        throw JsonDecodeError(JsonDecodeError::MissingKey, pathOf(key), QString());
    if (member->isNull())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("null"));
    return *member;
}

QString CloudJSONReader::stringValue(const CloudJSON &value, const QString &path)
{
    if (value.type() != CloudJSON::Type::string)
        throw JsonDecodeError(JsonDecodeError::WrongType, path, QStringLiteral("expected a string"));
    return value.stringValue();
}

QString CloudJSONReader::string(const QString &key) const
{
    return stringValue(required(key), pathOf(key));
}

std::optional<QString> CloudJSONReader::optionalString(const QString &key) const
{
    if (const CloudJSON *member = optional(key))
        return stringValue(*member, pathOf(key));
    return std::nullopt;
}

double CloudJSONReader::number(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (member.type() != CloudJSON::Type::number)
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected a number"));
    return member.numberValue();
}

qint64 CloudJSONReader::integer(const QString &key) const
{
    const CloudJSON &member = required(key);
    const double value = member.numberValue();
    if (member.type() != CloudJSON::Type::number || !std::isfinite(value) || std::trunc(value) != value)
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an integer"));
    // 2^63 itself is a double but no 64-bit integer.
    if (value < -9223372036854775808.0 || value >= 9223372036854775808.0)
        throw JsonDecodeError(JsonDecodeError::OutOfRange, pathOf(key), QStringLiteral("expected an integer"));
    return qint64(value);
}

bool CloudJSONReader::boolean(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (member.type() != CloudJSON::Type::boolean)
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected a boolean"));
    return member.boolValue();
}

QUuid CloudJSONReader::uuid(const QString &key) const
{
    const QString text = string(key);
    const auto id = parseUuid(text);
    if (!id)
        throw JsonDecodeError(JsonDecodeError::InvalidUuid, pathOf(key), text.left(64));
    return *id;
}

const CloudJSON &CloudJSONReader::object(const QString &key) const
{
    const CloudJSON &member = required(key);
    if (!member.isObject())
        throw JsonDecodeError(JsonDecodeError::WrongType, pathOf(key), QStringLiteral("expected an object"));
    return member;
}

}  // namespace Inkbay
