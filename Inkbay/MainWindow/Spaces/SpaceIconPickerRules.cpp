/*
 * Decides what the icon picker offers: which categories exist, which sections each one shows, what
 * a search finds and which category a picker starts in. One static table describes the categories,
 * and the lookups in SpaceIconPickerCategories read from it. The rules combine that table with the
 * curated choices of SpaceIcon and an emoji catalogue passed in by the caller, turning both into
 * the same item type. Apart from a category list built on first use, no state is kept between
 * calls.
 */
#include "Inkbay/MainWindow/Spaces/SpaceIconPickerRules.h"

#include "Inkbay/Platform/TextFolding.h"

#include <QSet>

namespace Inkbay::MainWindow {

namespace {

using Category = SpaceIconPickerCategory;

// One line of the table below. The position of a row matters twice: row() finds it by the enum's
// value, and all() hands out the rows in this order for the menu and the sections.
struct CategoryRow {
    Category category;
    const char *rawValue;
    const char *title;
    const char *symbol;
    // Compared with the group of a catalogue entry character by character, so it must be spelled
    // exactly as there.
    const char *emojiGroup;  // nullptr: none
};

// The nine emoji groups stand in the menu's order, which puts Activities before Travel & Places.
const CategoryRow categoryTable[] = {
    {Category::all, "all", "All Categories", "square.grid.2x2", nullptr},
    {Category::work, "work", "Work", "briefcase", nullptr},
    {Category::personal, "personal", "Personal", "house", nullptr},
    {Category::smileys, "smileys", "Smileys & Emotion", "face.smiling", "Smileys & Emotion"},
    {Category::people, "people", "People & Body", "person.2", "People & Body"},
    {Category::animals, "animals", "Animals & Nature", "pawprint", "Animals & Nature"},
    {Category::food, "food", "Food & Drink", "fork.knife", "Food & Drink"},
    {Category::activities, "activities", "Activities", "figure.run", "Activities"},
    {Category::travel, "travel", "Travel & Places", "airplane", "Travel & Places"},
    {Category::objects, "objects", "Objects", "cube", "Objects"},
    {Category::symbols, "symbols", "Symbols", "number", "Symbols"},
    {Category::flags, "flags", "Flags", "flag", "Flags"},
    {Category::icons, "icons", "Icons", "sparkles", nullptr},
};

// Indexes without a search, so the table needs one row for each enum value, in the enum's order. A
// category added to the enum needs its row at the same position.
const CategoryRow &row(Category category) { return categoryTable[int(category)]; }

SpaceIconPickerItem item(const SpaceIconChoice &choice) { return {choice.icon, choice.name}; }
// The catalogue holds bare emoji strings, so the icon is put together here, while a curated choice
// brings its own.
SpaceIconPickerItem item(const EmojiCatalogEntry &entry) { return {{SpaceIcon::Kind::emoji, entry.emoji}, entry.name}; }

QList<SpaceIconPickerItem> items(const SpaceIconChoiceList &choices)
{
    QList<SpaceIconPickerItem> list;
    for (const SpaceIconChoice &choice : choices)
        list.append(item(choice));
    return list;
}

// Decomposed, marks dropped, case folded.
QString folded(const QString &text) { return TextFolding::withoutMarks(text, QString::NormalizationForm_KD); }

}  // namespace

namespace SpaceIconPickerCategories {
// Built once, on first use, and then shared; callers get a reference to the same list.
const QList<Category> &all()
{
    static const QList<Category> list = [] {
        QList<Category> categories;
        for (const CategoryRow &r : categoryTable)
            categories.append(r.category);
        return categories;
    }();
    return list;
}
QString rawValue(Category category) { return QString::fromLatin1(row(category).rawValue); }
// Exact, case-sensitive match; an unknown value gives nullopt, leaving the fallback to the caller.
std::optional<Category> fromRawValue(const QString &rawValue)
{
    for (const CategoryRow &r : categoryTable)
        if (rawValue == QLatin1String(r.rawValue))
            return r.category;
    return std::nullopt;
}
QString title(Category category) { return QString::fromUtf8(row(category).title); }
QString symbol(Category category) { return QString::fromLatin1(row(category).symbol); }
// Empty for all, work, personal and icons, which do not stand for a single emoji group.
std::optional<QString> emojiGroup(Category category)
{
    if (!row(category).emojiGroup)
        return std::nullopt;
    return QString::fromUtf8(row(category).emojiGroup);
}
}  // namespace SpaceIconPickerCategories

QString SpaceIconPickerItem::accessibilityLabel() const
{
    // Gives "Use House emoji" for an emoji named House. Both parts are filled in by one arg call,
    // so a percent sign in a name is not taken for a placeholder.
    return QStringLiteral("Use %1 %2").arg(name, icon.kind == SpaceIcon::Kind::symbol ? QStringLiteral("icon") : QStringLiteral("emoji"));
}

namespace SpaceIconPickerRules {

// Meant for work and personal only: any category other than work yields the personal choices.
QList<SpaceIconPickerItem> curatedEntries(Category category)
{
    const SpaceIconCategory wanted = category == Category::work ? SpaceIconCategory::work : SpaceIconCategory::personal;
    QList<SpaceIconPickerItem> list;
    for (const SpaceIconChoice &choice : SpaceIcon::emojiChoices())
        if (choice.category == wanted)
            list.append(item(choice));
    return list;
}

// Keeps the catalogue's order; a group that does not occur in it gives an empty list.
QList<SpaceIconPickerItem> emojiEntries(const QString &group, const QList<EmojiCatalogEntry> &catalogue)
{
    QList<SpaceIconPickerItem> list;
    for (const EmojiCatalogEntry &entry : catalogue)
        if (entry.group == group)
            list.append(item(entry));
    return list;
}

// Most categories give one section. All gives eleven: work, personal and the nine emoji groups in
// table order, without the symbol icons, which have a category of their own. An emoji can thus
// appear twice, once curated and once in its group.
QList<SpaceIconPickerSection> categoryContent(Category category, const QList<EmojiCatalogEntry> &catalogue)
{
    using namespace SpaceIconPickerCategories;
    switch (category) {
    case Category::all: {
        QList<SpaceIconPickerSection> sections{{title(Category::work), curatedEntries(Category::work)},
                                               {title(Category::personal), curatedEntries(Category::personal)}};
        for (Category c : SpaceIconPickerCategories::all())
            if (const auto group = emojiGroup(c))
                sections.append({title(c), emojiEntries(*group, catalogue)});
        return sections;
    }
    case Category::work:
    case Category::personal:
        return {{title(category), curatedEntries(category)}};
    case Category::icons:
        return {{QStringLiteral("Icons"), items(SpaceIcon::symbolChoices())}};
    default:
        // The group is dereferenced unchecked, which holds because the four categories without one
        // have cases above. A new category without a group needs its own case too.
        return {{title(category), emojiEntries(*emojiGroup(category), catalogue)}};
    }
}

// A query of spaces alone does not count as a search, so the category stays in view.
bool isSearching(const QString &query) { return !query.trimmed().isEmpty(); }

// Both sides are folded, so case and accents do not matter: "cafe" is found in "Café".
bool looselyContains(const QString &text, const QString &part) { return folded(text).contains(folded(part)); }

// Goes through curated emoji, then symbols, then the catalogue, and the results keep that order.
// The query is trimmed and folded once, before the loops.
QList<SpaceIconPickerItem> searchResults(const QString &query, const QList<EmojiCatalogEntry> &catalogue)
{
    const QString text = query.trimmed();
    if (text.isEmpty())
        return {};
    const QString foldedText = folded(text);
    QList<SpaceIconPickerItem> results;
    QSet<QString> seen;
    auto consider = [&](const SpaceIconPickerItem &candidate) {
        const QString id = candidate.id();
        if (seen.contains(id))
            return;
        // Recorded before the match is tested, so each id is judged once, by the first list that
        // holds it. For an emoji that is both curated and in the catalogue, the curated name is
        // the one searched.
        seen.insert(id);
        // The second test finds an icon by its own value, such as an emoji pasted into the field.
        // It uses the trimmed but unfolded text and needs the whole value.
        if (folded(candidate.name).contains(foldedText) || candidate.icon.value == text)
            results.append(candidate);
    };
    for (const SpaceIconChoice &choice : SpaceIcon::emojiChoices())
        consider(item(choice));
    for (const SpaceIconChoice &choice : SpaceIcon::symbolChoices())
        consider(item(choice));
    for (const EmojiCatalogEntry &entry : catalogue)
        consider(item(entry));
    return results;
}

// Picks a category in which the selected icon can be seen. No selection, or an emoji found in
// neither list, leaves the current one.
Category firstCategory(const std::optional<SpaceIcon> &selected, Category current, const QList<EmojiCatalogEntry> &catalogue)
{
    if (!selected)
        return current;
    if (selected->kind == SpaceIcon::Kind::symbol)
        return Category::icons;
    // Checked before the catalogue, so a curated emoji keeps the current category instead of
    // jumping to its emoji group.
    for (const SpaceIconChoice &choice : SpaceIcon::emojiChoices())
        if (choice.icon.value == selected->value)
            return current;
    for (const EmojiCatalogEntry &entry : catalogue) {
        if (entry.emoji != selected->value)
            continue;
        // Categories without a group compare as an empty optional and never match. An entry whose
        // group has no category falls back to all.
        for (Category c : SpaceIconPickerCategories::all())
            if (SpaceIconPickerCategories::emojiGroup(c) == entry.group)
                return c;
        return Category::all;
    }
    return current;
}

}  // namespace SpaceIconPickerRules

}  // namespace Inkbay::MainWindow
