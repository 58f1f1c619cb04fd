// The JSON value of cloud records: its shared nodes, how values are made, read and converted to and
// from Qt's JSON, and the copier that moves parsed strings out of a received text.
#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Cloud/CloudJSONNodes.h"

#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <QJsonObject>

#include <bit>
#include <cmath>
#include <algorithm>
#include <cstring>

namespace Inkbay {

using namespace CloudJSONNodes;

// Implements a small value made of a tag, 64 bits of payload and, for strings and containers that
// are not empty, a pointer to a counted node. Copies share the node and the last one to let go
// frees it, so a node's contents stay unchanged once other values can see them, save for string
// blocks, which only grow at their end or are trimmed. Objects hold their members sorted by key,
// and lookup, sharing and comparison all depend on that order. Strings are either QStrings of
// their own or slices of a block shared by many, and `OwnStrings` rebuilds a value so that its
// slices lie in blocks of the copier's own.
CloudJSON::CloudJSON(const CloudJSON &other) : m_bits(other.m_bits), m_tagged(other.m_tagged)
{
    if (Node *n = node())
        n->refs.fetch_add(1, std::memory_order_relaxed);
}

CloudJSON &CloudJSON::operator=(const CloudJSON &other)
{
    // The copy takes its count before the old node is given up, so assigning a value to itself, or
    // to a parent that holds it, does not free what is being copied.
    CloudJSON copy(other);
    return *this = std::move(copy);
}

CloudJSON &CloudJSON::operator=(CloudJSON &&other) noexcept
{
    // The old contents are swapped into `other` rather than freed here, so they live until `other`
    // is destroyed or assigned again.
    std::swap(m_bits, other.m_bits);
    std::swap(m_tagged, other.m_tagged);
    return *this;
}

void CloudJSON::release()
{
    Node *n = node();
    // `fetch_sub` returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other threads' earlier use of the node happen before it is
    // freed.
    if (!n || n->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // `Node` has no virtual destructor, so the tag must choose the type to destroy.
    switch (tag()) {
    case Tag::textSlice:
        delete static_cast<TextNode *>(n);
        break;
    case Tag::ownString:
        delete static_cast<StringNode *>(n);
        break;
    case Tag::object: {
        auto *object = static_cast<ObjectNode *>(n);
        // Destroying the items releases their nodes in turn, so freeing recurses as deep as the
        // value is nested.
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

// The bits are stored unchanged, so the sign of zero and a NaN both survive.
CloudJSON CloudJSON::number(double value) { return CloudJSON(Tag::number, nullptr, std::bit_cast<quint64>(value)); }

CloudJSON CloudJSON::string(QString value)
{
    // Null and empty QStrings become the same value without a node, so readers of an own string
    // must allow for a null node.
    if (value.isEmpty())
        return CloudJSON(Tag::ownString, nullptr, 0);
    auto *node = new StringNode;
    node->text = std::move(value);
    return CloudJSON(Tag::ownString, node, 0);
}

// The members must already be sorted by key, with no key twice; nothing here checks it. They are
// moved into one block with the node, leaving the caller's vector with emptied members.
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
    // The elements are moved out of the caller's span. The count rises with each one built, since
    // `freeWithItems` destroys exactly that many.
    for (CloudJSON &element : elements)
        new (node->items() + node->count++) CloudJSON(std::move(element));
    return CloudJSON(Tag::array, node, 0);
}

CloudJSON CloudJSON::fromMembers(std::vector<Member> members)
{
    // Sorting is all that is done here: members with equal keys would both stay, so callers pass
    // distinct keys.
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.sharedKey() < b.sharedKey(); });
    return objectFrom(std::move(members));
}

CloudJSON CloudJSON::object(const Object &members)
{
    std::vector<Member> sorted;
    sorted.reserve(members.size());
    // No sort is needed as long as `Object` iterates in key order.
    for (const auto &[key, value] : members)
        sorted.emplace_back(key, value);
    return objectFrom(std::move(sorted));
}

namespace {
// Whether two values would be written as the same JSON text: no canonical equivalence of strings,
// and a number's sign of zero counts.
bool identical(const CloudJSON &a, const CloudJSON &b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case CloudJSON::Type::null: return true;
    case CloudJSON::Type::boolean: return a.boolValue() == b.boolValue();
    case CloudJSON::Type::number: {
        // Comparing bits tells 0.0 from -0.0 and lets a NaN match itself, neither of which
        // comparing doubles would do.
        return std::bit_cast<quint64>(a.numberValue()) == std::bit_cast<quint64>(b.numberValue());
    }
    case CloudJSON::Type::string: return a.stringValue() == b.stringValue();
    case CloudJSON::Type::object: {
        const auto x = a.members(), y = b.members();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const CloudJSON::Member &m, const CloudJSON::Member &n) {
            return m.sharedKey() == n.sharedKey() && identical(m.value, n.value);
        });
    }
    case CloudJSON::Type::array: {
        const auto x = a.arrayValue(), y = b.arrayValue();
        return std::equal(x.begin(), x.end(), y.begin(), y.end(), identical);
    }
    }
    return false;
}
}  // namespace

