#pragma once

#include "Inkbay/Editor/Core/CodeFoldIndex.h"
#include "Inkbay/Editor/Core/DecorationFrames.h"
#include "Inkbay/Editor/Core/DecorationPointer.h"
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class QClipboard;
class QMouseEvent;
class QPainter;
class QTextDocument;
class QWidget;

namespace Inkbay {

class ChecklistEdit;
class CodeBlockControls;
class TextClipboard;
class DocumentText;
class EditSession;
class EditorGlassIconControl;
class PasteTextView;

// The marks the editor lays around the text of one note view: where bullets, quote bars, divider
// lines, link chips, checklist boxes and code cards are (from the document's line rectangles, in
// document coordinates), the code blocks' controls, and what a click, a hover or a layout pass does
// to them. It draws the bullets, quotes, dividers, link chips and code cards below and above the text;
// the document draws the checklist boxes itself (ChecklistBoxObject) and the photos as the images they
// are, whose frames and delete controls EditorPhotos keeps.
class EditorDecorations : public QObject {
    Q_OBJECT
public:
    using ListBullet = DecorationFrames::ListBullet;
    using QuoteBar = DecorationFrames::QuoteBar;
    using ChipFragment = DecorationFrames::ChipFragment;
    using CodeCard = EditorDecorationGeometry::CodeCard;

    // Edits through `session`; the code cards' copy button writes to `clipboard`. The session's
    // edits lay the controls again, and its requests open the folds or lay them anew.
    EditorDecorations(EditSession &session, PasteTextView &view, std::shared_ptr<TextClipboard> clipboard, QObject *parent = nullptr);
    ~EditorDecorations() override;

    // ---- geometry, in document coordinates, only what meets `rect` ----
    // The frames of these marks, read once after each change of the layout; a rectangle outside the
    // part they cover reads them again.
    const DecorationFrames &frames(const QRectF &rect);
    // How often the frames were read from the layout, and how often only the block an edit was in.
    int frameReadCount() const { return m_frameReads; }
    int frameUpdateCount() const { return m_frameUpdates; }
    // How many code cards were read from the layout.
    int cardReadCount() const { return m_cardReads; }
    // The part of the document the frames read last cover (empty before the first reading).
    QRectF framesCovered() const { return m_frames ? m_frames->covered : QRectF(); }
    QList<ListBullet> listBullets(const QRectF &rect) { return frames(rect).bulletsMeeting(rect); }
    QList<QuoteBar> quoteBars(const QRectF &rect) { return frames(rect).quoteBarsMeeting(rect); }
    QRectF quoteSurfaceFrame(const QuoteBar &bar) const { return bar.surface; }
    QList<EditorDecorationGeometry::DividerLine> dividerLines(const QRectF &rect) { return frames(rect).dividersMeeting(rect); }
    QList<ChipFragment> chipFragments(const QRectF &rect) { return frames(rect).chipsMeeting(rect); }
    QList<CodeCard> codeBlockCards(const QRectF &rect);
    QList<CodeCard> animatedCodeBlockCards(const QRectF &rect);
    // The box of the checklist character at `index` (as drawn) and its clickable rectangle.
    std::optional<QRectF> checklistBoxRect(qsizetype index) const;
    std::optional<QRectF> checklistHitRect(qsizetype index) const;

    // ---- drawing (the painter is in document coordinates) ----
    void paintBelowText(QPainter &painter, const QRectF &dirty);
    void paintAboveText(QPainter &painter, const QRectF &dirty);

    // ---- events from the view (points in document coordinates) ----
    // What a left press at `point` means, from the frames; perform() does it (false for none).
    DecorationPointer::Action pressAction(const QPointF &point);
    bool perform(const DecorationPointer::Action &action);
    // A press on a text marker ("☐ ", "☑ ") the list styling left as text ticks or unticks it.
    bool toggleTextMarker(const QPointF &point);
    void mouseMove(const QPointF &point);
    void mouseLeave();
    // After the view's layout or scroll position changed: header buttons and the expand chip follow.
    void layoutChanged();

    // ---- checklists ----
    // The picture of an item taken before it moved, gliding to its new place over 0.26 s.
    QWidget *reorderSnapshot() const;

