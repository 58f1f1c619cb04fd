#include "Inkbay/Editor/Views/EditorDecorations.h"

#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Editor/Core/ChecklistMove.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Views/ChecklistBoxObject.h"
#include "Inkbay/Editor/Views/ChecklistEdit.h"
#include "Inkbay/Editor/Views/CodeExpandChip.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>
#include <set>

namespace Inkbay {

namespace Geometry = EditorDecorationGeometry;
using RichText::AttributedString;
using RichText::Range;

namespace {

int property(const QString &key) { return RichText::DocumentBridge::displayKeyProperty(key); }

bool hasKey(const QTextCharFormat &format, const QString &key)
{
    const QVariant value = format.property(property(key));
    return value.isValid() && !value.isNull();
}

QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return block.charFormat();
}

// One laid-out line of the document and the origin its rectangles are relative to.
struct Place {
    QTextBlock block;
    QTextLine line;
    QPointF origin;
    bool isValid() const { return line.isValid(); }
    double baseline() const { return origin.y() + line.y() + line.ascent(); }
    QRectF rect() const { return line.rect().translated(origin); }
    double x(int position) const { return origin.x() + line.cursorToX(position - block.position()); }
};

Place placeOf(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return {};
    document.documentLayout()->blockBoundingRect(block);  // lays the block out when it is not yet
    QTextLayout *layout = block.layout();
    if (!layout)
        return {};
    const QTextLine line = layout->lineForTextPosition(std::min(position - block.position(), std::max(block.length() - 1, 0)));
    if (!line.isValid())
        return {};
    return Place{block, line, layout->position()};
}

// Calls `visit` with every block whose laid-out rectangle may meet `rect`.
template <typename Visit>
void forBlocksMeeting(const QTextDocument &document, const QRectF &rect, Visit &&visit)
{
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const int start = layout->hitTest(rect.topLeft(), Qt::FuzzyHit);
    QTextBlock block = document.findBlock(std::max(start, 0));
    if (block.previous().isValid())
        block = block.previous();
    for (; block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block);
        if (bounds.top() > rect.bottom())
            break;
        if (bounds.bottom() < rect.top())
            continue;
        visit(block);
    }
}

QColor qColor(const RichText::Color &color, bool dark, double alpha = 1)
{
    QColor c = EditorColors::resolved(color, dark).toQColor();
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

constexpr int copyKey = 0;
constexpr int foldKey = 1;

}  // namespace

// ---- decorations ----

EditorDecorations::EditorDecorations(PasteTextView &view, DocumentText &text, std::shared_ptr<Scheduler> scheduler, Host host,
                                     QObject *parent)
    : QObject(parent), m_view(view), m_text(text), m_scheduler(std::move(scheduler)), m_host(std::move(host)), m_folds(text)
{
    writeClipboard = [](const QString &string) { QGuiApplication::clipboard()->setText(string); };
    // Dropped when the edit is reported, before anyone hears that the text changed: a rebuild made by
    // those who hear it then holds.
    connect(view.document(), &QTextDocument::contentsChange, this, [this](int from, int removed, int added) {
        m_cards.reset();
        m_folds.noteEdit(from, removed, added);
    });
    ChecklistEdit::Host checklist;
    checklist.appearance = m_host.appearance;
    checklist.undoableEdit = m_host.undoableEdit;
    checklist.movesCompletedItems = m_host.movesCompletedChecklistItemsToBottom;
    checklist.boxHitRect = [this](qsizetype index) { return checklistHitRect(index); };
    m_checklist = std::make_unique<ChecklistEdit>(view, text, m_scheduler, std::move(checklist));
    QPointer<PasteTextView> guarded(&view);
    ChecklistBoxObject::install(*view.document(), [guarded] { return guarded && GlassPainter::isDark(guarded->palette()); });
}

EditorDecorations::~EditorDecorations()
{
    m_tick.cancel();
}

bool EditorDecorations::isDark() const { return GlassPainter::isDark(m_view.palette()); }

QRectF EditorDecorations::visibleRect() const
{
    return QRectF(m_view.documentPoint(QPointF(0, 0)), QSizeF(m_view.viewport()->size()));
}

QPointF EditorDecorations::toView(const QPointF &document) const { return m_view.viewportPoint(document); }

