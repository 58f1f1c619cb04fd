#pragma once

#include <QAbstractTextDocumentLayout>
#include <QRectF>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

namespace Inkbay::DocumentBlocks {

// The first shown block whose laid-out rectangle reaches down to `y` (document coordinates), or an
// invalid block when none does. Found by halving the blocks, so a note of any length costs a few dozen
// looks; the layout's own hit test walks every block below a point that falls between two paragraphs
// or beside the text. Blocks not laid out yet count as below `y`, so the search lays nothing out.
QTextBlock firstReaching(const QTextDocument &document, double y);

// Calls `visit` with every shown block from `first` on whose laid-out rectangle meets `rect`'s rows,
// top to bottom (`first` is where the search for the first such block would begin).
template <typename Visit>
void forEachMeetingFrom(const QTextDocument &document, QTextBlock first, const QRectF &rect, Visit &&visit)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        const QRectF bounds = layout->blockBoundingRect(block);
        if (bounds.top() > rect.bottom())
            break;
        if (bounds.bottom() < rect.top())
            continue;
        visit(block);
    }
}

// Calls `visit` with every shown block whose laid-out rectangle meets `rect`'s rows, top to bottom.
template <typename Visit>
void forEachMeeting(const QTextDocument &document, const QRectF &rect, Visit &&visit)
{
    forEachMeetingFrom(document, firstReaching(document, rect.top()), rect, std::forward<Visit>(visit));
}

}  // namespace Inkbay::DocumentBlocks
