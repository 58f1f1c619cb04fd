#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Inkbay {

// An emoji or a system symbol name shown beside a space's name.
struct SpaceIcon {
    enum class Kind { emoji, symbol };

    Kind kind = Kind::emoji;
    QString value;

    friend bool operator==(const SpaceIcon &, const SpaceIcon &) = default;

    static QString kindRawValue(Kind kind);
    QJsonObject toJson() const;
    static SpaceIcon fromJson(const QJsonValue &value, const QString &path = QString());

    static const struct SpaceIconChoiceList &emojiChoices();
    static const struct SpaceIconChoiceList &symbolChoices();
    // The work and personal emoji, from which a new space's icon is suggested.
    static const QList<SpaceIcon> &newSpaceEmojiChoices();
};

inline size_t qHash(const SpaceIcon &icon, size_t seed = 0)
{
    return qHashMulti(seed, int(icon.kind), icon.value);
}

enum class SpaceIconCategory { work, personal, nature, travel, creative };
QString spaceIconCategoryRawValue(SpaceIconCategory category);

struct SpaceIconChoice {
    SpaceIcon icon;
    QString name;
    SpaceIconCategory category;

    // "emoji:💼", "symbol:briefcase.fill"
    QString id() const { return SpaceIcon::kindRawValue(icon.kind) + QLatin1Char(':') + icon.value; }
};

struct SpaceIconChoiceList : QList<SpaceIconChoice> {};

}  // namespace Inkbay