QList<EditorDecorations::ListBullet> EditorDecorations::listBullets(const QRectF &rect) const
{
    QList<ListBullet> bullets;
    const QTextDocument &document = *m_view.document();
    if (m_text.isEmpty())
        return bullets;
    const NoteAppearance a = appearance();
    const EditorTypography::ListMetrics metrics(a);
    const double cap = EditorTypography::capHeight(EditorTypography::bodyFont(a));
    forBlocksMeeting(document, rect, [&](const QTextBlock &block) {
        const QString line = block.text();
        const QString whitespace = NoteBlockPatterns::indentation(line);
        if (whitespace.size() >= line.size() || line.at(whitespace.size()) != QChar(NoteBlockPatterns::bulletGlyph))
            return;
        const int marker = block.position() + int(whitespace.size());
        const QTextCharFormat format = formatAt(document, marker);
        if (!hasKey(format, NoteListPresentation::visualMarkerKey))
            return;
        const Place place = placeOf(document, marker);
        if (!place.isValid())
            return;
        const double advance = QFontMetricsF(format.font()).horizontalAdvance(QChar(NoteBlockPatterns::bulletGlyph));
        const QRectF frame = Geometry::bulletFrame(place.x(marker), advance, place.baseline(), cap, metrics.bulletSide);
        if (!frame.intersects(rect))
            return;
        bullets.append(ListBullet{frame, metrics.depth(whitespace)});
    });
    return bullets;
}

QList<EditorDecorations::QuoteBar> EditorDecorations::quoteBars(const QRectF &rect) const
{
    QList<QuoteBar> bars;
    const QTextDocument &document = *m_view.document();
    if (m_text.isEmpty())
        return bars;
    const RichText::Font body = EditorTypography::bodyFont(appearance());
    forBlocksMeeting(document, rect.adjusted(0, -12, 0, 12), [&](const QTextBlock &block) {
        if (block.length() <= 1)
            return;
        const QTextCharFormat first = formatAt(document, block.position());
        if (hasKey(first, NoteCodeBlockPresentation::blockKey) || !hasKey(first, NoteQuotePresentation::blockKey))
            return;
        QTextLayout *layout = block.layout();
        if (!layout || layout->lineCount() == 0)
            return;
        const QPointF origin = layout->position();
        auto ink = [&](const QTextLine &line) {
            QRectF bounds;
            for (const QGlyphRun &run : line.glyphRuns())
                bounds = bounds.united(run.boundingRect());
            const double baseline = line.y() + line.ascent();
            const QFont font = formatAt(document, block.position() + line.textStart()).font();
            const QFontMetricsF metrics(font.family().isEmpty() ? RichText::DocumentBridge::qFont(body) : font);
            std::optional<QRectF> glyphs;
            if (!bounds.isEmpty())
                glyphs = bounds.translated(0, -baseline);
            return Geometry::inkBox(origin.y() + baseline, glyphs, metrics.capHeight(), metrics.descent());
        };
        const QTextLine firstLine = layout->lineAt(0);
        const QTextLine lastLine = layout->lineAt(layout->lineCount() - 1);
        const QRectF lines = firstLine.rect().united(lastLine.rect()).translated(origin);
        if (!lines.intersects(rect.adjusted(0, -12, 0, 12)))
            return;
        const Geometry::InkBox top = ink(firstLine);
        const Geometry::InkBox bottom = layout->lineCount() == 1 ? top : ink(lastLine);
        // The value's positions: a CR LF end before the block is one separator in the document.
        const qsizetype location = m_text.textPosition(block.position());
        const qsizetype end = m_text.textPosition(block.position() + block.length() - 1);
        const double indent = NoteQuotePresentation::originalFirstLineIndent(m_text, location);
        const QuoteBar bar{location, end - location, Geometry::quoteBar(origin.x(), indent, top, bottom)};
        // A repaint of a few characters to the right of the bar still meets the quote's surface.
        if (bar.frame.intersects(rect) || quoteSurfaceFrame(bar).intersects(rect))
            bars.append(bar);
    });
    return bars;
}