// Gives a value with this one's content that takes each identical member from `other`, so that the
// two share nodes. Only whole top-level members are shared: a nested object with one difference is
// kept as it is here.
CloudJSON CloudJSON::sharingWith(const CloudJSON &other) const
{
    if (!isObject() || !other.isObject())
        return *this;
    const auto mine = members();
    const auto theirs = other.members();
    std::vector<Member> shared;
    shared.reserve(mine.size());
    bool any = false;
    auto match = theirs.begin();
    for (const Member &member : mine) {
        // Both lists are sorted, so one forward pass is enough. With keys a, c here and a, b, c
        // there, reaching c steps over b and never goes back.
        while (match != theirs.end() && match->sharedKey() < member.sharedKey())
            ++match;
        // `identical` is used rather than ==, which accepts strings that differ in how they are
        // composed; sharing those would change this value's text.
        if (match != theirs.end() && match->sharedKey() == member.sharedKey() && identical(member.value, match->value)) {
            shared.emplace_back(member.sharedKey(), match->value);
            any = true;
        } else {
            shared.push_back(member);
        }
    }
    return any ? objectFrom(std::move(shared)) : *this;
}

CloudJSON CloudJSON::array(const Array &elements)
{
    // `arrayFrom` moves its elements away, so it is given a copy and the caller's array stays
    // whole.
    Array copy = elements;
    return arrayFrom(copy);
}

// Appends the text to the block in `holder`, starting a new block when it does not fit, and
// returns a slice of it. Each slice keeps its whole block alive.
CloudJSON CloudJSON::keptInBlock(CloudJSON &holder, const char *text, size_t length, qsizetype blockBytes)
{
    if (length == 0)
        return string(QString());
    // A slice has only 32 bits for its length, so a longer text becomes a string of its own.
    if (length > 0xffffffffu)
        return string(Json::textFromUtf8(QByteArrayView(text, qsizetype(length))));
    auto *block = static_cast<TextNode *>(holder.node());
    // Text is never split or the block grown: with 6 bytes left, a 10-byte text starts a new
    // block. One longer than `blockBytes` gets a block of its own length.
    if (!block || block->bytes.capacity() - block->bytes.size() < qsizetype(length)) {
        closeBlock(holder);
        block = new TextNode;
        block->bytes.reserve(std::max(qsizetype(length), blockBytes));
        holder = CloudJSON(Tag::textSlice, block, 0);
    }
    const qsizetype offset = block->bytes.size();
    block->bytes.append(text, qsizetype(length));
    // The new node's first count belongs to `holder`; this one is for the slice returned, because
    // the constructor used below takes over a count and adds none.
    block->refs.fetch_add(1, std::memory_order_relaxed);
    // The offset goes in the high 32 bits and the length in the low ones: 3 bytes at offset 5 are
    // stored as (5 << 32) | 3.
    return CloudJSON(Tag::textSlice, block, (quint64(offset) << 32) | length);
}

void CloudJSON::closeBlock(CloudJSON &holder)
{
    // Squeezing may move the bytes. Slices hold offsets and still read correctly, but a view taken
    // from `textSlice` earlier may not outlast this.
    if (auto *block = static_cast<TextNode *>(holder.node()))
        block->bytes.squeeze();
    holder = CloudJSON();
}

CloudJSON::OwnStrings::~OwnStrings()
{
    // The last block is rarely full, so it is trimmed here; slices already handed out keep it
    // alive.
    closeBlock(m_block);
}

CloudJSON CloudJSON::OwnStrings::copy(const CloudJSON &value)
{
    return copy(value, false);
}

namespace {
// Identifiers and names are many and short: as QStrings they would cost several times their bytes,
// and nothing takes them as they are. A string a library takes as it is costs its holder only, once
// it is longer than that.
constexpr qsizetype ownFrom = 256;
// A 32-byte holder, for example, gives a limit of 48 bytes.
constexpr qsizetype keptFrom(qsizetype holderBytes) { return holderBytes + 16; }
}  // namespace

// Remembers the last short string copied under each key, so a run of records with the same text
// under a key shares one slice instead of storing it again.
CloudJSON CloudJSON::OwnStrings::copyMember(const CloudJSONKey &key, const CloudJSON &value, bool kept)
{
    constexpr size_t mostKeys = 64;
    if (value.tag() != Tag::textSlice
        || value.textSlice().size() >= (kept ? keptFrom(qsizetype(sizeof(StringNode))) : ownFrom))
        return copy(value, kept);
    const auto last = m_lastUnder.find(key);
    // What is remembered is always a slice, as `textSlice` requires: long strings were turned away
    // above, and an empty one never has the slice tag.
    if (last != m_lastUnder.end() && last->second.textSlice() == value.textSlice())
        return last->second;
    CloudJSON copied = copy(value, kept);
    // A known key always takes the newest text; past 64 keys, new ones are copied but not
    // remembered.
    if (last != m_lastUnder.end())
        last->second = copied;
    else if (m_lastUnder.size() < mostKeys)
        m_lastUnder.emplace(key, copied);
    return copied;
}

