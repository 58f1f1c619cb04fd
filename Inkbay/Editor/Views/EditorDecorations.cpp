/*
 * Works out where code cards, quote bars, link chips, list bullets and dividers stand, paints them
 * below and above the text, and answers presses, hovering and folding. An edit is only noted
 * beside the cached cards and frames; the next call of allCodeBlockCards() or frames() applies the
 * note or reads afresh, and painting and pressing start from those two. Folding changes
 * m_collapsed and then lays the folds as a display-only edit of the session, which drops the
 * cards. A timed transition moves the card outlines from their old places to the new ones.
 */
#include "Inkbay/Editor/Views/EditorDecorations.h"

#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditSession.h"
#include "Inkbay/Editor/Core/EditorPorts.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Views/ChecklistBoxObject.h"
#include "Inkbay/Editor/Core/CodeBlockButtons.h"
#include "Inkbay/Editor/Views/ChecklistEdit.h"
#include "Inkbay/Editor/Views/CodeBlockControls.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace Inkbay {

namespace Geometry = EditorDecorationGeometry;
using RichText::AttributedString;
using RichText::Range;

// ---- decorations ----

EditorDecorations::EditorDecorations(EditSession &session, PasteTextView &view, std::shared_ptr<TextClipboard> clipboard, QObject *parent)
    : QObject(parent), m_session(session), m_view(view), m_text(session.text()), m_scheduler(session.scheduler()),
      m_clipboard(std::move(clipboard)), m_folds(m_text)
{
    // The session drives three things: moving the controls after a layout, opening the folds when
    // it asks for that, and refreshing folds and cards after code was edited.
    connect(&session, &EditSession::layoutChanged, this, &EditorDecorations::layoutChanged);
    connect(&session, &EditSession::foldsMustOpen, this, &EditorDecorations::openAllFolds);
    connect(&session, &EditSession::codeEdited, this, &EditorDecorations::textDidChange);
    // Dropped when the edit is reported, before anyone hears that the text changed: a rebuild made by
    // those who hear it then holds.
    // The frames are kept with the edit noted: the next reading reads again only the block a key
    // changed when nothing else moved.
    connect(view.document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        // The cards are kept with the edit noted: the next reading reads again only the cards the
        // edit met and the first one after it; the rest move with it.
        if (m_cards)
            ChangedSpan::add(m_cardsEdit, from, removed, added);
        // Unlike the folds, the frames note changes of margins too, since those move what the
        // frames hold.
        noteFramesEdit(from, removed, added);
        m_framesDroppedByEdit = true;
        m_inEdit = true;
        // New margins move the cards, but change no code the folds are laid over.
        if (!RichText::DocumentBridge::isReportingFrameChange(*m_view.document()))
            m_folds.noteEdit(from, removed, added);
    });
    // The document reports contentsChange, lets its layout follow, and then reports
    // contentsChanged. m_inEdit is therefore set for just the layout updates that the edit itself
    // causes, and the handler below ignores them.
    connect(view.document(), &QTextDocument::contentsChanged, this, [this] { m_inEdit = false; });
    // Any other new layout (an inset, a font, a width) moves what the frames hold; reading them lays
    // out blocks not laid out yet, which moves nothing already read. The layout an edit makes is
    // weighed when the frames are next read.
    connect(view.document()->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] {
        if (!m_readingFrames && !m_inEdit)
            dropFrames();
    });
    m_checklist = std::make_unique<ChecklistEdit>(session, view);
    CodeBlockControls::Host controls;
    controls.copy = [this](const QString &id) { copyCodeBlock(id); };
    controls.toggleFold = [this](const QString &id) { setCodeBlockCollapsed(!m_collapsed.contains(id), id); };
    controls.expand = [this](const QString &id) { setCodeBlockCollapsed(false, id); };
    controls.toView = [this](const QPointF &point) { return toView(point); };
    m_controls = std::make_unique<CodeBlockControls>(*view.viewport(), m_scheduler, std::move(controls));
    // The callback is handed away and could be called once the view is gone; the guarded pointer
    // then makes it answer false instead of reading a dead view.
    QPointer<PasteTextView> guarded(&view);
    ChecklistBoxObject::install(*view.document(), [guarded] { return guarded && GlassPainter::isDark(guarded->palette()); });
}

