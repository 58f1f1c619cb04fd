#pragma once

#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/MainWindow/Spaces/EmojiCatalog.h"

#include <QList>
#include <QString>
#include <optional>

namespace Inkbay::MainWindow {

// The thirteen categories of the icon picker's menu, in menu order.
enum class SpaceIconPickerCategory {
    all, work, personal, smileys, people, animals, food, activities, travel, objects, symbols, flags, icons
};

namespace SpaceIconPickerCategories {
const QList<SpaceIconPickerCategory> &all();
QString rawValue(SpaceIconPickerCategory category);
std::optional<SpaceIconPickerCategory> fromRawValue(const QString &rawValue);
QString title(SpaceIconPickerCategory category);
QString symbol(SpaceIconPickerCategory category);
// The group of the emoji data the category shows, as the data file writes it.
std::optional<QString> emojiGroup(SpaceIconPickerCategory category);
}  // namespace SpaceIconPickerCategories

// One cell of the picker's grid.
struct SpaceIconPickerItem {
    SpaceIcon icon;
    QString name;

    // "emoji:😀" or "symbol:star.fill": grids tell their cells apart by it.
    QString id() const { return SpaceIcon::kindRawValue(icon.kind) + QLatin1Char(':') + icon.value; }
    // "Use Briefcase icon", "Use grinning face emoji".
    QString accessibilityLabel() const;
    friend bool operator==(const SpaceIconPickerItem &, const SpaceIconPickerItem &) = default;
};

// A titled run of cells; the header shows the title and the number of cells.
struct SpaceIconPickerSection {
    QString title;
    QList<SpaceIconPickerItem> items;
};

// What the picker shows and finds, as functions of the query, the category and the emoji catalogue
// (the shipped one unless a test passes another).
namespace SpaceIconPickerRules {
// The curated emoji of the work table for `work`, of the personal table otherwise.
QList<SpaceIconPickerItem> curatedEntries(SpaceIconPickerCategory category);
QList<SpaceIconPickerItem> emojiEntries(const QString &group, const QList<EmojiCatalogEntry> &catalogue);
QList<SpaceIconPickerSection> categoryContent(SpaceIconPickerCategory category,
                                              const QList<EmojiCatalogEntry> &catalogue = EmojiCatalog::entries());

// A query of only white space is no search.
bool isSearching(const QString &query);
// Containment that ignores case and accents ("cafe" finds "Café").
bool looselyContains(const QString &text, const QString &part);
// Curated emoji, then curated symbols, then the catalogue; the first candidate with a given icon alone
// decides whether and under which name that icon appears.
QList<SpaceIconPickerItem> searchResults(const QString &query,
                                         const QList<EmojiCatalogEntry> &catalogue = EmojiCatalog::entries());
// The category shown when the picker appears for `selected`; `current` when the rule leaves it.
SpaceIconPickerCategory firstCategory(const std::optional<SpaceIcon> &selected,
                                      SpaceIconPickerCategory current = SpaceIconPickerCategory::all,
                                      const QList<EmojiCatalogEntry> &catalogue = EmojiCatalog::entries());
}  // namespace SpaceIconPickerRules

}  // namespace Inkbay::MainWindow
