// Parsing a received text into CloudJSON values in place: the builder of values from the lexer's
// events, with the filter and sink that let a reply's records be read one at a time.
#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Cloud/CloudJSONNodes.h"

#include "Inkbay/Platform/Json.h"
#include "Inkbay/Platform/JsonLexer.h"
#include "Inkbay/Platform/JsonText.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <string_view>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

namespace Inkbay {

using namespace CloudJSONNodes;
using JsonText::InPlaceReader;

// Builds values from the reader's events as the text is read. Each open object or array keeps its
// members on one shared stack until it closes; each key is looked up once per parse.
//
// Strings are copied out of the text into blocks of their own, and the pages of a large text that the
// parse has passed are given back at once: the text is then no longer needed by anything built, and a
// reply made of many small records, or of members nobody reads, does not hold its whole text besides
// the records read from it.
class CloudJSON::Parser {
public:
    Parser(const QByteArray &text, const CloudJSONElementSink &sink, const CloudJSONMemberFilter &filter,
           const CloudJSONKeptSink &keptSink)
        : m_sink(sink), m_filter(filter), m_keptSink(keptSink), m_textEnd(text.constData() + text.size()), m_textSize(text.size())
    {
        m_releasedTo = pageCeiling(text.constData());
    }

    bool Null()
    {
        keepValue("null");
        return skipsScalar() || add(CloudJSON());
    }
    bool Bool(bool value)
    {
        keepValue(value ? "true" : "false");
        return skipsScalar() || add(boolean(value));
    }
    // The number's text is converted on its own, exactly rounded whatever its length. One that no
    // double holds (beyond its range either way) becomes a NaN, which no JSON text gives otherwise:
    // an element holding one may still be offered to the sink, whose reader refuses it, so that one
    // such number costs its record and not the whole text.
    bool Number(const JsonText::NumberToken &token)
    {
        release(token.text.data());
        keepValue(QByteArrayView(token.text.data(), qsizetype(token.text.size())));
        if (skipsScalar())
            return true;
        if (const auto value = JsonText::numberValue(token))
            return add(number(*value));
        ++m_unreadable;
        return add(number(std::numeric_limits<double>::quiet_NaN()), 1);
    }
    bool String(const char *text, size_t length)
    {
        if (keeping()) {
            keepSeparator();
            appendQuoted(m_keptText, text, length);
        }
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
            if (keeping()) {
                keepSeparator();
                appendQuoted(m_keptText, text, length);
                m_keptText += ':';
            }
            release(text + length);
            return true;
        }
        m_keys.push_back(key(std::string_view(text, length)));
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
            case CloudJSONMember::keep:
                m_keptPath = path();
                m_keys.pop_back();
                m_skipDepth = 0;
                m_keeping = true;
                break;
            }
        }
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndObject()
    {
        if (closesSkipped('}'))
            return closedTooDeep();
        const Frame frame = m_frames.back();
        m_frames.pop_back();
        std::vector<Member> members;
        members.reserve(m_keys.size() - frame.keys);
        for (size_t i = frame.keys, j = frame.values; i < m_keys.size(); ++i, ++j)
            members.emplace_back(std::move(m_keys[i]), std::move(m_values[j]));
        m_keys.erase(m_keys.begin() + qsizetype(frame.keys), m_keys.end());
        m_values.resize(frame.values);
        std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.sharedKey() < b.sharedKey(); });
        // Of members with the same key the last one written stays.
        auto last = std::unique(members.rbegin(), members.rend(), [](const Member &a, const Member &b) { return a.sharedKey() == b.sharedKey(); });
        members.erase(members.begin(), last.base());
        return add(sharedFlatObject(std::move(members)), m_unreadable - frame.unreadable);
    }
    bool EndArray()
    {
        if (closesSkipped(']'))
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
        if (m_skipDepth == 0) {
            m_skipDepth = -1;
            endKept();
        }
        return true;
    }
    bool closesSkipped(char close)
    {
        if (m_skipDepth < 0)
            return false;
        if (keeping())
            m_keptText += close;
        if (--m_skipDepth == 0) {
            m_skipDepth = -1;
            endKept();
        }
        return true;
    }

    // A kept member is written again from the reader's events as it is read: the text itself is
    // unescaped in place and given back as the parse passes it.
    bool keeping() const { return m_keeping && m_skipDepth >= 0; }
    void keepSeparator()
    {
        if (m_keptText.isEmpty())
            return;
        const char last = m_keptText.back();
        if (last != '{' && last != '[' && last != ':')
            m_keptText += ',';
    }
    void keepValue(QByteArrayView text)
    {
        if (!keeping())
            return;
        keepSeparator();
        m_keptText += text;
    }
    static void appendQuoted(QByteArray &out, const char *text, size_t length)
    {
        static const char hex[] = "0123456789abcdef";
        out += '"';
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                // As the library's JSON writer escapes them, so that a text written again is the same.
                const char *shortForm = c == '\b' ? "\\b" : c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\f' ? "\\f" : c == '\r' ? "\\r" : nullptr;
                if (shortForm) {
                    out += shortForm;
                    continue;
                }
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += char(c);
            }
        }
        out += '"';
    }
    void endKept()
    {
        if (!m_keeping)
            return;
        m_keeping = false;
        QByteArray text = std::exchange(m_keptText, QByteArray());
        if (m_keptSink && !failure) {
            try {
                m_keptSink(m_keptPath, std::move(text));
            } catch (...) {
                failure = std::current_exception();
            }
        }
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

    // Keys recur in every record, so each is decoded and looked up once a parse; a text with an
    // unbounded number of distinct keys stops being remembered past a bound.
    CloudJSONKey key(std::string_view bytes)
    {
        constexpr size_t maxRemembered = 4096;
        const auto it = m_keyTexts.find(bytes);
        if (it != m_keyTexts.end())
            return it->second;
        CloudJSONKey key(Json::textFromUtf8(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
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
            const CloudJSON &value = member.value;
            if (value.tag() == Tag::object || value.tag() == Tag::array)
                return objectFrom(std::move(members));
            hash = hash * 31 + CloudJSONKey::Hash()(member.sharedKey());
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
            const CloudJSON &x = a[i].value, &y = b[i].value;
            if (!(a[i].sharedKey() == b[i].sharedKey()) || x.tag() != y.tag())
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
            if (keeping()) {
                keepSeparator();
                m_keptText += object ? '{' : '[';
            }
            ++m_skipDepth;
            return true;
        }
        if (!JsonText::withinDepth(m_frames.size() + 1)) {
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
                steps.append(m_keys[i + 1 < m_frames.size() ? m_frames[i + 1].keys - 1 : m_keys.size() - 1].text());
        }
        return steps;
    }

    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    const CloudJSONElementSink &m_sink;
    const CloudJSONMemberFilter &m_filter;
    const CloudJSONKeptSink &m_keptSink;
    bool m_keeping = false;  // whether the member being skipped is kept as text
    QByteArray m_keptText;
    CloudJSONPath m_keptPath;
    const char *m_textEnd;
    qsizetype m_textSize;
    quintptr m_releasedTo = 0;
    int m_skipDepth = -1;
    bool m_tooDeep = false;  // whether the value being skipped is one nested too deep to build
    bool m_memberAsking = true;  // for the value after the key read last
    CloudJSON m_block;  // holds the block strings are copied into
    std::vector<Frame> m_frames;
    std::vector<CloudJSON> m_values;
    std::vector<CloudJSONKey> m_keys;
    // The keys own their bytes: the text they were read from is given back as the parse goes.
    std::unordered_map<std::string, CloudJSONKey, KeyHash, std::equal_to<>> m_keyTexts;
    std::unordered_multimap<size_t, CloudJSON> m_flatObjects;
};

std::optional<CloudJSON> CloudJSON::parse(QByteArray text, const CloudJSONElementSink &sink,
                                          const CloudJSONMemberFilter &filter, const CloudJSONKeptSink &keptSink)
{
    if (text.isEmpty())
        return std::nullopt;
    // Unescaping writes into the text, so it must be this parse's own.
    char *bytes = text.data();
    const qsizetype size = text.size();

    Parser parser(text, sink, filter, keptSink);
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

}  // namespace Inkbay
