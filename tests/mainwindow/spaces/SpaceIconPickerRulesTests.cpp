/*
 * Checks what an icon picker finds, which category it opens on, what each category holds and how
 * its cells are named. Candidates come from two curated tables, one of emoji and one of symbols,
 * and from an emoji catalogue passed in by the caller. The tests mostly pass a small catalogue of
 * their own, so the expected lists stay short and do not depend on the bundled data. Where an
 * emoji is both curated and in the catalogue, the curated name wins in search.
 */
#include "Inkbay/MainWindow/Spaces/SpaceIconPickerRules.h"

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace Inkbay::MainWindow;
using Category = SpaceIconPickerCategory;

namespace {

SpaceIcon emoji(const char *value) { return {SpaceIcon::Kind::emoji, QString::fromUtf8(value)}; }
SpaceIcon symbol(const char *value) { return {SpaceIcon::Kind::symbol, QString::fromUtf8(value)}; }

// Joining id and name lets one comparison show which item was found and which name it carries. The
// catalogue's lower-case briefcase, for example, must come back as Briefcase.
QStringList ids(const QList<SpaceIconPickerItem> &items)
{
    QStringList list;
    for (const auto &item : items)
        list.append(item.id() + QLatin1Char('=') + item.name);
    return list;
}

// A small catalogue: one curated emoji under its catalogue name, uncurated ones in three groups.
const QList<EmojiCatalogEntry> catalogue = {
    {QString::fromUtf8("\U0001F4BC"), "briefcase", "Objects"},
    {QString::fromUtf8("\U0001F600"), "grinning face", "Smileys & Emotion"},
    {QString::fromUtf8("\u2615"), "hot beverage", "Food & Drink"},
    {QString::fromUtf8("\U0001F1EB\U0001F1F7"), "flag: France", "Flags"},
    {QString::fromUtf8("\U0001F3BE"), "tennis", "Activities"},
    {QString::fromUtf8("\U0001F9D1\u200D\U0001F373"), "cook", "People & Body"},
    {QString::fromUtf8("\U0001F61C"), "winking face with tongue", "Smileys & Emotion"},
    {QString::fromUtf8("\U0001F3C2"), "snowboarder", "Component?"},
    {QString::fromUtf8("\u00E9"), "caf\u00E9 sign", "Symbols"},
};

}  // namespace

TEST(SpaceIconPickerRules, SearchFindsByNameOrValueInCandidateOrder)
{
    struct Case {
        const char *query;
        QStringList expected;
    };
    // Names match on a part, ignoring case and accents, so road finds Road trip and cafe finds the
    // accented entry. Values must match whole: doc.text.fill is found, doc.text is not. Spaces
    // around the query are dropped, and a blank query gives no results instead of the full list.
    const QList<Case> cases = {
        {"   \n", {}},
        {"briefcase", {"emoji:\U0001F4BC=Briefcase", "symbol:briefcase.fill=Briefcase"}},
        // The curated name decides for a curated emoji: its catalogue name alone never finds it.
        {"BRIEF", {"emoji:\U0001F4BC=Briefcase", "symbol:briefcase.fill=Briefcase"}},
        {"grinning", {"emoji:\U0001F600=grinning face"}},
        {"  Grinning  ", {"emoji:\U0001F600=grinning face"}},
        {"\U0001F600", {"emoji:\U0001F600=grinning face"}},
        {"\U0001F4BC", {"emoji:\U0001F4BC=Briefcase"}},
        {"doc.text.fill", {"symbol:doc.text.fill=Document"}},
        {"doc.text", {}},
        {"cafe", {"emoji:\u00E9=caf\u00E9 sign"}},
        {"CAF\u00C9", {"emoji:\u00E9=caf\u00E9 sign"}},
        {"face", {"emoji:\U0001F600=grinning face", "emoji:\U0001F61C=winking face with tongue"}},
        {"road", {"symbol:fuelpump.fill=Road trip"}},
        {"nothing like this", {}},
    };
    for (const Case &c : cases) {
        const QString query = QString::fromUtf8(c.query);
        // The picker's idea of searching must agree with the blank rule, or a query of spaces
        // would show an empty result list in place of the categories.
        EXPECT_EQ(SpaceIconPickerRules::isSearching(query), !query.trimmed().isEmpty()) << c.query;
        QStringList expected;
        for (const QString &e : c.expected)
            expected.append(e);
        EXPECT_EQ(ids(SpaceIconPickerRules::searchResults(query, catalogue)), expected) << c.query;
    }
    // Both curated tables take part with all their names.
    EXPECT_EQ(SpaceIconPickerRules::searchResults(QStringLiteral("Heart"), {}).size(), 2);
}