QRectF EditorDecorations::quoteSurfaceFrame(const QuoteBar &bar) const
{
    return Geometry::quoteSurface(bar.frame, m_view.viewport()->width() - m_view.horizontalInset());
}

QList<Geometry::DividerLine> EditorDecorations::dividerLines(const QRectF &rect) const
{
    QList<Geometry::DividerLine> lines;
    const QTextDocument &document = *m_view.document();
    forBlocksMeeting(document, rect, [&](const QTextBlock &block) {
        if (block.length() <= 1 || !NoteDividerPresentation::isDivider(block.text()))
            return;
        if (hasKey(formatAt(document, block.position()), NoteCodeBlockPresentation::blockKey))
            return;
        const Place place = placeOf(document, block.position());
        if (!place.isValid())
            return;
        const Geometry::DividerLine line = Geometry::dividerLine(place.rect().center().y(), m_view.horizontalInset(),
                                                                 m_view.viewport()->width() - m_view.horizontalInset());
        if (line.bounds.intersects(rect))
            lines.append(line);
    });
    return lines;
}

QList<EditorDecorations::ChipFragment> EditorDecorations::chipFragments(const QRectF &rect) const
{
    QList<ChipFragment> fragments;
    const QTextDocument &document = *m_view.document();
    if (m_text.isEmpty())
        return fragments;
    forBlocksMeeting(document, rect, [&](const QTextBlock &block) {
        // Link runs of the block: consecutive fragments with the same destination.
        struct Run {
            int start;
            int end;
            QString href;
        };
        QList<Run> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!format.isAnchor() || format.anchorHref().isEmpty())
                continue;
            const int start = fragment.position() - block.position();
            if (!runs.isEmpty() && runs.last().href == format.anchorHref() && runs.last().end == start)
                runs.last().end = start + fragment.length();
            else
                runs.append(Run{start, start + fragment.length(), format.anchorHref()});
        }
        const QString string = block.text();
        for (const Run &run : runs) {
            const auto label = NoteLinkPresentation::label(run.href);
            if (!label)
                continue;
            const QString chip = NoteLinkPresentation::chipText(*label);
            for (int at = int(string.indexOf(chip, run.start)); at >= 0 && at + chip.size() <= run.end;
                 at = int(string.indexOf(chip, at + chip.size()))) {
                const int end = at + int(chip.size());
                const QFont font = formatAt(document, block.position() + at).font();
                const QFontMetricsF metrics(font);
                QTextLayout *layout = block.layout();
                for (int i = 0; layout && i < layout->lineCount(); ++i) {
                    const QTextLine line = layout->lineAt(i);
                    const int from = std::max(at, line.textStart());
                    const int to = std::min(end, line.textStart() + line.textLength());
                    if (to <= from)
                        continue;
                    const double x0 = line.cursorToX(from);
                    const double x1 = line.cursorToX(to);
                    const QPointF origin = layout->position();
                    const QRectF glyphs(origin.x() + std::min(x0, x1), origin.y() + line.y(), std::abs(x1 - x0), line.height());
                    const QRectF frame = Geometry::chipSurface(glyphs, origin.y() + line.y() + line.ascent(), metrics.capHeight(), metrics.descent());
                    if (!frame.intersects(rect))
                        continue;
                    ChipFragment fragment{block.position() + at, chip.size(), QUrl(run.href), frame, std::nullopt, font.pointSizeF()};
                    if (from == at)
                        fragment.iconFrame = Geometry::chipIcon(frame, font.pointSizeF());
                    fragments.append(fragment);
                }
            }
        }
    });
    return fragments;
}

