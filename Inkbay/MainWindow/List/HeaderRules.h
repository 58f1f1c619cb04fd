#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QColor>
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
    double titleOpacity = 0.6;  // of the primary colour, before it is made to read on the fill
    double horizontalPadding = 9;
    double height = 24;
    friend bool operator==(const FilterChipLook &, const FilterChipLook &) = default;
};

// The chips in order (all, tasks, links, images).
QList<FilterChipLook> filterChips(SearchFilter selected);

// What a chip paints with, from the text colour and the surface the chip lies on. The title reads
// against the chip's own fill laid over that surface, at the text contrast even when subdued.
struct FilterChipColours {
    QColor fill;
    QColor border;
    QColor title;
};
FilterChipColours filterChipColours(const FilterChipLook &look, const QColor &text, const QColor &surface);

namespace SearchFieldText {
inline constexpr double fontSize = 208.0 / 15.0;
QString placeholder();      // "Find what you're looking for"
QString accessibleName();   // "Search all spaces"
QString closeHelp();        // "Close search (Esc)"
QString closeAccessibleName();
}  // namespace SearchFieldText

}  // namespace Inkbay::MainWindow
