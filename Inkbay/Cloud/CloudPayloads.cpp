#include "Inkbay/Cloud/CloudPayloads.h"

#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <bit>
#include <vector>

namespace Inkbay {

namespace {
const QString kSourceSpaceName = QStringLiteral("sourceSpaceName");
const QString kDeletedAt = QStringLiteral("deletedAt");
const QString kImageObjects = QStringLiteral("imageObjects");
const QString kPosition = QStringLiteral("position");
const QString kTrash = QStringLiteral("trash");

std::map<QString, QString> composed(const QMap<QString, QString> &map)
{
    std::map<QString, QString> result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.emplace(it.key().normalized(QString::NormalizationForm_C), it.value().normalized(QString::NormalizationForm_C));
    return result;
}

// Whether two flat objects hold exactly the same members: same keys, same types, numbers with the same
// bits and strings with the same code units. Anything nested is never the same here.
bool identicalFlatObjects(const CloudJSON &a, const CloudJSON &b)
{
    const auto x = a.members();
    const auto y = b.members();
    if (x.size() != y.size())
        return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        const CloudJSON &u = i->second;
        const CloudJSON &v = j->second;
        if (i->first != j->first || u.type() != v.type())
            return false;
        switch (u.type()) {
        case CloudJSON::Type::number:
            if (std::bit_cast<quint64>(u.numberValue()) != std::bit_cast<quint64>(v.numberValue()))
                return false;
            break;
        case CloudJSON::Type::string:
            if (u.stringValue() != v.stringValue())
                return false;
            break;
        case CloudJSON::Type::boolean:
            if (u.boolValue() != v.boolValue())
                return false;
            break;
        case CloudJSON::Type::null:
            break;
        case CloudJSON::Type::object:
        case CloudJSON::Type::array:
            return false;
        }
    }
    return true;
}

// The results of the conversions made last on this thread, found again by an exact comparison of
// what they were made from. A conversion that throws leaves nothing behind.
template <typename From, typename To>
class RecentConversions {
public:
    template <typename Identical, typename Convert>
    To convert(const From &from, Identical identical, Convert make)
    {
        for (const auto &[source, result] : m_recent)
            if (identical(source, from))
                return result;
        To result = make(from);
        if (m_recent.size() == capacity)
            m_recent.erase(m_recent.begin());
        m_recent.emplace_back(from, result);
        return result;
    }

private:
    static constexpr size_t capacity = 16;
    std::vector<std::pair<From, To>> m_recent;
};

// An appearance goes through the library's own JSON coding, which means making a QJsonObject of
// it, and that costs more than all the rest of a note payload. Notes share a handful of
// appearances, so the forms made last are reused.
NoteAppearance readAppearance(const CloudJSON &value, const QString &path)
{
    thread_local RecentConversions<CloudJSON, NoteAppearance> recent;
    return recent.convert(value, identicalFlatObjects, [&](const CloudJSON &json) {
        return NoteAppearance::fromJson(json.toJson(), path);
    });
}

CloudJSON appearanceJson(const NoteAppearance &appearance)
{
    thread_local RecentConversions<NoteAppearance, CloudJSON> recent;
    return recent.convert(appearance, NoteAppearance::identical,
                          [](const NoteAppearance &a) { return CloudJSON::fromJson(a.toJson()); });
}

CloudJSON finiteNumber(double value)
{
    return CloudJSON::fromJson(Json::number(value));
}

bool sameTextMaps(const QMap<QString, QString> &a, const QMap<QString, QString> &b)
{
    if (a.size() != b.size())
        return false;
    bool identical = true;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j)
        if (i.key() != j.key() || !sameUnicodeText(i.value(), j.value())) {
            identical = false;
            break;
        }
    if (identical)
        return true;
    const auto x = composed(a);
    const auto y = composed(b);
    return x.size() == size_t(a.size()) && x == y;
}
}  // namespace

bool CloudTrashPlacement::sameAs(const CloudTrashPlacement &other) const
{
    return sameUnicodeText(sourceSpaceName, other.sourceSpaceName) && deletedAt == other.deletedAt;
}

bool CloudTrashPlacement::same(const std::optional<CloudTrashPlacement> &a, const std::optional<CloudTrashPlacement> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->sameAs(*b);
}