QList<EditorDecorations::CodeCard> EditorDecorations::codeBlockCards(const QRectF &rect)
{
    const QTextDocument &document = *m_view.document();
    const double width = m_view.viewport()->width();
    if (m_cards && std::abs(width - m_cardsWidth) > 0.5)
        m_cards.reset();
    if (!m_cards) {
        updateCodeHeaderInset();
        QList<CodeCard> cards;
        const qsizetype length = m_text.length();
        const QString string = m_text.string();
        // A block's line count follows from its text: blocks an edit did not change keep theirs.
        QHash<std::pair<qint64, qsizetype>, int> lineCounts;
        for (const CodeFoldIndex::Block &block : m_folds.blocks()) {
            const Range r = block.range;
            const Place first = placeOf(document, int(r.location));
            const Place last = placeOf(document, int(r.end() - 1));
            if (!first.isValid() || !last.isValid())
                continue;
            QRectF text = first.rect().united(last.rect());
            text.setLeft(first.origin.x() + first.line.naturalTextRect().left());
            const QChar lastCharacter = string.at(r.end() - 1);
            if (r.end() == length && (lastCharacter == u'\n' || lastCharacter == QChar::ParagraphSeparator)) {
                const QTextBlock extra = document.findBlock(int(length));
                if (extra.isValid() && extra.layout() && extra.layout()->lineCount() > 0 && extra.position() == length)
                    text = text.united(extra.layout()->lineAt(0).rect().translated(extra.layout()->position()));
            }
            CodeCard card;
            card.location = r.location;
            card.length = r.length;
            card.id = block.id;
            const std::pair<qint64, qsizetype> content{block.hash, block.folded ? block.expanded.length() : r.length};
            card.lineCount = m_folds.refreshesOnlyChangedText() ? m_cardLineCounts.value(content, -1) : -1;
            if (card.lineCount < 0) {
                const QString blockText = block.folded ? block.expanded.string() : string.mid(r.location, r.length);
                card.lineCount = int(NoteCodeBlockPresentation::lineRanges(blockText, Range{0, blockText.size()}).size());
            }
            lineCounts.insert(content, card.lineCount);
            card.outline = Geometry::codeCardOutline(text, first.origin.x() + first.line.naturalTextRect().left(),
                                                     m_view.horizontalInset(), width - m_view.horizontalInset());
            Geometry::placeCodeControls(card, m_collapsed.contains(card.id));
            cards.append(card);
        }
        m_cards = cards;
        m_cardsWidth = width;
        m_cardLineCounts = std::move(lineCounts);
    }
    QList<CodeCard> meeting;
    for (const CodeCard &card : *m_cards)
        if (card.outline.intersects(rect))
            meeting.append(card);
    return meeting;
}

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
        if (from == m_fromOutlines.constEnd())
            continue;
        card.outline = Geometry::transitionOutline(*from, card.outline, seconds);
        Geometry::placeCodeControls(card, card.showMoreControl.has_value());
    }
    return cards;
}

std::optional<QRectF> EditorDecorations::checklistBoxRect(qsizetype index) const
{
    // `index` is a document position, the rules read the text's.
    const QTextDocument &document = *m_view.document();
    if (index < 0 || index >= document.characterCount() - 1 || !NoteListPresentation::checklistAttachment(m_text, m_text.textPosition(int(index))))
        return std::nullopt;
    const Place place = placeOf(document, int(index));
    if (!place.isValid())
        return std::nullopt;
    return ChecklistBoxObject::boxCell(formatAt(document, int(index)), place.x(int(index)), place.baseline());
}

std::optional<QRectF> EditorDecorations::checklistHitRect(qsizetype index) const
{
    const auto box = checklistBoxRect(index);
    if (!box)
        return std::nullopt;
    const QTextDocument &document = *m_view.document();
    const QTextBlock block = document.findBlock(int(index));
    // Where the item text starts: the paragraph's head indent.
    const double textStart = block.layout()->position().x() + block.blockFormat().leftMargin() + block.blockFormat().indent() * document.indentWidth();
    return Geometry::checklistHitRect(*box, textStart);
}

// ---- drawing ----

void EditorDecorations::paintBelowText(QPainter &painter, const QRectF &dirty)
{
    const bool dark = isDark();
    const bool contrast = AccessibilityPreferences::shared().increasedContrast();
    const auto quoteColors = NoteQuotePresentation::colors(dark, contrast);
    painter.setPen(Qt::NoPen);
    painter.setBrush(quoteColors.surface.toQColor());
    for (const QuoteBar &bar : quoteBars(dirty.adjusted(-5, -10, 5, 10)))
        painter.drawRoundedRect(quoteSurfaceFrame(bar), 6, 6);
    painter.setBrush(qColor(EditorColors::link(), dark, contrast ? 0.2 : 0.1));
    // The text drawn between the two passes changes nothing: the chips serve the icons above it too.
    m_paintedChips = {dirty, chipFragments(dirty)};
    for (const ChipFragment &fragment : m_paintedChips->second)
        painter.drawRoundedRect(fragment.frame, 3, 3);
    painter.setBrush(qColor(EditorColors::codeSurface(), dark));
    for (const CodeCard &card : animatedCodeBlockCards(dirty))
        painter.drawRoundedRect(card.outline, 16, 16);
}

