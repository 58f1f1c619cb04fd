#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace Inkbay {

// Two texts are the same Unicode text when they are canonically equivalent (an "é" written as one
// code point or as "e" plus a combining accent). Cloud data comes from other machines whose input
// methods may compose characters differently, so every comparison of cloud text goes through this.
bool sameUnicodeText(const QString &a, const QString &b);

class CloudJSON;

// The key of an object's member. A key's text is held once however many members, in however many
// values, bear it: records repeat the same dozen keys in every payload. Keys of equal text are the
// same key, so comparing two is comparing pointers. A key goes when no member bears it any more:
// keys come from other clients, and the held ones never outgrow what the values still name.
class CloudJSONKey {
public:
    explicit CloudJSONKey(const QString &text);
    CloudJSONKey(const CloudJSONKey &other) noexcept : m_node(other.m_node)
    {
        if (m_node)
            m_node->refs.fetch_add(1, std::memory_order_relaxed);
    }
    CloudJSONKey(CloudJSONKey &&other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    CloudJSONKey &operator=(const CloudJSONKey &other) noexcept;
    CloudJSONKey &operator=(CloudJSONKey &&other) noexcept;
    ~CloudJSONKey() { release(); }

    const QString &text() const { return m_node->text; }
    friend bool operator==(const CloudJSONKey &a, const CloudJSONKey &b) { return a.m_node == b.m_node; }
    // By text, code unit by code unit, as objects keep their members.
    friend bool operator<(const CloudJSONKey &a, const CloudJSONKey &b) { return a.m_node != b.m_node && a.text() < b.text(); }
    struct Hash {
        size_t operator()(const CloudJSONKey &key) const noexcept { return std::hash<const void *>()(key.m_node); }
    };

    // How many distinct keys are held now.
    static size_t heldCount();

private:
    struct Node {
        std::atomic<qsizetype> refs{1};
        QString text;
    };
    void release() noexcept;

    Node *m_node;
};

// Where an element of an array sits while a text is parsed: the keys and indexes from the root down.
using CloudJSONPath = QList<std::variant<QString, qsizetype>>;
// Offered every complete element of an array while a text is parsed. An element it takes (moving it
// away and returning true) is left out of its array, so a long array is read one element at a time
// and its elements never all exist as JSON at once.
using CloudJSONElementSink = std::function<bool(const CloudJSONPath &path, CloudJSON &element)>;
// What a parse does with a member of an object, asked with the member's path (ending in its key):
// skip it without building anything of it, build it whole without asking about what it holds, or
// build it and ask again about the members inside it, or keep it as its JSON text without building
// anything of it (handed to the kept sink with its path once read to its end: compact, with every
// number exactly as it was written, whatever its range or nesting). Only members and elements inside
// asked values are offered to the filter and the sinks.
enum class CloudJSONMember { skip, build, ask, keep };
using CloudJSONMemberFilter = std::function<CloudJSONMember(const CloudJSONPath &path)>;
using CloudJSONKeptSink = std::function<void(const CloudJSONPath &path, QByteArray text)>;

// A JSON value as cloud records carry it. Every number is held as a double, whatever its JSON text
// looked like, so an integer passes through exactly only up to 2^53. Values are immutable and share
// their members, so copying a record set copies no payload.
//
// A value is 16 bytes. A string parsed from a received text stays UTF-8 inside that text, which the
// value keeps alive, and becomes a QString only when it is read; a string made here is a QString.
// Object members are kept sorted by key in one block, 24 bytes each: the value and its shared key.
class CloudJSON {
public:
    enum class Type { object, array, string, number, boolean, null };
    using Object = std::map<QString, CloudJSON>;  // how objects are built and copied out
    using Array = std::vector<CloudJSON>;
    class Member;

    CloudJSON() = default;  // null
    CloudJSON(const CloudJSON &other);
    CloudJSON(CloudJSON &&other) noexcept : m_bits(other.m_bits), m_tagged(other.m_tagged) { other.m_tagged = 0; }
    CloudJSON &operator=(const CloudJSON &other);
    CloudJSON &operator=(CloudJSON &&other) noexcept;
    ~CloudJSON() { release(); }

