// When two CloudJSON values, or two texts from the cloud, are the same.
#include "Inkbay/Cloud/CloudJSON.h"

#include <map>

namespace Inkbay {

bool sameUnicodeText(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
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
        if (!(i->sharedKey() == j->sharedKey())) {
            keysIdentical = false;
            break;
        }
        if (!(i->value == j->value))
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

}  // namespace Inkbay