EditorDecorations::~EditorDecorations()
{
    // The scheduler is shared and can outlive this object, while a pending tick holds a bare
    // pointer to it.
    m_tick.cancel();
}

NoteAppearance EditorDecorations::appearance() const
{
    return m_session.appearance();
}

bool EditorDecorations::isDark() const { return GlassPainter::isDark(m_view.palette()); }

QRectF EditorDecorations::visibleRect() const
{
    return QRectF(m_view.documentPoint(QPointF(0, 0)), QSizeF(m_view.viewport()->size()));
}

QPointF EditorDecorations::toView(const QPointF &document) const { return m_view.viewportPoint(document); }

DecorationFrames::Page EditorDecorations::page() const
{
    return {m_view.document(), &m_text, appearance(), double(m_view.viewport()->width()), m_view.horizontalInset()};
}

// Gives frames that cover at least the given rectangle: kept ones brought up to date after an edit
// if that works, otherwise newly read ones. The reference holds only until the frames are next
// dropped or read, so it should not be kept across calls that may do either.
const DecorationFrames &EditorDecorations::frames(const QRectF &rect)
{
    const double width = m_view.viewport()->width();
    // The cards first: finding them may change the top inset, which lays the text out again.
    const QList<CodeCard> cards = allCodeBlockCards();
    if (m_frames && m_framesEdit) {
        // The note is taken out before it is used, so each edit is applied once.
        const FramesEdit edit = *std::exchange(m_framesEdit, std::nullopt);
        // Reading can make the layout report updates. Without this flag the handler set in the
        // constructor would drop the very frames being worked on.
        m_readingFrames = true;
        const bool updated = m_frames->updateAfterEdit(page(), edit.from, edit.removed, edit.added);
        m_readingFrames = false;
        if (updated) {
            ++m_frameUpdates;
            m_framesDroppedByEdit = false;
        } else {
            // The update did not succeed, so the frames go and the block below reads them again.
            m_frames.reset();
        }
    }
    // Kept frames are also replaced when they do not cover the rectangle, or when the width or
    // side inset no longer fits them.
    if (!m_frames || !m_frames->serves(rect, width, m_view.horizontalInset())) {
        // What is shown and half a screen either side, so that scrolling a little reads nothing. While
        // the user types, each key drops the frames again before anyone scrolls: only what is shown is
        // read then, which halves what a key costs to paint.
        const QRectF visible = visibleRect();
        // In a view 800 high scrolled to y = 1000, a usual read covers 600 to 2200, and the first
        // read after an edit covers 1000 to 1800. Taking the flag clears it, so the read after
        // that has its margin again.
        const double margin = std::exchange(m_framesDroppedByEdit, false) ? 0 : visible.height() / 2;
        const QRectF covered = rect.united(visible.adjusted(0, -margin, 0, margin));
        m_readingFrames = true;
        m_frames = DecorationFrames::read(page(), covered);
        m_readingFrames = false;
        ++m_frameReads;
    }
    // Set on every call, because kept frames may still hold the cards of an earlier reading.
    m_frames->codeCards = cards;
    return *m_frames;
}

// Gives the cards of the whole note in document order, from the cache where possible. A pending
// edit is worked into the cached cards; a changed width, a new top inset or a failed update makes
// all of them be read again.
QList<EditorDecorations::CodeCard> EditorDecorations::allCodeBlockCards()
{
    const double width = m_view.viewport()->width();
    // A new width wraps the code differently, so no card keeps its size. Differences up to half a
    // pixel are ignored.
    if (m_cards && std::abs(width - m_cardsWidth) > 0.5)
        m_cards.reset();
    if (m_cards && m_cardsEdit) {
        const ChangedSpan edit = *std::exchange(m_cardsEdit, std::nullopt);
        // A new top inset moves every card: they are all read again then.
        updateCodeHeaderInset();
        // The inset call above may itself have dropped the cards, so they are checked again before
        // being used.
        if (m_cards && !updateCardsAfterEdit(edit))
            m_cards.reset();
    }
    if (!m_cards)
        readAllCodeBlockCards();
    return *m_cards;
}

