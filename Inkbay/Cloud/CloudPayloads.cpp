#include "Inkbay/Cloud/CloudPayloads.h"

#include "Inkbay/Cloud/CloudJSON.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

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
    return QJsonObject{{kSourceSpaceName, sourceSpaceName}, {kDeletedAt, Json::number(deletedAt)}};
}

CloudTrashPlacement CloudTrashPlacement::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    return CloudTrashPlacement{r.string(kSourceSpaceName), r.date(kDeletedAt)};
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
    QJsonObject images;
    for (auto it = imageObjects.cbegin(); it != imageObjects.cend(); ++it)
        images.insert(it.key(), it.value());
    QJsonObject o{{QStringLiteral("id"), uuidText(id)},
                  {QStringLiteral("text"), text},
                  {QStringLiteral("updatedAt"), Json::number(updatedAt)},
                  {QStringLiteral("appearance"), appearance.toJson()},
                  {kImageObjects, images},
                  {QStringLiteral("spaceID"), uuidText(spaceID)},
                  {kPosition, position}};
    if (richTextObject)
        o.insert(QStringLiteral("richTextObject"), *richTextObject);
    if (trash)
        o.insert(kTrash, trash->toJson());
    return o;
}

CloudNotePayload CloudNotePayload::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    CloudNotePayload payload;
    payload.id = r.uuid(QStringLiteral("id"));
    payload.text = r.string(QStringLiteral("text"));
    payload.updatedAt = r.date(QStringLiteral("updatedAt"));
    payload.appearance = NoteAppearance::fromJson(r.childObject(QStringLiteral("appearance")), r.pathOf(QStringLiteral("appearance")));
    payload.richTextObject = r.optionalString(QStringLiteral("richTextObject"));
    const QJsonObject images = r.childObject(kImageObjects);
    const QString imagesPath = r.pathOf(kImageObjects);
    for (auto it = images.constBegin(); it != images.constEnd(); ++it)
        payload.imageObjects.insert(it.key(), Json::Reader::stringValue(it.value(), imagesPath + QLatin1Char('.') + it.key()));
    payload.spaceID = r.uuid(QStringLiteral("spaceID"));
    payload.position = r.integer(kPosition);
    if (const auto trash = r.optionalObject(kTrash))
        payload.trash = CloudTrashPlacement::fromJson(*trash, r.pathOf(kTrash));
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
