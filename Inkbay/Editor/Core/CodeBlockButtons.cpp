#include "Inkbay/Editor/Core/CodeBlockButtons.h"

namespace Inkbay::CodeBlockButtons {

QList<Button> buttons(const QList<EditorDecorationGeometry::CodeCard> &cards, const QRectF &visible, const QSet<QString> &collapsed)
{
    QList<Button> shown;
    for (const EditorDecorationGeometry::CodeCard &card : cards) {
        if (card.copyControl.intersects(visible))
            shown.append({Button::Kind::copy, card.id, card.copyControl, QStringLiteral("doc.on.doc"), QStringLiteral("Copy code")});
        if (card.foldControl && card.foldControl->intersects(visible)) {
            const bool folded = collapsed.contains(card.id);
            shown.append({Button::Kind::fold, card.id, *card.foldControl, folded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                          folded ? QStringLiteral("Expand code") : QStringLiteral("Collapse code")});
        }
    }
    return shown;
}

std::optional<Chip> chip(const QList<EditorDecorationGeometry::CodeCard> &cards, const std::optional<QString> &hovered)
{
    if (!hovered)
        return std::nullopt;
    for (const EditorDecorationGeometry::CodeCard &card : cards)
        if (card.id == *hovered && card.showMoreControl)
            return Chip{card.id, card.lineCount, card.showMoreControl->center()};
    return std::nullopt;
}

}  // namespace Inkbay::CodeBlockButtons