    static CloudJSON null() { return {}; }
    static CloudJSON boolean(bool value);
    static CloudJSON number(double value);
    static CloudJSON string(QString value);
    static CloudJSON object(const Object &members);
    static CloudJSON array(const Array &elements);
    // An object of members with distinct keys, in any order: members made with keys held beforehand
    // cost no lookup of their keys, which a writer of many records saves.
    static CloudJSON fromMembers(std::vector<Member> members);
    // This value, with each member of an object that is exactly a member of `other` under the same key
    // (the same code units, the same number bits, at any depth) taken from `other`, whose member it
    // then shares. A value rebuilt from a record's payload with a field or two changed so costs those
    // fields only, beside the payload it came from.
    CloudJSON sharingWith(const CloudJSON &other) const;

    Type type() const;
    bool isNull() const { return tag() == Tag::null; }
    bool isObject() const { return tag() == Tag::object; }

    bool boolValue() const { return tag() == Tag::boolean && m_bits != 0; }
    double numberValue() const;
    // Empty unless a string. A string kept as UTF-8 is decoded on every call.
    QString stringValue() const;
    // The members in key order, or none unless an object.
    std::span<const Member> members() const;
    // A copy of the members, empty unless an object.
    Object objectValue() const;
    // The elements, or none unless an array.
    std::span<const CloudJSON> arrayValue() const;
    // The member under the key, or null when this is no object or has no such member.
    const CloudJSON *member(const QString &key) const;

    // Conversions from and to Qt's JSON values, which records, payloads and the checkpoint never pass
    // through: for callers that hold a value Qt's way (tests building odd payloads). Any JSON value
    // converts; an undefined value (which no JSON text produces) is refused with a JsonDecodeError.
    static CloudJSON fromJson(const QJsonValue &value);
    // Refuses numbers that are not finite (JsonEncodeError): JSON has no text for them.
    QJsonValue toJson() const;

    // The value's compact JSON text, as the cloud, the checkpoint and the sent writes take it: members
    // in key order (code unit by code unit), whole numbers up to 2^53 either way as integers (a negative
    // zero as 0) and others in their shortest digits, plain or with an exponent as is shorter, strings
    // with only quotes, backslashes and control characters escaped (lowercase \u00XX but for \b\f\n\r\t)
    // and a surrogate without its pair as its \u escape. Refuses numbers that are not finite
    // (JsonEncodeError).
    QByteArray text() const;
    void appendText(QByteArray &out) const;
    // A string or a number alone, written by the same rules.
    static void appendString(QByteArray &out, QStringView text);
    static void appendNumber(QByteArray &out, double value);

    // Parses a JSON text, which is taken over: strings are unescaped where they stand and copied into
    // blocks that hold nothing else, and the pages of a large text are given back as the parse passes
    // them, so the text and the parsed value never cost much more than the value alone. Object members with the
    // same key keep the last one. Numbers are converted from their text exactly, however long; one
    // that no double holds, and a value nested deeper than JsonText::maxDepth, is a NaN in the element
    // the sink is offered (whose reader must refuse it), and makes the whole text unreadable anywhere
    // else. Nothing when the text is no JSON (bad syntax or UTF-8, an escaped surrogate without its
    // pair); an exception the sink throws ends the parse and is passed on. Members the filter skips
    // are still checked for syntax, at any depth, but build nothing.
    static std::optional<CloudJSON> parse(QByteArray text, const CloudJSONElementSink &sink = {},
                                          const CloudJSONMemberFilter &filter = {},
                                          const CloudJSONKeptSink &keptSink = {});

    // Makes copies of parsed values that no longer keep the blocks of the text they were parsed from:
    // a block goes with the last original whose strings it holds. Long strings become QStrings of
    // their own, which a library built from the copies takes as they are, so that the two hold each
    // text once; short ones are packed into blocks of the copier's. Values that several originals
    // share stay shared between the copies made by one copier; parts without a parsed string are not
    // copied at all.
    class OwnStrings;

    // Structural equality: canonically equivalent strings are equal, numbers compare as doubles
    // (so a NaN equals nothing), objects by their members whatever the order they were written in.
    friend bool operator==(const CloudJSON &a, const CloudJSON &b);

private:
    // The kind of value and of what m_tagged points to, in its low bits.
    enum class Tag : quintptr { null, boolean, number, textSlice, ownString, object, array };
    struct Node;
    struct TextNode;
    struct StringNode;
    struct ObjectNode;
    struct ArrayNode;
    class Parser;
    friend class Parser;