    // ---- code blocks ----
    QSet<QString> collapsedCodeBlockIDs() const { return m_collapsed; }
    std::optional<QString> hoveredCodeBlockID() const { return m_hovered; }
    void setCodeBlockCollapsed(bool collapsed, const QString &id);
    void refreshCodeBlockFolding();
    // After an edit only the paragraphs it touched (and the code blocks reaching into them) are padded
    // and folded again; the rest of the text keeps what the last refresh gave it. Tests turn this off
    // to compare with a refresh of the whole text after every change.
    void setRefreshesOnlyChangedText(bool only) { m_folds.setRefreshesOnlyChangedText(only); }
    // Every collapsed block opens (an edit that met a fold was refused).
    void openAllFolds();
    // After a text change: the fold refresh, but only when the change met code or folds exist (a
    // note without folds whose code was not touched has nothing to lay again).
    void textDidChange();
    void normalizeCaretAfterFold();
    // How often a caret move was checked against the folds (it is only where some block is collapsed).
    int caretFoldCheckCount() const { return m_caretFoldChecks; }
    // How often the folds were laid again, over the part a change met or over the whole text.
    int foldRefreshCount() const { return m_foldRefreshes; }
    void copyCodeBlock(const QString &id);
    double codeHeaderTopInset() const { return m_codeHeaderTopInset; }
    bool isTransitionRunning() const { return m_transitionStart.has_value(); }
    QHash<QString, EditorGlassIconControl *> codeHeaderControls() const;
    QWidget *codeExpandChip() const;
    void removeCodeHeaderControls();
    // Drops the cached cards and frames (after edits, width or inset changes).
    void invalidateCards();

    bool isDark() const;

signals:
    // The vertical inset must be applied again (the code header inset changed).
    void codeHeaderInsetChanged();

private:
    NoteAppearance appearance() const;
    // Pads and folds again: the whole text, or only the part that `changed` met.
    void refreshFolding(std::optional<CodeFoldIndex::Change> changed);
    void updateCodeHeaderInset();
    // Every card of the note (shared, not copied). After an edit only the cards it met are read from
    // the layout again (and the first after it, to see how far the rest moved); after the folds, the
    // inset or the width changed, all of them.
    QList<CodeCard> allCodeBlockCards();
    using CardLineCounts = QHash<std::pair<qint64, qsizetype>, int>;
    // One block's card from the layout; its line count goes into `lineCounts`.
    std::optional<CodeCard> readCodeCard(const CodeFoldIndex::Block &block, const QString &string, CardLineCounts &lineCounts);
    void readAllCodeBlockCards();
    // Brings the cards up to date with an edit; false when they must all be read again.
    bool updateCardsAfterEdit(const ChangedSpan &edit);
    void updateCodeHeaderControls();
    void updateCodeExpandChip();
    DecorationFrames::Page page() const;
    void dropFrames();
    // Notes an edit of the document for the frames kept.
    void noteFramesEdit(int from, int removed, int added);
    void beginCodeBlockGeometryTransition();
    void transitionTick();
    QRectF visibleRect() const;
    QPointF toView(const QPointF &document) const;

    EditSession &m_session;
    PasteTextView &m_view;
    DocumentText &m_text;
    std::shared_ptr<Scheduler> m_scheduler;
    std::shared_ptr<TextClipboard> m_clipboard;

    std::optional<QList<CodeCard>> m_cards;
    // The edits since the cards were read, in the document's positions.
    std::optional<ChangedSpan> m_cardsEdit;
    double m_cardsWidth = 0;
    int m_cardReads = 0;
    // Line counts of the cards last built, by the text of their blocks (its hash and length).
    CardLineCounts m_cardLineCounts;
    std::optional<DecorationFrames> m_frames;
    // The edits since the frames were read, as one: [from, from + removed) became [from, from + added).
    struct FramesEdit {
        int from = 0;
        int removed = 0;
        int added = 0;
    };
    std::optional<FramesEdit> m_framesEdit;
    // Between an edit's report and the end of it: the layout's updates are the edit's.
    bool m_inEdit = false;
    int m_frameReads = 0;
    int m_frameUpdates = 0;
    int m_caretFoldChecks = 0;
    int m_foldRefreshes = 0;
    bool m_readingFrames = false;
    bool m_framesDroppedByEdit = false;
    QSet<QString> m_collapsed;
    std::optional<QString> m_hovered;
    double m_codeHeaderTopInset = 0;
    std::unique_ptr<CodeBlockControls> m_controls;
    QHash<QString, QRectF> m_lastOutlines;
    QHash<QString, QRectF> m_fromOutlines;
    std::optional<double> m_transitionStart;
    ScheduledCall m_tick;
    std::unique_ptr<ChecklistEdit> m_checklist;
    CodeFoldIndex m_folds;
};

}  // namespace Inkbay
