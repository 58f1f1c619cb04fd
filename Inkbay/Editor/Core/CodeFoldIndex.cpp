#include "Inkbay/Editor/Core/CodeFoldIndex.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace Inkbay {

using RichText::AttributedString;
using RichText::Range;

void CodeFoldIndex::noteEdit(qsizetype from, qsizetype removed, qsizetype added)
{
    if (m_refreshing)
        return;
    ChangedSpan::add(m_changed, from, removed, added);
}

CodeFoldIndex::Block CodeFoldIndex::block(Range range, const QString &string) const
{
    Block block;
    block.range = range;
    block.folded = NoteCodeBlockPresentation::containsDisplayFold(m_text, range);
    if (block.folded) {
        block.expanded = m_text.substring(range);
        RichText::AttributedStringText adaptor(block.expanded);
        NoteCodeBlockPresentation::expandDisplayFolds(adaptor);
        block.hash = qint64(qHash(block.expanded.string()));
    } else {
        block.hash = qint64(qHash(QStringView(string).mid(range.location, range.length)));
    }
    return block;
}

void CodeFoldIndex::name(QList<Block> &blocks, qsizetype from)
{
    qsizetype hidden = 0;  // what the folds before a block hide, less their placeholders
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        Block &block = blocks[i];
        const qsizetype expandedLength = block.folded ? block.expanded.length() : block.range.length;
        if (i >= from)
            block.id = QStringLiteral("%1:%2:%3").arg(block.range.location + hidden).arg(expandedLength).arg(block.hash);
        hidden += expandedLength - block.range.length;
    }
}

QList<CodeFoldIndex::Block> CodeFoldIndex::blocksWithin(Range within) const
{
    QList<Block> blocks;
    if (m_text.isEmpty() || within.isEmpty())
        return blocks;
    const QString string = m_text.string();
    m_text.enumerateDisplayKey(NoteCodeBlockPresentation::blockKey, within, [&](const Range &r, const QVariant &v) {
        if (v.isValid() && !v.isNull() && !r.isEmpty())
            blocks.append(block(r, string));
    });
    return blocks;
}

QList<CodeFoldIndex::Block> CodeFoldIndex::blocks() const
{
    if (m_blocks && !m_changed)
        return *m_blocks;
    QList<Block> blocks = blocksWithin(Range{0, m_text.length()});
    name(blocks);
    // Read from the text as it stands: they hold until the next change, which moves them like the
    // blocks a refresh leaves. (Not in the middle of a refresh, which sets its own at its end.)
    if (!m_changed && !m_refreshing)
        m_blocks = blocks;
    return blocks;
}

CodeFoldIndex::Work CodeFoldIndex::afterEdit(const QSet<QString> &collapsed)
{
    using Kind = Work::Kind;
    const auto changed = std::exchange(m_changed, std::nullopt);
    if (!changed)
        return {Kind::inset, std::nullopt};
    const qsizetype length = m_text.length();
    if (!m_onlyChangedText || changed->from < 0 || changed->from > length || changed->newEnd < changed->from)
        return {Kind::refreshAll, std::nullopt};
    if (length == 0) {
        m_blocks = QList<Block>();
        return {collapsed.isEmpty() ? Kind::inset : Kind::refreshAll, std::nullopt};
    }
    // Away from code a change has nothing to pad or fold: the blocks after it only move. Moving
    // changes their identifiers, which is all a refresh would do to them, and it would open those
    // that are collapsed: only then is the refresh needed.
    const Range window = foldingWindow(Range{changed->from, std::min(changed->newEnd, length) - changed->from});
    bool meetsCode = false;
    m_text.enumerateDisplayKey(NoteCodeBlockPresentation::blockKey, window, [&](const Range &, const QVariant &v) {
        meetsCode = meetsCode || (v.isValid() && !v.isNull());
    });
    const qsizetype moved = changed->newEnd - changed->oldEnd;
    bool movesCollapsed = !collapsed.isEmpty() && (!m_blocks || moved != 0);
    if (movesCollapsed && m_blocks) {
        movesCollapsed = false;
        for (const Block &block : *m_blocks)
            movesCollapsed = movesCollapsed || (block.range.end() >= changed->from && collapsed.contains(block.id));
    }
    if (meetsCode || movesCollapsed)
        return {Kind::refreshChanged, changed};
    bool anyAfter = !m_blocks;
    if (m_blocks) {
        // Only the blocks that moved are named again.
        qsizetype firstMoved = m_blocks->size();
        for (qsizetype i = 0; i < m_blocks->size(); ++i) {
            Block &block = (*m_blocks)[i];
            if (block.range.location >= changed->oldEnd) {
                block.range.location += moved;
                firstMoved = std::min(firstMoved, moved != 0 ? i : m_blocks->size());
                anyAfter = true;
            } else if (block.range.end() >= changed->from) {
                m_blocks.reset();
                anyAfter = true;
                break;
            }
        }
        if (m_blocks)
            name(*m_blocks, firstMoved);
    }
    if (!m_blocks && !collapsed.isEmpty())
        return {Kind::refreshAll, std::nullopt};
    // Every block ends before the edit (a key typed below the last one): none of them moved on the
    // page, and their controls stay where they are.
    return {anyAfter ? Kind::blocksMoved : Kind::inset, std::nullopt};
}

