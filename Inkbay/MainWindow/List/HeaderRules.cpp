/*
 * Decides what the header shows and how its chips look, without keeping any state: the variant,
 * the looks for a given selection, the colours made from a look, and the fixed search texts.
 * HeaderBar asks for the looks again on a change and compares them with those its chips hold.
 */
#include "Inkbay/MainWindow/List/HeaderRules.h"

#include "Inkbay/Design/AppColours.h"

namespace Inkbay::MainWindow {

HeaderVariant headerVariant(bool searching, bool showingSpaceOverview)
{
    if (searching)
        return HeaderVariant::search;
    return showingSpaceOverview ? HeaderVariant::spaceOverview : HeaderVariant::space;
}

QList<FilterChipLook> filterChips(SearchFilter selected)
{
    QList<FilterChipLook> chips;
    for (const SearchFilter filter : {SearchFilter::all, SearchFilter::tasks, SearchFilter::links, SearchFilter::images}) {
        FilterChipLook chip;
        chip.filter = filter;
        const QString raw = Enums::rawValue(filter);
        // Raises the first letter and keeps the rest: "tasks" becomes "T" + "asks".
        chip.title = raw.left(1).toUpper() + raw.mid(1);
        chip.accessibleName = QStringLiteral("Show ") + raw.toLower() + QStringLiteral(" notes");
        chip.selected = filter == selected;
        // Weight and opacities all follow from selected, so a new selection alters exactly two
        // looks, or none if it is unchanged.
        chip.mediumWeight = chip.selected;
        chip.fillOpacity = chip.selected ? 0.12 : 0.045;
        chip.borderOpacity = chip.selected ? 0.14 : 0.06;
        chip.titleOpacity = chip.selected ? 1.0 : 0.6;
        chips.append(chip);
    }
    return chips;
}

FilterChipColours filterChipColours(const FilterChipLook &look, const QColor &text, const QColor &surface)
{
    namespace Colours = AppDesign::Colours;
    const auto atOpacity = [&text](double opacity) {
        QColor c = text;
        c.setAlphaF(float(opacity));
        return c;
    };
    const QColor fill = atOpacity(look.fillOpacity);
    // The fill is mostly transparent, so the title's contrast has to be judged against the blend
    // with the surface.
    const QColor behindTitle = Colours::over(fill, surface);
    return {fill, atOpacity(look.borderOpacity), Colours::subduedText(text, look.titleOpacity, behindTitle)};
}

QString SearchFieldText::placeholder()
{
    return QStringLiteral("Find what you're looking for");
}

QString SearchFieldText::accessibleName()
{
    return QStringLiteral("Search all spaces");
}

QString SearchFieldText::closeHelp()
{
    return QStringLiteral("Close search (Esc)");
}

QString SearchFieldText::closeAccessibleName()
{
    return QStringLiteral("Close search");
}

}  // namespace Inkbay::MainWindow