void EditorDecorations::paintAboveText(QPainter &painter, const QRectF &dirty)
{
    const bool dark = isDark();
    const NoteAppearance a = appearance();
    const bool contrast = AccessibilityPreferences::shared().increasedContrast();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(qColor(EditorColors::codeBorder(), dark), 1.25));
    for (const CodeCard &card : animatedCodeBlockCards(dirty))
        painter.drawRoundedRect(card.outline, 16, 16);

    painter.setPen(Qt::NoPen);
    painter.setBrush(NoteQuotePresentation::colors(dark, contrast).rule.toQColor());
    for (const QuoteBar &bar : quoteBars(dirty))
        painter.drawRoundedRect(bar.frame, 1.5, 1.5);

    const QColor bulletColor = qColor(EditorColors::label(), dark, std::clamp(a.contentOpacity, 0.0, 1.0));
    for (const ListBullet &bullet : listBullets(dirty)) {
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

    painter.setPen(QPen(qColor(EditorColors::label(), dark, 0.45 / 0.84706), 1.5, Qt::SolidLine, Qt::RoundCap));
    for (const auto &line : dividerLines(dirty))
        painter.drawLine(line.from, line.to);

    const QColor link = qColor(EditorColors::link(), dark);
    const auto painted = std::exchange(m_paintedChips, std::nullopt);
    const QList<ChipFragment> chips = painted && painted->first == dirty ? painted->second : chipFragments(dirty);
    painter.save();
    painter.setOpacity(std::clamp(a.contentOpacity, 0.0, 1.0));
    for (const ChipFragment &fragment : chips) {
        if (!fragment.iconFrame)
            continue;
        const int side = std::max(1, int(std::lround(fragment.iconFrame->width())));
        const QPixmap icon = SymbolCatalog::pixmap(QStringLiteral("link"), side, link, painter.device()->devicePixelRatioF());
        painter.drawPixmap(fragment.iconFrame->topLeft(), icon);
    }
    painter.restore();
}

// ---- events ----

bool EditorDecorations::mousePressOnCodeControl(const QPointF &point)
{
    for (const CodeCard &card : codeBlockCards(visibleRect())) {
        const bool onCopy = card.copyControl.contains(point);
        if (onCopy || (card.foldControl && card.foldControl->contains(point)) || (card.showMoreControl && card.showMoreControl->contains(point))) {
            if (onCopy)
                copyCodeBlock(card.id);
            else
                setCodeBlockCollapsed(!m_collapsed.contains(card.id), card.id);
            return true;
        }
    }
    return false;
}

