#include "Inkbay/Editor/Core/DocumentBlocks.h"

#include <QTextLayout>

namespace Inkbay::DocumentBlocks {

QTextBlock firstReaching(const QTextDocument &document, double y)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    int low = 0;
    int high = document.blockCount();
    while (low < high) {
        const int middle = low + (high - low) / 2;
        QTextBlock block = document.findBlockByNumber(middle);
        // Hidden blocks (the lines of a folded code block) have no rectangle: the next shown one
        // stands for them.
        while (block.isValid() && !block.isVisible())
            block = block.next();
        // The layout goes from the top: a block without lines yet is further down than anything laid out.
        const QTextLayout *lines = block.isValid() ? block.layout() : nullptr;
        if (!lines || lines->lineCount() == 0 || layout->blockBoundingRect(block).bottom() >= y)
            high = middle;
        else
            low = block.blockNumber() + 1;
    }
    QTextBlock found = document.findBlockByNumber(low);
    while (found.isValid() && !found.isVisible())
        found = found.next();
    return found;
}

}  // namespace Inkbay::DocumentBlocks