std::optional<EditorDecorations::CodeCard> EditorDecorations::readCodeCard(const CodeFoldIndex::Block &block, const QString &string,
                                                                           CardLineCounts &lineCounts)
{
    // A block's line count follows from its text: blocks an edit did not change keep theirs.
    const std::pair<qint64, qsizetype> content{block.hash, block.folded ? block.expanded.length() : block.range.length};
    // The key is the hash and length of the block's text, with a folded block counted by its
    // hidden full text, so folding does not change the number. -1 marks a count that has to be
    // made. Known counts come from the last pass and are written to the caller's new table, so
    // those of vanished blocks drop out when the caller stores it.
    int lineCount = m_folds.refreshesOnlyChangedText() ? m_cardLineCounts.value(content, -1) : -1;
    if (lineCount < 0) {
        const QString blockText = block.folded ? block.expanded.string() : string.mid(block.range.location, block.range.length);
        lineCount = int(NoteCodeBlockPresentation::lineRanges(blockText, Range{0, blockText.size()}).size());
    }
    ++m_cardReads;
    const auto card = DecorationFrames::readCodeCard(page(), block, lineCount, m_collapsed.contains(block.id));
    if (card)
        lineCounts.insert(content, lineCount);
    return card;
}

void EditorDecorations::readAllCodeBlockCards()
{
    // This has to come before any card is read: a new top inset moves the text, and cards read
    // earlier would stand in the wrong place.
    updateCodeHeaderInset();
    QList<CodeCard> cards;
    const QString string = m_text.string();
    CardLineCounts lineCounts;
    for (const CodeFoldIndex::Block &block : m_folds.blocks())
        if (const auto card = readCodeCard(block, string, lineCounts))
            cards.append(*card);
    m_cards = cards;
    m_cardsEdit.reset();
    m_cardsWidth = m_view.viewport()->width();
    m_cardLineCounts = std::move(lineCounts);
}

bool EditorDecorations::updateCardsAfterEdit(const ChangedSpan &edit)
{
    // The cards of the blocks wholly before the edit stay as they were, those of the blocks it met are
    // read again, and those after it moved with the text: by as much as the first of them moved on the
    // page (the layout moves the blocks after an edit without laying them out again).
    const QList<CodeCard> &old = *m_cards;
    const QList<CodeFoldIndex::Block> blocks = m_folds.blocks();
    // Blocks are counted from both ends towards the edit. With five blocks and an edit inside the
    // third, before and after are both 2: the first two stay, the third is read again, the fourth
    // is read to learn the shift, and the fifth moves by it. A block that ends exactly where the
    // edit starts counts as met.
    qsizetype before = 0;
    while (before < blocks.size() && m_text.documentPosition(blocks[before].range.end()) < edit.from)
        ++before;
    qsizetype after = 0;
    // Stopping at the blocks already counted in front keeps a block from being counted on both
    // sides.
    while (after < blocks.size() - before && m_text.documentPosition(blocks[blocks.size() - 1 - after].range.location) >= edit.newEnd)
        ++after;
    // More untouched blocks than old cards means the two lists no longer match, and the caller
    // reads everything again.
    if (before + after > old.size())
        return false;
    // A card is the same block's when it has the same place (before the edit) or the same text (after).
    bool unchanged = before == old.size() && before == blocks.size();
    for (qsizetype i = 0; i < before; ++i) {
        if (old[i].location != blocks[i].range.location || old[i].length != blocks[i].range.length)
            return false;
        unchanged = unchanged && old[i].id == blocks[i].id;
    }
    // An edit below every card (a key at the end of the note) leaves them all as they are.
    if (unchanged)
        return true;
    // Keeps an identifier from its first colon on, or whole if it has none: "3:ab" and "4:ab" both
    // compare as ":ab". A block after the edit is thus still matched when only the part in front
    // of the colon has changed.
    const auto text = [](const QString &id) { return QStringView(id).sliced(std::max<qsizetype>(0, id.indexOf(u':'))); };
    const qsizetype firstOldAfter = old.size() - after;
    const qsizetype firstAfter = blocks.size() - after;
    for (qsizetype i = 0; i < after; ++i)
        if (old[firstOldAfter + i].length != blocks[firstAfter + i].range.length || text(old[firstOldAfter + i].id) != text(blocks[firstAfter + i].id))
            return false;

    const QString string = m_text.string();
    CardLineCounts lineCounts;
    QList<CodeCard> cards;
    // Carries an old card over to its block of now. The identifier and location are renewed, the
    // controls are placed again from the moved outline, and the line count goes into the new
    // table, which would otherwise lose it.
    const auto keep = [&](CodeCard card, const CodeFoldIndex::Block &block, double shift) {
        card.id = block.id;
        card.location = block.range.location;
        card.outline.translate(0, shift);
        Geometry::placeCodeControls(card, m_collapsed.contains(block.id));
        lineCounts.insert({block.hash, block.folded ? block.expanded.length() : block.range.length}, card.lineCount);
        cards.append(card);
    };
    for (qsizetype i = 0; i < before; ++i)
        keep(old[i], blocks[i], 0);
    for (qsizetype i = before; i < firstAfter; ++i)
        if (const auto card = readCodeCard(blocks[i], string, lineCounts))
            cards.append(*card);
    if (after > 0) {
        // The first card after the edit is read to measure the move: if its top went from 400 to
        // 417, the cards below it move by 17. If it cannot be read there is no shift to apply, and
        // the update is given up.
        const auto first = readCodeCard(blocks[firstAfter], string, lineCounts);
        if (!first)
            return false;
        const double shift = first->outline.top() - old[firstOldAfter].outline.top();
        cards.append(*first);
        for (qsizetype i = 1; i < after; ++i)
            keep(old[firstOldAfter + i], blocks[firstAfter + i], shift);
    }
    // The old list is a reference to m_cards, so the new cards may be stored only once nothing
    // more is read from it.
    m_cards = cards;
    m_cardLineCounts = std::move(lineCounts);
    return true;
}