QJsonObject CloudTrashPlacement::toJson() const
{
    return toCloudJSON().toJson().toObject();
}

CloudJSON CloudTrashPlacement::toCloudJSON() const
{
    return CloudJSON::object({{kSourceSpaceName, CloudJSON::string(sourceSpaceName)}, {kDeletedAt, finiteNumber(deletedAt.seconds)}});
}

CloudTrashPlacement CloudTrashPlacement::fromJson(const QJsonValue &value, const QString &path)
{
    return fromCloudJSON(CloudJSON::fromJson(value), path);
}

CloudTrashPlacement CloudTrashPlacement::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    return CloudTrashPlacement{r.string(kSourceSpaceName), Timestamp{r.number(kDeletedAt)}};
}

bool CloudNotePayload::sameBody(const CloudNotePayload &other) const
{
    if (!sameUnicodeText(text, other.text) || !(appearance == other.appearance))
        return false;
    if (richTextObject.has_value() != other.richTextObject.has_value())
        return false;
    if (richTextObject && !sameUnicodeText(*richTextObject, *other.richTextObject))
        return false;
    return sameTextMaps(imageObjects, other.imageObjects);
}

QJsonObject CloudNotePayload::toJson() const
{
    return toCloudJSON().toJson().toObject();
}

CloudJSON CloudNotePayload::toCloudJSON() const
{
    CloudJSON::Object images;
    for (auto it = imageObjects.cbegin(); it != imageObjects.cend(); ++it)
        images.emplace_hint(images.end(), it.key(), CloudJSON::string(it.value()));
    CloudJSON::Object o{{QStringLiteral("id"), CloudJSON::string(uuidText(id))},
                        {QStringLiteral("text"), CloudJSON::string(text)},
                        {QStringLiteral("updatedAt"), finiteNumber(updatedAt.seconds)},
                        {QStringLiteral("appearance"), appearanceJson(appearance)},
                        {kImageObjects, CloudJSON::object(std::move(images))},
                        {QStringLiteral("spaceID"), CloudJSON::string(uuidText(spaceID))},
                        {kPosition, CloudJSON::number(double(position))}};
    if (richTextObject)
        o.emplace(QStringLiteral("richTextObject"), CloudJSON::string(*richTextObject));
    if (trash)
        o.emplace(kTrash, trash->toCloudJSON());
    return CloudJSON::object(std::move(o));
}

CloudNotePayload CloudNotePayload::fromJson(const QJsonValue &value, const QString &path)
{
    return fromCloudJSON(CloudJSON::fromJson(value), path);
}

CloudNotePayload CloudNotePayload::fromCloudJSON(const CloudJSON &value, const QString &path)
{
    const CloudJSONReader r(value, path);
    CloudNotePayload payload;
    payload.id = r.uuid(QStringLiteral("id"));
    payload.text = r.string(QStringLiteral("text"));
    payload.updatedAt = Timestamp{r.number(QStringLiteral("updatedAt"))};
    const QString appearance = QStringLiteral("appearance");
    payload.appearance = readAppearance(r.object(appearance), r.pathOf(appearance));
    payload.richTextObject = r.optionalString(QStringLiteral("richTextObject"));
    const QString imagesPath = r.pathOf(kImageObjects);
    for (const auto &[imageID, objectPath] : r.object(kImageObjects).members())
        payload.imageObjects.insert(imageID, CloudJSONReader::stringValue(objectPath, imagesPath + QLatin1Char('.') + imageID));
    payload.spaceID = r.uuid(QStringLiteral("spaceID"));
    payload.position = r.integer(kPosition);
    if (r.optional(kTrash))
        payload.trash = CloudTrashPlacement::fromCloudJSON(r.object(kTrash), r.pathOf(kTrash));
    return payload;
}

QJsonObject CloudSpacePayload::toJson() const
{
    return QJsonObject{{QStringLiteral("space"), space.toJson()}, {kPosition, position}};
}

CloudSpacePayload CloudSpacePayload::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    CloudSpacePayload payload;
    payload.space = Space::fromJson(r.childObject(QStringLiteral("space")), r.pathOf(QStringLiteral("space")));
    payload.position = r.integer(kPosition);
    return payload;
}

}  // namespace Inkbay
