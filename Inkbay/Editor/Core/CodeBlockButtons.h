#pragma once

#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QString>

#include <optional>

// Which buttons the code cards on screen carry and what they say: every card a copy button, a card
// long enough to fold a fold button ("Collapse code", or "Expand code" while folded), and the folded
// card under the pointer a "Show more" chip with the number of lines it holds.
namespace Inkbay::CodeBlockButtons {

struct Button {
    enum class Kind { copy, fold };
    Kind kind = Kind::copy;
    QString codeBlockID;
    QRectF frame;  // document coordinates
    QString symbol;
    QString label;
    friend bool operator==(const Button &, const Button &) = default;
};
// The buttons of `cards` that meet `visible`.
QList<Button> buttons(const QList<EditorDecorationGeometry::CodeCard> &cards, const QRectF &visible, const QSet<QString> &collapsed);

struct Chip {
    QString codeBlockID;
    int lineCount = 0;
    QPointF centre;  // document coordinates
    friend bool operator==(const Chip &, const Chip &) = default;
};
// The chip of the hovered card, when it is folded.
std::optional<Chip> chip(const QList<EditorDecorationGeometry::CodeCard> &cards, const std::optional<QString> &hovered);

}  // namespace Inkbay::CodeBlockButtons
