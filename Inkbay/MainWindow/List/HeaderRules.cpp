#include "Inkbay/MainWindow/List/HeaderRules.h"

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
        chip.title = raw.left(1).toUpper() + raw.mid(1);
        chip.accessibleName = QStringLiteral("Show ") + raw.toLower() + QStringLiteral(" notes");
        chip.selected = filter == selected;
        chip.mediumWeight = chip.selected;
        chip.fillOpacity = chip.selected ? 0.12 : 0.045;
        chip.borderOpacity = chip.selected ? 0.14 : 0.06;
        chips.append(chip);
    }
    return chips;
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