    Tag tag() const { return Tag(m_tagged & 7); }
    Node *node() const { return reinterpret_cast<Node *>(m_tagged & ~quintptr(7)); }
    CloudJSON(Tag tag, Node *node, quint64 bits) : m_bits(bits), m_tagged(reinterpret_cast<quintptr>(node) | quintptr(tag)) {}
    static CloudJSON objectFrom(std::vector<Member> &&sortedMembers);
    static CloudJSON arrayFrom(std::span<CloudJSON> elements);
    // The UTF-8 bytes of a string kept in a received text.
    QByteArrayView textSlice() const;
    // A string copied into the block of strings `holder` holds, or into a new block of at least
    // `blockBytes` that `holder` then holds, when it does not fit. Blocks are shared by the strings in
    // them and go with the last one.
    static CloudJSON keptInBlock(CloudJSON &holder, const char *text, size_t length, qsizetype blockBytes);
    // Fits the held block to what it holds, and lets go of it: no more strings are copied into it.
    static void closeBlock(CloudJSON &holder);
    void release();

    // A number's or boolean's bits, or a text slice's offset (high half) and length (low half).
    quint64 m_bits = 0;
    quintptr m_tagged = 0;
};

// A member of an object: its key and its value.
class CloudJSON::Member {
public:
    Member(const QString &key, CloudJSON value) : value(std::move(value)), m_key(key) {}
    Member(CloudJSONKey key, CloudJSON value) : value(std::move(value)), m_key(std::move(key)) {}

    const QString &key() const { return m_key.text(); }
    const CloudJSONKey &sharedKey() const { return m_key; }
    CloudJSON value;

    // For `const auto &[key, value] : object.members()`.
    template <size_t I>
    const auto &get() const
    {
        if constexpr (I == 0)
            return key();
        else
            return value;
    }

private:
    CloudJSONKey m_key;
};

class CloudJSON::OwnStrings {
public:
    OwnStrings() = default;
    // Strings under the member `kept` (at any depth) that are longer than a QString's own holder become
    // QStrings of their own too: a library built from the copies takes them as they are (a note's text).
    explicit OwnStrings(QString kept) : m_kept(std::move(kept)) {}
    OwnStrings(const OwnStrings &) = delete;
    OwnStrings &operator=(const OwnStrings &) = delete;
    ~OwnStrings();

    CloudJSON copy(const CloudJSON &value);

private:
    CloudJSON copy(const CloudJSON &value, bool kept);
    // A member's value, which takes the copy of the last short string under the same key when it is
    // that string again (the space every note of a reply names): such a string is held once.
    CloudJSON copyMember(const CloudJSONKey &key, const CloudJSON &value, bool kept);

    QString m_kept;
    CloudJSON m_block;  // holds the block short strings are copied into
    // The copy of the last short string under each of a few keys.
    std::unordered_map<CloudJSONKey, CloudJSON, CloudJSONKey::Hash> m_lastUnder;
    // A shared original's node -> the original (kept, so that its node is not freed and its address
    // taken by another while this copier lives) and its copy.
    std::unordered_map<const Node *, std::pair<CloudJSON, CloudJSON>> m_shared;
};

// Reads the members of a CloudJSON object by the same rules as Json::Reader reads a QJsonObject:
// required readers throw JsonDecodeError when the key is absent, null or of the wrong type; optional
// readers return nothing for an absent or null key. Integers must be whole numbers within 64 bits.
// Everything the cloud sends and the checkpoint keeps is read through it: records, their payloads and
// the checkpoint's own members, without first making a QJsonObject of them.
class CloudJSONReader {
public:
    CloudJSONReader(const CloudJSON &value, QString path);

    QString pathOf(const QString &key) const;
    const CloudJSON *optional(const QString &key) const;  // present and not null
    const CloudJSON &required(const QString &key) const;

    QString string(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    double number(const QString &key) const;
    std::optional<double> optionalNumber(const QString &key) const;
    qint64 integer(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;
    bool boolean(const QString &key) const;
    std::optional<bool> optionalBoolean(const QString &key) const;
    QUuid uuid(const QString &key) const;
    const CloudJSON &object(const QString &key) const;

    static QString stringValue(const CloudJSON &value, const QString &path);

private:
    const CloudJSON &m_value;
    QString m_path;
};

}  // namespace Inkbay

template <>
struct std::tuple_size<Inkbay::CloudJSON::Member> : std::integral_constant<size_t, 2> {};
template <>
struct std::tuple_element<0, Inkbay::CloudJSON::Member> {
    using type = const QString;
};
template <>
struct std::tuple_element<1, Inkbay::CloudJSON::Member> {
    using type = const Inkbay::CloudJSON;
};
