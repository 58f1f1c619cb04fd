/*
 * Keeps two fixed tables of icons, turns them into shared choice lists on first request, and
 * converts a single icon to and from a JSON object. The tables hold plain character pointers, and
 * choices() makes the Qt values from them, adding the kind that the rows themselves lack. Each
 * list lives in a function-local static, so callers get a reference to one object that is built
 * once, even with several threads asking. The shorter list for new spaces is filtered from the
 * emoji list, so it follows edits to that table.
 */
#include "Inkbay/Library/SpaceIcon.h"

#include "Inkbay/Platform/Json.h"

namespace Inkbay {

namespace {
using C = SpaceIconCategory;

// Plain pointers let both tables be constant data, with no strings allocated at program start.
struct Entry {
    const char *value;  // UTF-8
    // Read as Latin-1 by choices(), unlike the value, so a name with characters beyond that set
    // would come out garbled.
    const char *name;
    SpaceIconCategory category;
};

// Row order is the order of the resulting list. The trailing U+FE0F in some values asks for the
// colour emoji form and is part of the value: icons compare by the whole string, so U+2600 alone
// does not equal the Sun entry.
const Entry emojiTable[] = {
    {"\U0001F4BC", "Briefcase", C::work}, {"\U0001F4C1", "Folder", C::work}, {"\U0001F4DD", "Notes", C::work},
    {"\U0001F4C5", "Calendar", C::work}, {"\u2705", "Tasks", C::work}, {"\U0001F4CA", "Charts", C::work},
    {"\U0001F4BB", "Laptop", C::work}, {"\U0001F4CC", "Pinned", C::work}, {"\U0001F9E0", "Thinking", C::work},
    {"\U0001F3AF", "Target", C::work},
    {"\U0001F3E0", "Home", C::personal}, {"\u2764\uFE0F", "Heart", C::personal}, {"\U0001F465", "People", C::personal},
    {"\u2615\uFE0F", "Coffee", C::personal}, {"\U0001F37D\uFE0F", "Food", C::personal}, {"\U0001F6D2", "Shopping", C::personal},
    {"\U0001F381", "Gift", C::personal}, {"\U0001F9D8", "Wellness", C::personal}, {"\U0001F3C3", "Fitness", C::personal},
    {"\U0001F436", "Pets", C::personal},
    {"\u2600\uFE0F", "Sun", C::nature}, {"\U0001F319", "Moon", C::nature}, {"\U0001F308", "Rainbow", C::nature},
    {"\U0001F331", "Seedling", C::nature}, {"\U0001F33C", "Flower", C::nature}, {"\U0001F98B", "Butterfly", C::nature},
    {"\U0001F30A", "Water", C::nature}, {"\U0001F525", "Fire", C::nature}, {"\u26F0\uFE0F", "Mountain", C::nature},
    {"\U0001FA90", "Planet", C::nature},
    {"\u2708\uFE0F", "Flight", C::travel}, {"\U0001F680", "Rocket", C::travel}, {"\U0001F697", "Car", C::travel},
    {"\U0001F686", "Train", C::travel}, {"\U0001F5FA\uFE0F", "Map", C::travel}, {"\U0001F9ED", "Compass", C::travel},
    {"\U0001F4F7", "Camera", C::travel}, {"\U0001F9F3", "Luggage", C::travel}, {"\U0001F3DD\uFE0F", "Island", C::travel},
    {"\U0001F30D", "Globe", C::travel},
    {"\U0001F4A1", "Idea", C::creative}, {"\u2B50\uFE0F", "Star", C::creative}, {"\u2728", "Sparkles", C::creative},
    {"\U0001F4DA", "Books", C::creative}, {"\U0001F3A8", "Art", C::creative}, {"\U0001F3B5", "Music", C::creative},
    {"\U0001F3AC", "Film", C::creative}, {"\U0001F9E9", "Puzzle", C::creative}, {"\U0001F3AE", "Games", C::creative},
    {"\U0001F48E", "Gem", C::creative},
};

// Categories are set per row, independently of the emoji table: "Sparkles" is under nature here
// and under creative there, so a name alone does not tell the category.
const Entry symbolTable[] = {
    {"briefcase.fill", "Briefcase", C::work}, {"folder.fill", "Folder", C::work}, {"doc.text.fill", "Document", C::work},
    {"calendar", "Calendar", C::work}, {"checkmark.circle.fill", "Tasks", C::work}, {"chart.bar.fill", "Charts", C::work},
    {"laptopcomputer", "Laptop", C::work}, {"pin.fill", "Pinned", C::work}, {"brain.head.profile", "Thinking", C::work},
    {"target", "Target", C::work},
    {"house.fill", "Home", C::personal}, {"heart.fill", "Heart", C::personal}, {"person.2.fill", "People", C::personal},
    {"cup.and.saucer.fill", "Coffee", C::personal}, {"fork.knife", "Food", C::personal}, {"cart.fill", "Shopping", C::personal},
    {"gift.fill", "Gift", C::personal}, {"figure.mind.and.body", "Wellness", C::personal}, {"figure.run", "Fitness", C::personal},
    {"pawprint.fill", "Pets", C::personal},
    {"sun.max.fill", "Sun", C::nature}, {"moon.stars.fill", "Moon", C::nature}, {"cloud.rainbow.half.fill", "Rainbow", C::nature},
    {"leaf.fill", "Leaf", C::nature}, {"camera.macro", "Flower", C::nature}, {"drop.fill", "Water", C::nature},
    {"flame.fill", "Fire", C::nature}, {"mountain.2.fill", "Mountain", C::nature}, {"globe.americas.fill", "Globe", C::nature},
    {"sparkles", "Sparkles", C::nature},
    {"airplane", "Flight", C::travel}, {"car.fill", "Car", C::travel}, {"tram.fill", "Train", C::travel},
    {"map.fill", "Map", C::travel}, {"location.fill", "Location", C::travel}, {"suitcase.fill", "Luggage", C::travel},
    {"camera.fill", "Camera", C::travel}, {"sailboat.fill", "Sailing", C::travel}, {"binoculars.fill", "Explore", C::travel},
    {"fuelpump.fill", "Road trip", C::travel},
    {"lightbulb.fill", "Idea", C::creative}, {"star.fill", "Star", C::creative}, {"book.closed.fill", "Books", C::creative},
    {"paintpalette.fill", "Art", C::creative}, {"music.note", "Music", C::creative}, {"film.fill", "Film", C::creative},
    {"puzzlepiece.fill", "Puzzle", C::creative}, {"gamecontroller.fill", "Games", C::creative}, {"pencil", "Writing", C::creative},
    {"wand.and.stars", "Magic", C::creative},
};

// The array is taken by reference so that its length N is deduced; a row added to a table is
// picked up without a count to update.
template <std::size_t N>
SpaceIconChoiceList choices(SpaceIcon::Kind kind, const Entry (&entries)[N])
{
    SpaceIconChoiceList list;
    for (const Entry &e : entries)
        list.append({SpaceIcon{kind, QString::fromUtf8(e.value)}, QString::fromLatin1(e.name), e.category});
    return list;
}
}  // namespace

QString spaceIconCategoryRawValue(SpaceIconCategory category)
{
    // Indexed by the enumerator's number, so the order must match SpaceIconCategory: travel is 3
    // and gives "travel". A category added to the enum without a text here would read past the end
    // of the array.
    static const char *const names[] = {"work", "personal", "nature", "travel", "creative"};
    return QString::fromLatin1(names[int(category)]);
}

QString SpaceIcon::kindRawValue(Kind kind)
{
    // Everything other than emoji is written as "symbol", so a third kind would need its own case
    // here and in fromJson.
    return kind == Kind::emoji ? QStringLiteral("emoji") : QStringLiteral("symbol");
}

QJsonObject SpaceIcon::toJson() const
{
    return QJsonObject{{QStringLiteral("kind"), kindRawValue(kind)}, {QStringLiteral("value"), value}};
}

SpaceIcon SpaceIcon::fromJson(const QJsonValue &json, const QString &path)
{
    const Json::Reader r(json, path);
    SpaceIcon icon;
    // The match is exact and case-sensitive: "emoji" gives Kind::emoji, while "Emoji" gives no
    // value, which tells the reader that the text names no kind.
    icon.kind = r.enumeration<Kind>(QStringLiteral("kind"), [](const QString &t) -> std::optional<Kind> {
        if (t == QLatin1String("emoji"))
            return Kind::emoji;
        if (t == QLatin1String("symbol"))
            return Kind::symbol;
        return std::nullopt;
    });
    // The value is not looked up in the tables, so an icon that is no longer offered as a choice
    // can still be read.
    icon.value = r.string(QStringLiteral("value"));
    return icon;
}

const SpaceIconChoiceList &SpaceIcon::emojiChoices()
{
    static const SpaceIconChoiceList list = choices(Kind::emoji, emojiTable);
    return list;
}

const SpaceIconChoiceList &SpaceIcon::symbolChoices()
{
    static const SpaceIconChoiceList list = choices(Kind::symbol, symbolTable);
    return list;
}

const QList<SpaceIcon> &SpaceIcon::newSpaceEmojiChoices()
{
    // Calling emojiChoices() here builds the full list first if nobody has asked for it yet. Table
    // order is kept, so the 20 icons run from Briefcase to Pets.
    static const QList<SpaceIcon> list = [] {
        QList<SpaceIcon> icons;
        for (const auto &choice : emojiChoices())
            if (choice.category == SpaceIconCategory::work || choice.category == SpaceIconCategory::personal)
                icons.append(choice.icon);
        return icons;
    }();
    return list;
}

}  // namespace Inkbay