QList<EditorDecorations::CodeCard> EditorDecorations::codeBlockCards(const QRectF &rect)
{
    const QList<CodeCard> cards = allCodeBlockCards();
    QList<CodeCard> meeting;
    for (const CodeCard &card : cards)
        if (card.outline.intersects(rect))
            meeting.append(card);
    return meeting;
}

// Gives the cards as they should be drawn at this moment. Their final outlines are noted in
// m_lastOutlines first; while a transition runs, the returned copies then get outlines between the
// old and the final ones. The cached cards are not changed.
QList<EditorDecorations::CodeCard> EditorDecorations::animatedCodeBlockCards(const QRectF &rect)
{
    QList<CodeCard> cards = codeBlockCards(rect);
    m_lastOutlines.clear();
    for (const CodeCard &card : cards)
        m_lastOutlines.insert(card.id, card.outline);
    if (!m_transitionStart)
        return cards;
    const double seconds = m_scheduler->uptime() - *m_transitionStart;
    for (CodeCard &card : cards) {
        const auto from = m_fromOutlines.constFind(card.id);
        // A card with no outline from before the transition is shown at its final place at once.
        if (from == m_fromOutlines.constEnd())
            continue;
        card.outline = Geometry::transitionOutline(*from, card.outline, seconds);
        // The controls follow the moving outline. Whether the card has its "Show more" control
        // stands for the collapsed state here.
        Geometry::placeCodeControls(card, card.showMoreControl.has_value());
    }
    return cards;
}

std::optional<QRectF> EditorDecorations::checklistBoxRect(qsizetype index) const { return DecorationFrames::checklistBoxAt(page(), int(index)); }

std::optional<QRectF> EditorDecorations::checklistHitRect(qsizetype index) const { return DecorationFrames::checklistHitAt(page(), int(index)); }

// ---- drawing ----

void EditorDecorations::paintBelowText(QPainter &painter, const QRectF &dirty)
{
    // frames() goes first since it may lay text out or change the top inset; the cards fetched
    // below then come from the same state.
    const DecorationFrames &drawn = frames(dirty);
    const bool dark = isDark();
    const bool contrast = AccessibilityPreferences::shared().increasedContrast();
    painter.setPen(Qt::NoPen);
    // Colours are resolved only for what meets the dirty area: a key in plain text draws none of them.
    const QList<QuoteBar> bars = drawn.quoteBarsMeeting(dirty.adjusted(-5, -10, 5, 10));
    if (!bars.isEmpty())
        painter.setBrush(NoteQuotePresentation::colors(dark, contrast).surface.toQColor());
    for (const QuoteBar &bar : bars)
        painter.drawRoundedRect(bar.surface, 6, 6);
    const QList<ChipFragment> chips = drawn.chipsMeeting(dirty);
    if (!chips.isEmpty())
        painter.setBrush(EditorColors::drawn(EditorColors::link(), dark, contrast ? 0.2 : 0.1));
    for (const ChipFragment &fragment : chips)
        painter.drawRoundedRect(fragment.frame, 3, 3);
    const auto cards = animatedCodeBlockCards(dirty);
    if (!cards.isEmpty())
        painter.setBrush(EditorColors::drawn(EditorColors::codeSurface(), dark));
    for (const CodeCard &card : cards)
        painter.drawRoundedRect(card.outline, 16, 16);
}

