#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QList>
#include <QString>

namespace Inkbay::MainWindow {

// What the header's 38-point row shows: the search field beats the overview's header, which beats
// the space header.
enum class HeaderVariant { search, spaceOverview, space };
HeaderVariant headerVariant(bool searching, bool showingSpaceOverview);

// The look of one filter chip.
struct FilterChipLook {
    SearchFilter filter = SearchFilter::all;
    QString title;              // "All", "Tasks", …
    QString accessibleName;     // "Show tasks notes"
    bool selected = false;
    double fontSize = 143.0 / 15.0;
    bool mediumWeight = false;  // medium when selected, regular otherwise
    double fillOpacity = 0.045; // of the primary colour
    double borderOpacity = 0.06;
    double horizontalPadding = 9;
    double height = 24;
    friend bool operator==(const FilterChipLook &, const FilterChipLook &) = default;
};

// The chips in order (all, tasks, links, images).
QList<FilterChipLook> filterChips(SearchFilter selected);

namespace SearchFieldText {
inline constexpr double fontSize = 208.0 / 15.0;
QString placeholder();      // "Find what you're looking for"
QString accessibleName();   // "Search all spaces"
QString closeHelp();        // "Close search (Esc)"
QString closeAccessibleName();
}  // namespace SearchFieldText

}  // namespace Inkbay::MainWindow
