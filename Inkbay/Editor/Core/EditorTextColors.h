#pragma once

#include "Inkbay/Editor/Core/ContentOpacity.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <functional>
#include <optional>

class QTextBlock;

namespace Inkbay {

// Shows the named colours of the text (label, link, code, placeholder ...) with their value for the
// view's appearance, and the text at the note's content opacity. The document keeps the light values
// at full strength, so the stored form, the undo history and copied text never change with the
// appearance; only the drawing does, through additional formats of the block layouts (which, unlike
// edits, raise no change signals).
class EditorTextColors : public QObject {
    Q_OBJECT
public:
    // `attributesAt`, when given, answers with the attributes of the character at a position of the
    // document as the editor holds them, which is cheaper than reading them back from a format; it
    // answers nothing when it has no text to ask.
    using AttributesAt = std::function<std::optional<RichText::Attributes>(qsizetype position)>;
    // The text is first drawn with `drawing` (its darkness is always asked of `isDark`). `filledWith`,
    // when given, is the text the document was just filled with, before any colours were laid on it:
    // then only the blocks that need colours are visited, which at opening in light is a few among
    // thousands. It is read during construction only.
    EditorTextColors(QTextDocument *document, std::function<bool()> isDark, AttributesAt attributesAt = {},
                     const ContentOpacity::Drawing &drawing = {}, const RichText::AttributedString *filledWith = nullptr);
    // Every block again (the appearance changed).
    void refreshAll();
    // The note's content opacity and body size, and whether more contrast is asked for; every block is
    // drawn again when one changes.
    void setContentOpacity(double opacity, double noteFontSize, bool increasedContrast);
    ContentOpacity::Drawing drawing() const;
    // How many times a run's format was read back to find how it is shown.
    int formatReads() const { return m_formatReads; }

private:
    void contentsChanged(int from, int removed, int added);
    // The first colours, over a document just filled with `text`, which no block has colours from before.
    void colourFilled(const RichText::AttributedString &text);
    // The format each character format is drawn with, by its index, for the formats already met in
    // one pass over the blocks (an empty one where the document's own is drawn). Formats drawn
    // alike (every link, say) share one drawn format, made once.
    struct ShownByFormat {
        // By the document's format index: the format read, and how it is shown (a format index
        // names another format once the document is emptied, so the one read is kept to tell).
        QHash<int, std::pair<QTextCharFormat, QTextCharFormat>> byIndex;
        QList<std::pair<ContentOpacity::RunColors, QTextCharFormat>> made;
        // One block's ranges, the list kept from block to block: the layout copies what it is given.
        QList<QTextLayout::FormatRange> ranges;
        QTextCharFormat format(const ContentOpacity::RunColors &colors);
    };
    // Every block, from the first.
    void refreshEvery(const ContentOpacity::Drawing &drawing, ShownByFormat &known, bool readText, bool mayCarryColours);
    // The blocks from `block` (at `position`) to the one holding `through`, the layout told of them at once.
    void refreshBlocks(QTextBlock block, int position, int through, const ContentOpacity::Drawing &drawing, ShownByFormat &known,
                       bool readText, bool mayCarryColours);
    // Lays the colours of one block, which starts at `blockPosition`, on its layout; whether its
    // layout changed. `mayCarryColours` is false only where the block can hold no colours from before;
    // without `markDirty` the caller tells the layout of the change.
    bool refresh(const QTextBlock &block, int blockPosition, const ContentOpacity::Drawing &drawing, ShownByFormat &known, bool readText,
                 bool mayCarryColours = true, bool markDirty = true);
    QPointer<QTextDocument> m_document;
    std::function<bool()> m_isDark;
    AttributesAt m_attributesAt;
    ContentOpacity::Drawing m_drawing;
    // What the formats typed with are shown as, kept from edit to edit while the drawing stays.
    ShownByFormat m_afterEdit;
    std::optional<ContentOpacity::Drawing> m_afterEditDrawing;
    int m_formatReads = 0;
};

}  // namespace Inkbay