Range CodeFoldIndex::foldingWindow(Range changed) const
{
    const qsizetype length = m_text.length();
    qsizetype start = std::clamp<qsizetype>(changed.location - 1, 0, length);
    qsizetype end = std::clamp<qsizetype>(changed.end() + 1, start, length);
    for (;;) {
        const Range paragraphs = m_text.paragraphRange(Range{start, end - start});
        start = paragraphs.location;
        end = paragraphs.end();
        bool grown = false;
        if (start > 0 && NoteCodeBlockPresentation::isActive(m_text, start - 1)) {
            start = m_text.effectiveDisplayRange(NoteCodeBlockPresentation::blockKey, start - 1).location;
            grown = true;
        }
        if (end < length && NoteCodeBlockPresentation::isActive(m_text, end)) {
            end = m_text.effectiveDisplayRange(NoteCodeBlockPresentation::blockKey, end).end();
            grown = true;
        }
        if (!grown)
            return Range{start, end - start};
    }
}

bool CodeFoldIndex::beginRefresh()
{
    m_changed.reset();
    if (m_refreshing)
        return false;
    m_refreshing = true;
    return true;
}

void CodeFoldIndex::refreshNow(std::optional<Change> changed, QSet<QString> &collapsed)
{
    if (!beginRefresh())
        return;
    refresh(changed, collapsed);
    endRefresh();
}

void CodeFoldIndex::refresh(std::optional<Change> changed, QSet<QString> &collapsed, const std::function<void()> &padded)
{
    std::optional<QList<Block>> known = std::exchange(m_blocks, std::nullopt);
    QList<Block> blocks;
    {
        // Outside the window the text is as the last refresh left it: padded, and folded where the
        // block's identifier is collapsed.
        RichText::EditBatch batch(m_text);
        const qsizetype length = m_text.length();
        if (changed) {
            // A change reaching the end counts the document's last paragraph separator.
            const qsizetype excess = std::max<qsizetype>(changed->newEnd - length, 0);
            changed->newEnd -= excess;
            changed->oldEnd -= excess;
            if (changed->from < 0 || changed->oldEnd < changed->from || changed->newEnd < changed->from)
                changed.reset();
        }
        if (changed) {
            Range window = foldingWindow(Range{changed->from, changed->newEnd - changed->from});
            const qsizetype oldWindowEnd = window.end() - (changed->newEnd - changed->oldEnd);
            NoteCodeBlockPresentation::expandDisplayFolds(m_text, window);
            const qsizetype grown = m_text.length() - length;
            window.length += grown;
            NoteCodeBlockPresentation::refreshParagraphLayout(m_text, window);
            // Blocks before the window stay, blocks after it move; those inside are read again.
            bool fits = known.has_value();
            QList<Block> inside = blocksWithin(window);
            for (const Block &block : known ? *known : QList<Block>()) {
                if (block.range.end() < window.location) {
                    blocks.append(block);
                } else if (block.range.location > oldWindowEnd) {
                    if (!inside.isEmpty()) {
                        blocks.append(inside);
                        inside.clear();
                    }
                    Block moved = block;
                    moved.range.location += window.end() - oldWindowEnd;
                    blocks.append(moved);
                } else if (block.range.location < window.location || block.range.end() > oldWindowEnd) {
                    fits = false;  // a block reaching over the window's ends: the index is out of step
                }
            }
            blocks.append(inside);
            if (!fits)
                blocks = blocksWithin(Range{0, m_text.length()});
        } else {
            NoteCodeBlockPresentation::expandDisplayFolds(m_text);
            NoteCodeBlockPresentation::refreshParagraphLayout(m_text);
            blocks = blocksWithin(Range{0, m_text.length()});
        }
    }
    if (padded)
        padded();
    if (m_text.isEmpty()) {
        collapsed.clear();
        m_blocks = QList<Block>();
        return;
    }
    name(blocks);
    QSet<QString> found;
    for (const Block &block : blocks)
        found.insert(block.id);
    collapsed.intersect(found);
    const QString string = m_text.string();
    {
        RichText::EditBatch batch(m_text);
        // From the last block to the first, so that earlier ranges stay where they are.
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
            const bool isCollapsed = collapsed.contains(it->id);
            const qsizetype before = m_text.length();
            if (it->folded && !isCollapsed) {
                NoteCodeBlockPresentation::expandDisplayFolds(m_text, it->range);
                it->range.length += m_text.length() - before;
                NoteCodeBlockPresentation::refreshParagraphLayout(m_text, it->range);
                it->folded = false;
                it->expanded = AttributedString();
            } else if (!it->folded && isCollapsed) {
                if (const auto fold = NoteCodeBlockPresentation::collapsedReplacementRange(string, it->range)) {
                    it->expanded = m_text.substring(it->range);
                    NoteCodeBlockPresentation::foldDisplay(m_text, *fold);
                    it->range.length += m_text.length() - before;
                    it->folded = true;
                }
            }
            // What follows this block moved by what folding or opening it changed.
            if (const qsizetype moved = m_text.length() - before; moved != 0)
                for (auto later = it.base(); later != blocks.end(); ++later)
                    later->range.location += moved;
        }
    }
    m_blocks = blocks;
}

}  // namespace Inkbay