// Walks the value and copies its slices, rebuilding only the containers on the way to a changed
// string. `kept` holds for everything beneath the member named by `m_kept` and lowers the length
// from which a string becomes a QString.
CloudJSON CloudJSON::OwnStrings::copy(const CloudJSON &value, bool kept)
{
    if (value.tag() == Tag::textSlice) {
        constexpr qsizetype blockBytes = qsizetype(64) << 10;
        const QByteArrayView bytes = value.textSlice();
        if (bytes.size() >= (kept ? keptFrom(qsizetype(sizeof(StringNode))) : ownFrom))
            return string(Json::textFromUtf8(bytes));
        return keptInBlock(m_block, bytes.data(), size_t(bytes.size()), blockBytes);
    }
    Node *const original = value.node();
    // Scalars, own strings and empty containers refer to no block, so they are returned as they
    // are.
    if ((value.tag() != Tag::object && value.tag() != Tag::array) || !original)
        return value;
    // A container with several holders may be met again, as when the parser gives equal small
    // objects one node. Reusing its first copy keeps that sharing instead of multiplying it.
    const bool shared = original->refs.load(std::memory_order_relaxed) > 1;
    if (shared) {
        const auto known = m_shared.find(original);
        if (known != m_shared.end())
            return known->second.second;
    }
    // Compares node and payload only, not content: an untouched value comes back with the same
    // node, while a copied slice lies in another block.
    const auto same = [](const CloudJSON &a, const CloudJSON &b) { return a.m_tagged == b.m_tagged && a.m_bits == b.m_bits; };
    bool changed = false;
    CloudJSON result;
    if (value.tag() == Tag::object) {
        std::vector<Member> members;
        members.reserve(value.members().size());
        for (const Member &member : value.members()) {
            members.emplace_back(member.sharedKey(),
                                 copyMember(member.sharedKey(), member.value, kept || (!m_kept.isEmpty() && member.key() == m_kept)));
            changed = changed || !same(members.back().value, member.value);
        }
        result = changed ? objectFrom(std::move(members)) : value;
    } else {
        std::vector<CloudJSON> elements;
        elements.reserve(value.arrayValue().size());
        for (const CloudJSON &element : value.arrayValue()) {
            elements.push_back(copy(element, kept));
            changed = changed || !same(elements.back(), element);
        }
        // If nothing changed, the vector just filled is dropped and the original node is shared
        // on.
        result = changed ? arrayFrom(elements) : value;
    }
    // The original is stored beside its copy to keep its node alive: were it freed, a new node
    // could get the same address and be taken for it.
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
    // The two ways of holding a string look the same from outside; code that uses `textSlice` must
    // check the tag, not the type.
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

// Any other kind reads as 0.0 instead of failing, so callers that care check the type first.
double CloudJSON::numberValue() const { return tag() == Tag::number ? std::bit_cast<double>(m_bits) : 0.0; }

QByteArrayView CloudJSON::textSlice() const
{
    // Only for a value tagged as a slice, whose node is never null. The view is valid only while
    // the block lives.
    const auto *text = static_cast<const TextNode *>(node());
    return QByteArrayView(text->bytes.constData() + (m_bits >> 32), qsizetype(m_bits & 0xffffffffu));
}

QString CloudJSON::stringValue() const
{
    // A slice is decoded from UTF-8 at each call, so a caller needing the text repeatedly should
    // hold on to the result.
    if (tag() == Tag::textSlice)
        return Json::textFromUtf8(textSlice());
    if (tag() == Tag::ownString && node())
        return static_cast<const StringNode *>(node())->text;
    return QString();
}

std::span<const CloudJSON::Member> CloudJSON::members() const
{
    // Empty objects and values of other kinds both give an empty span, which lets `member` and the
    // loops here run without a check of their own.
    if (tag() != Tag::object || !node())
        return {};
    auto *object = static_cast<ObjectNode *>(node());
    return {object->items(), size_t(object->count)};
}

CloudJSON::Object CloudJSON::objectValue() const
{
    Object result;
    // Members come in key order, so each belongs at the end and the hint spares a search.
    for (const auto &[key, value] : members())
        result.emplace_hint(result.end(), key, value);
    return result;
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
    // A binary search, which is why the members must be sorted. A value that is no object has no
    // members and gives null.
    const auto it = std::lower_bound(m.begin(), m.end(), key, [](const Member &a, const QString &k) { return a.key() < k; });
    return it != m.end() && it->key() == key ? &it->value : nullptr;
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
    // Undefined is what Qt gives for something absent. It has no JSON form, so it throws, even
    // when found deep in a container.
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
        // Each nested value is converted and copied, so nodes shared among these values are not
        // shared in the result.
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

}  // namespace Inkbay