void EditorDecorations::paintAboveText(QPainter &painter, const QRectF &dirty)
{
    const DecorationFrames &drawn = frames(dirty);
    const bool dark = isDark();
    const NoteAppearance a = appearance();
    const bool contrast = AccessibilityPreferences::shared().increasedContrast();
    painter.setBrush(Qt::NoBrush);
    // The same moving outlines as in paintBelowText(), so that border and surface stay together
    // during a transition.
    const auto cards = animatedCodeBlockCards(dirty);
    if (!cards.isEmpty())
        painter.setPen(QPen(EditorColors::drawn(EditorColors::codeBorder(), dark), 1.25));
    for (const CodeCard &card : cards)
        painter.drawRoundedRect(card.outline, 16, 16);

    // Quote rules are filled only; without this they would be drawn with the cards' border pen.
    painter.setPen(Qt::NoPen);
    const QList<QuoteBar> bars = drawn.quoteBarsMeeting(dirty);
    if (!bars.isEmpty())
        painter.setBrush(NoteQuotePresentation::colors(dark, contrast).rule.toQColor());
    for (const QuoteBar &bar : bars)
        painter.drawRoundedRect(bar.frame, 1.5, 1.5);

    const QList<ListBullet> bullets = drawn.bulletsMeeting(dirty);
    const QColor bulletColor = bullets.isEmpty() ? QColor() : EditorColors::drawn(EditorColors::label(), dark, std::clamp(a.contentOpacity, 0.0, 1.0));
    for (const ListBullet &bullet : bullets) {
        switch (Geometry::bulletShape(bullet.depth)) {
        case Geometry::BulletShape::disc:
            painter.setPen(Qt::NoPen);
            painter.setBrush(bulletColor);
            painter.drawEllipse(bullet.frame);
            break;
        case Geometry::BulletShape::ring: {
            const double width = Geometry::ringLineWidth(double(a.fontSize));
            painter.setPen(QPen(bulletColor, width));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(bullet.frame.adjusted(width / 2, width / 2, -width / 2, -width / 2));
            break;
        }
        case Geometry::BulletShape::square:
            painter.setPen(Qt::NoPen);
            painter.fillRect(bullet.frame, bulletColor);
            break;
        }
    }

    const auto dividers = drawn.dividersMeeting(dirty);
    if (!dividers.isEmpty())
        painter.setPen(QPen(EditorColors::drawn(EditorColors::label(), dark, 0.45 / 0.84706), 1.5, Qt::SolidLine, Qt::RoundCap));
    for (const auto &line : dividers)
        painter.drawLine(line.from, line.to);

    const QList<ChipFragment> chips = drawn.chipsMeeting(dirty);
    if (chips.isEmpty())
        return;
    const QColor link = EditorColors::drawn(EditorColors::link(), dark);
    // The opacity set here would otherwise stay on the caller's painter.
    painter.save();
    painter.setOpacity(std::clamp(a.contentOpacity, 0.0, 1.0));
    for (const ChipFragment &fragment : chips) {
        // Fragments without an icon frame have had their surface painted below the text and need
        // nothing here.
        if (!fragment.iconFrame)
            continue;
        // The icon is asked for in whole pixels and never smaller than 1: a frame 11.6 wide gives
        // 12. The device's pixel ratio is passed along to keep it sharp on dense screens.
        const int side = std::max(1, int(std::lround(fragment.iconFrame->width())));
        const QPixmap icon = SymbolCatalog::pixmap(QStringLiteral("link"), side, link, painter.device()->devicePixelRatioF());
        painter.drawPixmap(fragment.iconFrame->topLeft(), icon);
    }
    painter.restore();
}

// ---- events ----

DecorationPointer::Action EditorDecorations::pressAction(const QPointF &point) { return DecorationPointer::press(frames(visibleRect()), point); }