TEST(SpaceIconPickerRules, FirstCategoryFollowsTheSelectedIcon)
{
    struct Case {
        const char *what;
        std::optional<SpaceIcon> selected;
        QList<EmojiCatalogEntry> catalogue;
        Category expected;
    };
    // A symbol leads to the icons category even if its name is unknown. A curated emoji leads to
    // all, although the catalogue files the briefcase under Objects. Any other emoji follows its
    // catalogue group, and all is the fallback when the emoji is not listed or its group has no
    // category.
    const QList<Case> cases = {
        {"no icon", std::nullopt, catalogue, Category::all},
        {"a symbol", symbol("star.fill"), catalogue, Category::icons},
        {"an unknown symbol", symbol("no.such.symbol"), catalogue, Category::icons},
        {"a curated emoji", emoji("\U0001F4BC"), catalogue, Category::all},
        {"an uncurated emoji", emoji("\U0001F600"), catalogue, Category::smileys},
        {"an activity", emoji("\U0001F3BE"), catalogue, Category::activities},
        {"a flag", emoji("\U0001F1EB\U0001F1F7"), catalogue, Category::flags},
        {"a group without a category", emoji("\U0001F3C2"), catalogue, Category::all},
        {"an emoji the catalogue lacks", emoji("\U0001FAE8"), catalogue, Category::all},
        {"an empty catalogue", emoji("\U0001F600"), {}, Category::all},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpaceIconPickerRules::firstCategory(c.selected, Category::all, c.catalogue), c.expected) << c.what;
}

TEST(SpaceIconPickerRules, CategoriesHoldTheirSections)
{
    EXPECT_EQ(SpaceIconPickerCategories::all().size(), 13);
    EXPECT_EQ(SpaceIconPickerCategories::fromRawValue(QStringLiteral("activities")), Category::activities);
    // Raw values are matched with their exact case; an unknown one gives no category instead of a
    // default.
    EXPECT_EQ(SpaceIconPickerCategories::fromRawValue(QStringLiteral("Activities")), std::nullopt);

    // Title and size in one string also fix the order of the sections, and a section without items
    // still appears with 0.
    auto titlesAndCounts = [](Category category, const QList<EmojiCatalogEntry> &catalogue) {
        QStringList list;
        for (const auto &section : SpaceIconPickerRules::categoryContent(category, catalogue))
            list.append(QStringLiteral("%1 %2").arg(section.title).arg(section.items.size()));
        return list;
    };
    // The group sections add up to eight although the catalogue has nine entries: the
    // snowboarder's group matches no section, so it is left out.
    EXPECT_EQ(titlesAndCounts(Category::all, catalogue),
              (QStringList{"Work 10", "Personal 10", "Smileys & Emotion 2", "People & Body 1", "Animals & Nature 0",
                           "Food & Drink 1", "Activities 1", "Travel & Places 0", "Objects 1", "Symbols 1", "Flags 1"}));
    EXPECT_EQ(titlesAndCounts(Category::icons, catalogue), QStringList{"Icons 50"});
    EXPECT_EQ(titlesAndCounts(Category::personal, catalogue), QStringList{"Personal 10"});
    EXPECT_EQ(titlesAndCounts(Category::flags, {}), QStringList{"Flags 0"});

    // All Categories holds no symbols; a curated work emoji shows in Work and again in its group.
    int briefcases = 0;
    for (const auto &section : SpaceIconPickerRules::categoryContent(Category::all, catalogue))
        for (const auto &item : section.items) {
            EXPECT_EQ(item.icon.kind, SpaceIcon::Kind::emoji);
            // The comparison adds 1 for a match and 0 otherwise. One match comes from the Work
            // section and the other from Objects.
            briefcases += item.icon == emoji("\U0001F4BC");
        }
    EXPECT_EQ(briefcases, 2);

    // The shipped catalogue fills every group.
    for (const auto &section : SpaceIconPickerRules::categoryContent(Category::all))
        EXPECT_GT(section.items.size(), 0) << section.title.toStdString();
}

TEST(SpaceIconPickerRules, CellsAreNamedForAssistiveTechnology)
{
    // The label keeps the name's own capitals and ends with the kind, so a symbol and an emoji of
    // the same name can be told apart by ear.
    EXPECT_EQ((SpaceIconPickerItem{symbol("star.fill"), "Star"}).accessibilityLabel(), "Use Star icon");
    EXPECT_EQ((SpaceIconPickerItem{emoji("\U0001F600"), "grinning face"}).accessibilityLabel(), "Use grinning face emoji");
    // The id puts the kind before the value, which keeps symbols and emoji from sharing an id.
    EXPECT_EQ((SpaceIconPickerItem{symbol("star.fill"), "Star"}).id(), "symbol:star.fill");
}