void EditorDecorations::mouseMove(const QPointF &point)
{
    std::optional<QString> hovered;
    Qt::CursorShape shape = Qt::IBeamCursor;
    for (const CodeCard &card : codeBlockCards(visibleRect())) {
        if (!card.outline.contains(point))
            continue;
        hovered = card.id;
        if (card.copyControl.contains(point) || (card.foldControl && card.foldControl->contains(point)))
            shape = Qt::ArrowCursor;
        break;
    }
    if (m_chip && m_chip->isVisible() && m_chip->geometry().contains(toView(point).toPoint()))
        shape = Qt::ArrowCursor;
    if (shape == Qt::IBeamCursor) {
        for (const ChipFragment &fragment : chipFragments(visibleRect()))
            if (fragment.frame.contains(point))
                shape = Qt::PointingHandCursor;
    }
    m_view.viewport()->setCursor(shape);
    if (hovered != m_hovered) {
        m_hovered = hovered;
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

bool EditorDecorations::toggleMarker(const QPointF &point) { return m_checklist->toggle(point); }

QWidget *EditorDecorations::reorderSnapshot() const { return m_checklist->reorderSnapshot(); }

// ---- code blocks ----

void EditorDecorations::updateCodeHeaderInset()
{
    const bool startsWithCode = !m_text.isEmpty() && TextWalk::hasDisplayKey(m_text.attributesAt(0), NoteCodeBlockPresentation::blockKey);
    const double wanted = startsWithCode ? Geometry::codeHeaderTopInset : 0;
    if (wanted == m_codeHeaderTopInset)
        return;
    const double inset = Geometry::topInsetWithCodeHeader(m_view.verticalInset(), m_codeHeaderTopInset, wanted);
    m_codeHeaderTopInset = wanted;
    m_cards.reset();
    m_view.setTextInsets(m_view.horizontalInset(), inset);
    emit codeHeaderInsetChanged();
}

QHash<QString, EditorGlassIconControl *> EditorDecorations::codeHeaderControls() const
{
    QHash<QString, EditorGlassIconControl *> controls;
    for (const auto &[key, control] : m_controls)
        if (control)
            controls.insert((key.first == copyKey ? QStringLiteral("copy:") : QStringLiteral("fold:")) + key.second, control);
    return controls;
}

void EditorDecorations::removeCodeHeaderControls()
{
    for (auto &[key, control] : m_controls)
        delete control.data();
    m_controls.clear();
    delete m_chip.data();
    m_chipID.clear();
}

void EditorDecorations::updateCodeHeaderControls()
{
    if (m_view.isRetiringFromNavigation()) {
        removeCodeHeaderControls();
        m_tick.cancel();
        m_transitionStart.reset();
        return;
    }
    const QRectF visible = visibleRect();
    const bool dark = isDark();
    std::set<std::pair<int, QString>> shown;
    auto place = [&](int kind, const QString &id, const QRectF &frame, const QString &symbol, const QString &label) {
        const auto key = std::make_pair(kind, id);
        shown.insert(key);
        QPointer<EditorGlassIconControl> &control = m_controls[key];
        if (!control) {
            control = new EditorGlassIconControl(m_scheduler, m_view.viewport());
            control->setCursor(Qt::ArrowCursor);
            control->show();
        }
        control->configure(symbol, label, dark);
        QPointer<EditorDecorations> self(this);
        if (kind == copyKey)
            control->onPress = [self, id] {
                if (self)
                    self->copyCodeBlock(id);
            };
        else
            control->onPress = [self, id] {
                if (self)
                    self->setCodeBlockCollapsed(!self->m_collapsed.contains(id), id);
            };
        const QRect target = QRectF(toView(frame.topLeft()), frame.size()).toRect();
        if (control->geometry() != target)
            control->setGeometry(target);
    };
    for (const CodeCard &card : animatedCodeBlockCards(visible)) {
        if (card.copyControl.intersects(visible))
            place(copyKey, card.id, card.copyControl, QStringLiteral("doc.on.doc"), QStringLiteral("Copy code"));
        if (card.foldControl && card.foldControl->intersects(visible)) {
            const bool collapsed = m_collapsed.contains(card.id);
            place(foldKey, card.id, *card.foldControl, collapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                  collapsed ? QStringLiteral("Expand code") : QStringLiteral("Collapse code"));
        }
    }
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        if (!shown.count(it->first) || !it->second) {
            delete it->second.data();
            it = m_controls.erase(it);
        } else {
            ++it;
        }
    }
}

void EditorDecorations::updateCodeExpandChip()
{
    std::optional<CodeCard> card;
    if (m_hovered)
        for (const CodeCard &c : codeBlockCards(QRectF(QPointF(0, 0), m_view.document()->size()).adjusted(0, -100, 0, 100)))
            if (c.id == *m_hovered)
                card = c;
    if (!card || !card->showMoreControl) {
        if (m_chip)
            m_chip->hide();
        return;
    }
    const bool dark = isDark();
    auto *chip = static_cast<CodeExpandChip *>(m_chip.data());
    if (!chip || m_chipID != card->id) {
        delete m_chip.data();
        chip = new CodeExpandChip(card->lineCount, dark, m_view.viewport());
        const QString id = card->id;
        QPointer<EditorDecorations> self(this);
        connect(chip, &QPushButton::clicked, this, [self, id] {
            if (!self || self->m_view.isRetiringFromNavigation())
                return;
            self->beginCodeBlockGeometryTransition();
            self->m_collapsed.remove(id);
            self->refreshCodeBlockFolding();
        });
        m_chip = chip;
        m_chipID = card->id;
    } else if (chip->dark() != dark || chip->lineCount() != card->lineCount) {
        chip->configure(card->lineCount, dark);
    }
    const QPointF centre = toView(card->showMoreControl->center());
    chip->move(int(std::lround(centre.x() - chip->width() / 2.0)), int(std::lround(centre.y() - chip->height() / 2.0)));
    chip->show();
    chip->raise();
}

void EditorDecorations::beginCodeBlockGeometryTransition()
{
    if (AccessibilityPreferences::shared().reduceMotion() || m_lastOutlines.isEmpty())
        return;
    m_fromOutlines.clear();
    for (const CodeCard &card : animatedCodeBlockCards(QRectF(QPointF(0, 0), m_view.document()->size()).adjusted(0, -100, 0, 100)))
        m_fromOutlines.insert(card.id, card.outline);
    m_transitionStart = m_scheduler->uptime();
    if (!m_tick.isPending())
        m_tick = m_scheduler->after(16, [this] { transitionTick(); });
}

void EditorDecorations::transitionTick()
{
    m_view.viewport()->update();
    layoutChanged();
    if (!m_transitionStart || m_scheduler->uptime() - *m_transitionStart >= Geometry::codeTransitionSeconds) {
        m_fromOutlines.clear();
        m_transitionStart.reset();
        layoutChanged();
        return;
    }
    m_tick = m_scheduler->after(16, [this] { transitionTick(); });
}

void EditorDecorations::setCodeBlockCollapsed(bool collapsed, const QString &id)
{
    if (m_view.isRetiringFromNavigation())
        return;
    beginCodeBlockGeometryTransition();
    if (collapsed)
        m_collapsed.insert(id);
    else
        m_collapsed.remove(id);
    refreshCodeBlockFolding();
}

void EditorDecorations::openAllFolds()
{
    if (m_collapsed.isEmpty() && !NoteCodeBlockPresentation::containsDisplayFold(m_text, Range{0, m_text.length()}))
        return;
    m_collapsed.clear();
    refreshCodeBlockFolding();
}

void EditorDecorations::copyCodeBlock(const QString &id)
{
    if (m_view.isRetiringFromNavigation())
        return;
    for (const CodeCard &card : codeBlockCards(QRectF(QPointF(0, 0), m_view.document()->size()).adjusted(0, -100, 0, 100))) {
        if (card.id != id)
            continue;
        AttributedString copy = m_text.substring(Range{card.location, card.length});
        RichText::AttributedStringText adaptor(copy);
        NoteCodeBlockPresentation::expandDisplayFolds(adaptor);
        writeClipboard(copy.string());
        const auto control = m_controls.find({copyKey, id});
        if (control != m_controls.end() && control->second)
            control->second->showConfirmation();
        return;
    }
}

void EditorDecorations::textDidChange()
{
    using Kind = CodeFoldIndex::Work::Kind;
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
    if (!m_folds.beginRefresh())
        return;
    m_host.displayEdit([&] {
        m_folds.refresh(changed, m_collapsed, [this] {
            m_cards.reset();
            updateCodeHeaderInset();
        });
        m_cards.reset();
    });
    normalizeCaretAfterFold();
    m_folds.endRefresh();
    m_view.viewport()->update();
    layoutChanged();
}

void EditorDecorations::normalizeCaretAfterFold()
{
    QTextCursor cursor = m_view.textCursor();
    if (cursor.hasSelection())
        return;
    const qsizetype caret = cursor.position();
    if (const auto placeholder = NoteCodeBlockPresentation::foldedPlaceholderRange(m_text, caret); placeholder) {
        cursor.setPosition(int(placeholder->end()));
        m_view.setTextCursor(cursor);
    }
    const qsizetype length = m_text.length();
    if (cursor.position() == length && length > 0 && NoteCodeBlockPresentation::foldedPlaceholderRange(m_text, length - 1)) {
        const RichText::Attributes body = RichTextSizing::typingAttributes(appearance());
        m_view.setCurrentCharFormat(RichText::DocumentBridge::charFormat(body));
    }
}

}  // namespace Inkbay