// Tells whether the press was used. For a checklist box that is the checklist's own answer; the
// code actions count as used even if the block is not found or the view is retiring.
bool EditorDecorations::perform(const DecorationPointer::Action &action)
{
    using Kind = DecorationPointer::Action::Kind;
    switch (action.kind) {
    case Kind::none:
        return false;
    case Kind::toggleChecklist:
        return m_checklist->toggleBox(action.marker);
    case Kind::copyCode:
        copyCodeBlock(action.codeBlockID);
        return true;
    case Kind::toggleFold:
        setCodeBlockCollapsed(!m_collapsed.contains(action.codeBlockID), action.codeBlockID);
        return true;
    case Kind::expandCode:
        setCodeBlockCollapsed(false, action.codeBlockID);
        return true;
    }
    return false;
}

bool EditorDecorations::toggleTextMarker(const QPointF &point) { return m_checklist->toggleTextMarker(point); }

void EditorDecorations::mouseMove(const QPointF &point)
{
    // The chip is a widget placed in viewport coordinates, while the point and the frames are in
    // document coordinates, so its rectangle is converted before the comparison.
    std::optional<QRectF> chip;
    if (const auto shown = m_controls->shownChipGeometry())
        chip = QRectF(m_view.documentPoint(shown->topLeft()), QSizeF(shown->size()));
    const DecorationPointer::Hover hover = DecorationPointer::hover(frames(visibleRect()), point, chip);
    switch (hover.cursor) {
    case DecorationPointer::Cursor::text: m_view.viewport()->setCursor(Qt::IBeamCursor); break;
    case DecorationPointer::Cursor::arrow: m_view.viewport()->setCursor(Qt::ArrowCursor); break;
    case DecorationPointer::Cursor::pointingHand: m_view.viewport()->setCursor(Qt::PointingHandCursor); break;
    }
    // The chip is touched only when the hovered block changes, so moving the mouse within one
    // block does not set it up again.
    if (hover.codeBlockID != m_hovered) {
        m_hovered = hover.codeBlockID;
        updateCodeExpandChip();
    }
}

void EditorDecorations::mouseLeave()
{
    if (!m_hovered)
        return;
    m_hovered.reset();
    updateCodeExpandChip();
}

void EditorDecorations::layoutChanged()
{
    updateCodeHeaderControls();
    updateCodeExpandChip();
}

// ---- checklists ----

QWidget *EditorDecorations::reorderSnapshot() const { return m_checklist->reorderSnapshot(); }

// ---- code blocks ----

void EditorDecorations::updateCodeHeaderInset()
{
    // Only the first character is looked at: a note that begins with code needs room above the
    // text for that card's header.
    const bool startsWithCode = !m_text.isEmpty() && TextWalk::hasDisplayKey(m_text.attributesAt(0), NoteCodeBlockPresentation::blockKey);
    const double wanted = startsWithCode ? Geometry::codeHeaderTopInset : 0;
    // This is called often, and usually nothing has changed. Both values come from the same two
    // constants, so comparing them exactly is enough.
    if (wanted == m_codeHeaderTopInset)
        return;
    // The view's present inset already includes the header room given last time, so the old and
    // the new room are both passed in.
    const double inset = Geometry::topInsetWithCodeHeader(m_view.verticalInset(), m_codeHeaderTopInset, wanted);
    // Stored before the insets change, so that a call coming back here during the new layout finds
    // nothing to do.
    m_codeHeaderTopInset = wanted;
    m_cards.reset();
    m_view.setTextInsets(m_view.horizontalInset(), inset);
    emit codeHeaderInsetChanged();
}

QHash<QString, EditorGlassIconControl *> EditorDecorations::codeHeaderControls() const { return m_controls->buttons(); }

QWidget *EditorDecorations::codeExpandChip() const { return m_controls->chip(); }

void EditorDecorations::removeCodeHeaderControls() { m_controls->removeAll(); }

void EditorDecorations::invalidateCards()
{
    m_cards.reset();
    dropFrames();
}

void EditorDecorations::dropFrames()
{
    // The noted edit describes a change to these frames and means nothing without them.
    m_frames.reset();
    m_framesEdit.reset();
}

