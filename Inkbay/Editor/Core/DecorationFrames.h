#pragma once

#include "Inkbay/Editor/Core/CodeFoldIndex.h"
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"
#include "Inkbay/Library/NoteAppearance.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QUrl>

#include <optional>

class QTextDocument;
class QTextFormat;

namespace Inkbay {

class DocumentText;

// Where everything the editor draws besides the text stands, read from the laid-out document in one
// walk over the part of it that is shown: checklist boxes, bullets, quote bars, divider lines, link
// chips and the code cards with their buttons, in document coordinates. Painting and the pointer both
// read the same value, so a mouse move asks the layout nothing; it is read again only after the
// layout changed (an edit, a new width or inset) or when a part outside it is asked for.
struct DecorationFrames {
    struct ChecklistBox {
        int marker = 0;  // the box character's document position
        QRectF box;      // the box as drawn
        QRectF hit;      // what a click must meet to tick or untick it
        friend bool operator==(const ChecklistBox &, const ChecklistBox &) = default;
    };
    struct ListBullet {
        QRectF frame;
        int depth = 0;
    };
    struct QuoteBar {
        qsizetype location = 0;  // the quoted paragraph in the value, without its end
        qsizetype length = 0;
        QRectF frame;
        QRectF surface;  // the tint behind it, reaching to the text's right edge
    };
    struct ChipFragment {
        qsizetype location = 0;
        qsizetype length = 0;
        QUrl destination;
        QRectF frame;
        std::optional<QRectF> iconFrame;
        double pointSize = 15;
    };
    using CodeCard = EditorDecorationGeometry::CodeCard;
    using DividerLine = EditorDecorationGeometry::DividerLine;

    // What the frames are read from: the document as laid out in a view `viewWidth` wide whose text
    // is inset by `horizontalInset` on both sides.
    struct Page {
        const QTextDocument *document = nullptr;
        const DocumentText *text = nullptr;
        NoteAppearance appearance;
        double viewWidth = 0;
        double horizontalInset = 0;
    };

    QRectF covered;  // the part of the document read; the lists hold what meets it
    double viewWidth = 0;
    double horizontalInset = 0;
    QList<ChecklistBox> checklistBoxes;
    QList<ListBullet> bullets;
    QList<QuoteBar> quoteBars;
    QList<DividerLine> dividers;
    QList<ChipFragment> chips;
    QList<CodeCard> codeCards;  // every card of the note, whatever `covered` is
    // The blocks read, by number, with the rectangle each had then, and how many blocks the document
    // held: an edit inside one block that leaves its rectangle as it was moved nothing else.
    QHash<int, QRectF> blockRects;
    int blockCount = 0;

    // Reads everything but the code cards (which the caller adds) that meets `covered`.
    static DecorationFrames read(const Page &page, const QRectF &covered);
    // After an edit of the document ([from, from + removed) became [from, from + added)), as laid out
    // now: when the edit stayed inside one block read before, which kept its rectangle, and the
    // document its number of blocks, only that block is read again and what follows it takes the
    // positions the edit gave it, as a reading anew would find. False when the frames must be read
    // anew (they are then left as they were).
    bool updateAfterEdit(const Page &page, int from, int removed, int added);
    // Whether these frames answer for `rect` on a page of this width and inset.
    bool serves(const QRectF &rect, double width, double inset) const;

    // Only what meets `rect` (a quote bar also when its surface does).
    QList<ChecklistBox> checklistBoxesMeeting(const QRectF &rect) const;
    QList<ListBullet> bulletsMeeting(const QRectF &rect) const;
    QList<QuoteBar> quoteBarsMeeting(const QRectF &rect) const;
    QList<DividerLine> dividersMeeting(const QRectF &rect) const;
    QList<ChipFragment> chipsMeeting(const QRectF &rect) const;
    QList<CodeCard> codeCardsMeeting(const QRectF &rect) const;

    // ---- single readings, for a position or a block ----

    // The box of the checklist character at document position `index` (as drawn) and its clickable
    // rectangle.
    static std::optional<QRectF> checklistBoxAt(const Page &page, int index);
    static std::optional<QRectF> checklistHitAt(const Page &page, int index);
    // How the box of a checklist character with `format` looks: ticked or open, its side, and the cap
    // height it is centred on.
    struct ChecklistBoxLook {
        bool checked = false;
        double side = 10;
        double capHeight = 0;
    };
    static ChecklistBoxLook checklistBoxLook(const QTextFormat &format);
    // Where the box of a character with `format` is drawn when the character starts at `left` on a
    // line with `baseline`.
    static QRectF checklistBoxCell(const QTextFormat &format, double left, double baseline);
    // The card of one code block with its buttons (its line count given), or nothing while the block is
    // not laid out.
    static std::optional<CodeCard> readCodeCard(const Page &page, const CodeFoldIndex::Block &block, int lineCount, bool collapsed);
};

}  // namespace Inkbay