void EditorDecorations::noteFramesEdit(int from, int removed, int added)
{
    // With no frames kept there is nothing to bring up to date; the next reading takes in the edit
    // by itself.
    if (!m_frames)
        return;
    if (!m_framesEdit) {
        m_framesEdit = FramesEdit{from, removed, added};
        return;
    }
    // Several edits before the next reading (a key and the styling that follows it): one edit that
    // spans them all, in the positions before the first and after the last.
    const FramesEdit first = *m_framesEdit;
    // The two edits count in different texts. The end of the first is carried forward past the
    // second, and the end of the second is carried back to before the first; an end that falls
    // inside the other edit moves to that edit's end.
    const int firstNewEnd = first.from + first.added;
    const int mappedNewEnd = firstNewEnd <= from ? firstNewEnd : firstNewEnd >= from + removed ? firstNewEnd + added - removed : from + added;
    const int secondOldEnd = from + removed;
    const int mappedOldEnd = secondOldEnd <= first.from ? secondOldEnd
                             : secondOldEnd >= firstNewEnd ? secondOldEnd - first.added + first.removed
                                                           : first.from + first.removed;
    const int start = std::min(first.from, from);
    const int oldEnd = std::max(first.from + first.removed, mappedOldEnd);
    const int newEnd = std::max(mappedNewEnd, from + added);
    // For example, 5 characters put in at 10, then 6 removed and 1 added at 12. The removal took 3
    // of the new characters and 3 old ones, so the old end is 13, the new end is 13, and the
    // result is from 10, 3 removed, 3 added.
    m_framesEdit = FramesEdit{start, oldEnd - start, newEnd - start};
}

void EditorDecorations::updateCodeHeaderControls()
{
    // A view that is leaving the screen loses its buttons and its running transition; the cleared
    // start also makes transitionTick() stop.
    if (m_view.isRetiringFromNavigation()) {
        removeCodeHeaderControls();
        m_tick.cancel();
        m_transitionStart.reset();
        return;
    }
    const QRectF visible = visibleRect();
    m_controls->showButtons(CodeBlockButtons::buttons(animatedCodeBlockCards(visible), visible, m_collapsed), isDark());
}

void EditorDecorations::updateCodeExpandChip()
{
    // With no block hovered the cards are not read at all, and the empty list leaves the chip
    // without a block to belong to.
    const QList<CodeCard> cards = m_hovered ? allCodeBlockCards() : QList<CodeCard>();
    m_controls->showChip(CodeBlockButtons::chip(cards, m_hovered), isDark());
}

void EditorDecorations::beginCodeBlockGeometryTransition()
{
    // With reduced motion, or when no card has been shown yet, the cards go straight to their
    // final places.
    if (AccessibilityPreferences::shared().reduceMotion() || m_lastOutlines.isEmpty())
        return;
    m_fromOutlines.clear();
    for (const CodeCard &card : animatedCodeBlockCards(QRectF(QPointF(0, 0), m_view.document()->size()).adjusted(0, -100, 0, 100)))
        m_fromOutlines.insert(card.id, card.outline);
    m_transitionStart = m_scheduler->uptime();
    // A tick that is already waiting serves the new transition too; a second one would start a
    // parallel chain of ticks.
    if (!m_tick.isPending())
        m_tick = m_scheduler->after(16, [this] { transitionTick(); });
}

void EditorDecorations::transitionTick()
{
    // This only asks for a repaint. The one asked for by the last tick is drawn after the
    // transition has been cleared below, and so shows the final outlines.
    m_view.viewport()->update();
    layoutChanged();
    if (!m_transitionStart || m_scheduler->uptime() - *m_transitionStart >= Geometry::codeTransitionSeconds) {
        m_fromOutlines.clear();
        m_transitionStart.reset();
        // The call above may have placed the buttons by outlines still on their way; this one puts
        // them at the final ones.
        layoutChanged();
        return;
    }
    m_tick = m_scheduler->after(16, [this] { transitionTick(); });
}

void EditorDecorations::setCodeBlockCollapsed(bool collapsed, const QString &id)
{
    if (m_view.isRetiringFromNavigation())
        return;
    // The old outlines have to be taken before the collapsed set changes and the text is folded
    // anew; afterwards they can no longer be read.
    beginCodeBlockGeometryTransition();
    if (collapsed)
        m_collapsed.insert(id);
    else
        m_collapsed.remove(id);
    refreshCodeBlockFolding();
}

void EditorDecorations::openAllFolds()
{
    // Folds can be in the text while no block is marked as collapsed, so the text is searched too,
    // but only when the set is empty.
    if (m_collapsed.isEmpty() && !NoteCodeBlockPresentation::containsDisplayFold(m_text, Range{0, m_text.length()}))
        return;
    m_collapsed.clear();
    refreshCodeBlockFolding();
}

void EditorDecorations::copyCodeBlock(const QString &id)
{
    if (m_view.isRetiringFromNavigation())
        return;
    const QList<CodeCard> cards = allCodeBlockCards();
    for (const CodeCard &card : cards) {
        if (card.id != id)
            continue;
        // The folds are opened in a copy, so the clipboard gets the hidden lines while the block
        // stays collapsed on the page. An identifier that matches no card copies nothing and shows
        // no confirmation.
        AttributedString copy = m_text.substring(Range{card.location, card.length});
        RichText::AttributedStringText adaptor(copy);
        NoteCodeBlockPresentation::expandDisplayFolds(adaptor);
        m_clipboard->setText(copy.string());
        m_controls->confirmCopy(id);
        return;
    }
}

void EditorDecorations::textDidChange()
{
    using Kind = CodeFoldIndex::Work::Kind;
    // The fold index decides how much an edit calls for: only a look at the top inset, a refresh
    // of all or of the changed blocks, or just moving the controls along with the text.
    const CodeFoldIndex::Work work = m_folds.afterEdit(m_collapsed);
    switch (work.kind) {
    case Kind::inset:
        updateCodeHeaderInset();
        return;
    case Kind::refreshAll:
    case Kind::refreshChanged:
        refreshFolding(work.change);
        return;
    case Kind::blocksMoved:
        updateCodeHeaderInset();
        // The cards after the change moved with the text: their buttons follow.
        layoutChanged();
        return;
    }
}

void EditorDecorations::refreshCodeBlockFolding()
{
    refreshFolding(std::nullopt);
}

void EditorDecorations::refreshFolding(std::optional<CodeFoldIndex::Change> changed)
{
    // When the index declines to begin, nothing is done. Once it has begun, endRefresh() must be
    // reached, so an early return added in between would have to call it as well.
    if (!m_folds.beginRefresh())
        return;
    ++m_foldRefreshes;
    // Laid inside another edit, the controls follow when that one ends.
    const bool joined = m_session.isEditing();
    m_session.edit(EditSession::EditKind::displayOnly, QString(), [&] {
        m_folds.refresh(changed, m_collapsed, [this] {
            // The cards are dropped before the inset is worked out, so none from the old folding
            // is used, and again after the refresh for any read in the meantime.
            m_cards.reset();
            updateCodeHeaderInset();
        });
        m_cards.reset();
        return true;
    });
    // The caret can be judged only now, when the new folds are in the text.
    normalizeCaretAfterFold();
    m_folds.endRefresh();
    m_view.viewport()->update();
    if (joined)
        layoutChanged();
}

void EditorDecorations::normalizeCaretAfterFold()
{
    // Folds are laid only for the blocks the user collapsed, and every refresh opens the others: in a
    // note with none collapsed the caret cannot be in a fold, and a caret move reads nothing of the text.
    if (m_collapsed.isEmpty())
        return;
    ++m_caretFoldChecks;
    QTextCursor cursor = m_view.textCursor();
    // A selection is left as it is, even if one of its ends lies in a fold.
    if (cursor.hasSelection())
        return;
    const qsizetype caret = cursor.position();
    if (const auto placeholder = NoteCodeBlockPresentation::foldedPlaceholderRange(m_text, caret); placeholder) {
        // The cursor is a copy of the view's, so the move counts only once it is set back. A caret
        // within the placeholder goes to its end, where typing does not split it.
        cursor.setPosition(int(placeholder->end()));
        m_view.setTextCursor(cursor);
    }
    const qsizetype length = m_text.length();
    // At the end of the note, right behind a placeholder, Qt would give typed text the format of
    // the character before the caret, the placeholder's. Body attributes are set so that new text
    // starts as ordinary text.
    if (cursor.position() == length && length > 0 && NoteCodeBlockPresentation::foldedPlaceholderRange(m_text, length - 1)) {
        const RichText::Attributes body = RichTextSizing::typingAttributes(appearance());
        m_view.setCurrentCharFormat(RichText::DocumentBridge::charFormat(body));
    }
}

}  // namespace Inkbay
