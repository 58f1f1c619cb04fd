#include "Inkbay/Editor/Core/DocumentText.h"

#include "Inkbay/RichText/DocumentBridge.h"

#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

namespace Inkbay {

using RichText::AttributedString;
using RichText::AttributeKey;
using RichText::Attributes;
using RichText::Range;
namespace Bridge = RichText::DocumentBridge;

namespace {
Attributes withoutParagraph(Attributes a)
{
    a.paragraphStyle.reset();
    return a;
}
}  // namespace

DocumentText::DocumentText(QTextDocument &document) : m_document(document)
{
    m_changes = QObject::connect(&m_document, &QTextDocument::contentsChange, [this](int position, int removed, int added) {
        // New margins change no character and no format of the text.
        if (!Bridge::isReportingFrameChange(m_document))
            documentChanged(position, removed, added);
    });
}

DocumentText::~DocumentText()
{
    QObject::disconnect(m_changes);
}

const AttributedString &DocumentText::value() const
{
    catchUp();
    if (!m_snapshot) {
        m_snapshot = Bridge::attributedString(m_document);
        m_charactersRead += m_snapshot->length();
        m_pairs.reset();
        m_changed.reset();
        m_keptCopyValid = false;
    }
    return *m_snapshot;
}

const RichText::LineEndPairs &DocumentText::pairs() const
{
    // Kept while only restyling happens (which moves no paragraph end), so that a restyle of many
    // runs need not read the document between them; a change of length is caught up with first,
    // which moves them along.
    if (m_pairs && m_changed && m_changed->oldEnd != m_changed->newEnd)
        catchUp();
    if (!m_pairs)
        m_pairs = RichText::LineEndPairs(value().string());
    return *m_pairs;
}

int DocumentText::documentPosition(qsizetype textPosition) const
{
    return int(pairs().documentPosition(std::clamp<qsizetype>(textPosition, 0, length())));
}

qsizetype DocumentText::textPosition(int documentPosition) const
{
    return pairs().textPosition(std::clamp<qsizetype>(documentPosition, 0, documentLength()));
}

Range DocumentText::textRange(const QTextCursor &cursor) const
{
    const qsizetype start = textPosition(cursor.selectionStart());
    return Range{start, textPosition(cursor.selectionEnd()) - start};
}

void DocumentText::select(QTextCursor &cursor, Range range) const
{
    cursor.setPosition(documentPosition(range.location));
    cursor.setPosition(documentPosition(range.end()), QTextCursor::KeepAnchor);
}

Range DocumentText::documentRange(Range range) const
{
    const RichText::LineEndPairs &p = pairs();
    const qsizetype start = p.documentPosition(range.location);
    return Range{start, p.documentPosition(range.end()) - start};
}

void DocumentText::makeRoom(qsizetype characters, qsizetype runs)
{
    value();
    if (m_snapshot)
        m_snapshot->reserve(characters, runs);
    m_keptRoom = std::pair{characters, runs};
}

void DocumentText::updateKeptCopy(AttributedString &copy) const
{
    // Made once the copy has caught up, which may share the snapshot: the room is then its own.
    const auto room = qScopeGuard([&] {
        if (const auto r = std::exchange(m_keptRoom, std::nullopt))
            copy.reserve(r->first, r->second);
    });
    const AttributedString &now = value();
    std::optional<Changed> changed = std::exchange(m_keptChanged, std::nullopt);
    const bool valid = std::exchange(m_keptCopyValid, true);
    if (valid && !changed && copy.length() == now.length())
        return;
    if (valid && changed) {
        // Document positions, as the changes were reported, become positions of the two values.
        const RichText::LineEndPairs &copyPairs = keptCopyPairs(copy);
        const RichText::LineEndPairs &nowPairs = pairs();
        *changed = Changed{nowPairs.textPosition(changed->from), copyPairs.textPosition(changed->oldEnd), nowPairs.textPosition(changed->newEnd)};
    }
    if (valid && changed && changed->from >= 0 && changed->oldEnd >= changed->from && changed->newEnd >= changed->from
        && changed->newEnd <= now.length() && copy.length() - (changed->oldEnd - changed->from) + (changed->newEnd - changed->from) == now.length()) {
        // Whole paragraphs, as the snapshot reads them again.
        const qsizetype start = std::max<qsizetype>(changed->from - 1, 0);
        const Range around = now.paragraphRange(Range{start, changed->newEnd - start});
        const qsizetype from = std::min(around.location, changed->from);
        const qsizetype to = std::max(around.end(), changed->newEnd);
        const qsizetype oldTo = to - changed->newEnd + changed->oldEnd;
        if (oldTo <= copy.length()) {
            copy.replaceCharacters(Range{from, oldTo - from}, now.substring(Range{from, to - from}));
            m_keptPairs = pairs();
            return;
        }
    }
    // Shared until either side changes: a note that is only read never pays for a copy, and the
    // first edit gives the snapshot runs of its own once, after which both change in place.
    copy = now;
    m_keptPairs = pairs();
}

const RichText::LineEndPairs &DocumentText::keptCopyPairs(const AttributedString &copy) const
{
    // The kept copy equals the snapshot as of its last update, whose pairs were kept with it.
    if (!m_keptCopyValid || !m_keptPairs)
        m_keptPairs = RichText::LineEndPairs(copy.string());
    return *m_keptPairs;
}

void DocumentText::adoptFilledText(const AttributedString &text)
{
    RichText::LineEndPairs pairs(text.string());
    if (text.length() - pairs.count() != documentLength())
        return;
    m_snapshot = text;
    m_pairs = std::move(pairs);
    m_changed.reset();
    m_keptCopyValid = false;
    m_ownChangesReported = false;
}

void DocumentText::documentChanged(int position, int removed, int added)
{
    if (!m_snapshot)
        return;
    if (std::exchange(m_ownChangesReported, false)) {
        // Our writes are already noted: the report is read as a restyling of what the document holds
        // now (which also catches anything else that changed inside the same edit block). Were there
        // other insertions or removals, the lengths no longer agree and the snapshot is read anew.
        noteChange(position, added, added);
        return;
    }
    noteChange(position, removed, added);
}

void DocumentText::foldChange(std::optional<Changed> &changed, qsizetype position, qsizetype removed, qsizetype added)
{
    // [position, position + removed) is in the document's present coordinates, where the changed part
    // so far is [from, newEnd); beyond it the document still matches the snapshot.
    ChangedSpan::add(changed, position, removed, added);
}

void DocumentText::noteChange(qsizetype position, qsizetype removed, qsizetype added) const
{
    if (!m_snapshot)
        return;
    // A change that reaches the end counts the document's final paragraph separator, which the
    // text does not have.
    const qsizetype length = documentLength();
    if (position + added > length) {
        const qsizetype excess = position + added - length;
        added -= excess;
        removed -= excess;
    }
    // The pairs stay those of the snapshot until it catches up, which moves them with the change.
    if (position < 0 || removed < 0 || added < 0) {
        m_snapshot.reset();
        m_pairs.reset();
        m_changed.reset();
        m_keptCopyValid = false;
        return;
    }
    foldChange(m_changed, position, removed, added);
    if (m_keptCopyValid)
        foldChange(m_keptChanged, position, removed, added);
}

void DocumentText::catchUp() const
{
    if (!m_snapshot || !m_changed)
        return;
    const Changed c = *std::exchange(m_changed, std::nullopt);
    const qsizetype length = documentLength();
    // The changes count document positions; the snapshot may have CR LF ends of two characters.
    // Pairs still known were found in the snapshot and are not changed by restyling.
    if (!m_pairs)
        m_pairs = RichText::LineEndPairs(m_snapshot->string());
    const RichText::LineEndPairs &old = *m_pairs;
    const qsizetype oldLength = m_snapshot->length() - old.count();
    if (c.from < 0 || c.oldEnd < c.from || c.newEnd < c.from || c.oldEnd > oldLength
        || oldLength - (c.oldEnd - c.from) + (c.newEnd - c.from) != length) {
        m_snapshot.reset();
        m_pairs.reset();
        m_keptCopyValid = false;
        return;
    }
    const qsizetype oldFrom = old.textPosition(c.from);
    const qsizetype oldChangedTo = old.textPosition(c.oldEnd);
    // A change inside one paragraph, short of its end, that took no paragraph end away (a key) is
    // read alone: the paragraph's style and its end are as they were.
    if (c.newEnd > c.from || c.oldEnd > c.from) {
        const QTextBlock block = m_document.findBlock(int(c.from));
        const QStringView removed = QStringView(m_snapshot->string()).mid(oldFrom, oldChangedTo - oldFrom);
        if (block.isValid() && c.newEnd <= qsizetype(block.position()) + block.length() - 1 && !removed.contains(u'\n')
            && !removed.contains(u'\r') && !removed.contains(QChar::ParagraphSeparator)) {
            const AttributedString fresh = Bridge::charactersInParagraph(m_document, int(c.from), int(c.newEnd), &m_lastRead);
            if (fresh.length() == c.newEnd - c.from) {
                m_charactersRead += fresh.length();
                m_snapshot->replaceCharacters(Range{oldFrom, oldChangedTo - oldFrom}, fresh);
                m_pairs->replace(oldFrom, oldChangedTo, oldFrom + fresh.length(), m_snapshot->string());
                return;
            }
        }
    }
    // Whole paragraphs (and the one before): separators and paragraph styles belong to them.
    QTextBlock first = m_document.findBlock(int(c.from));
    if (first.previous().isValid())
        first = first.previous();
    const QTextBlock last = m_document.findBlock(int(std::min(c.newEnd, length)));
    if (!first.isValid() || !last.isValid()) {
        m_snapshot.reset();
        m_pairs.reset();
        m_keptCopyValid = false;
        return;
    }
    const qsizetype from = first.position();
    const qsizetype to = std::min<qsizetype>(qsizetype(last.position()) + last.length(), length);
    const qsizetype oldTo = to - c.newEnd + c.oldEnd;
    const AttributedString fresh = Bridge::attributedString(m_document, int(from), int(to));
    m_charactersRead += fresh.length();
    const qsizetype freshPairs = RichText::LineEndPairs(fresh.string()).count();
    if (from > c.from || to < c.newEnd || oldTo > oldLength || fresh.length() - freshPairs != to - from) {
        m_snapshot.reset();
        m_pairs.reset();
        m_keptCopyValid = false;
        return;
    }
    const qsizetype oldParagraphs = old.textPosition(from);
    const qsizetype oldTextTo = old.textPosition(oldTo);
    m_snapshot->replaceCharacters(Range{oldParagraphs, oldTextTo - oldParagraphs}, fresh);
    // Only the part read again is searched for CR LF ends: a key costs the same in a note of any length.
    m_pairs->replace(oldParagraphs, oldTextTo, oldParagraphs + fresh.length(), m_snapshot->string());
}

QString DocumentText::string() const { return value().string(); }
qsizetype DocumentText::length() const { return value().length(); }
qsizetype DocumentText::documentLength() const { return qsizetype(m_document.characterCount()) - 1; }

Range DocumentText::clipped(Range range) const
{
    const qsizetype n = length();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, n);
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, n);
    return Range{start, end - start};
}

Attributes DocumentText::attributesAt(qsizetype index, Range *effectiveRange) const
{
    return value().attributesAt(index, effectiveRange);
}

Range DocumentText::effectiveRange(AttributeKey key, qsizetype index, std::optional<Range> within) const
{
    return value().effectiveRange(key, index, within);
}

Range DocumentText::effectiveDisplayRange(const QString &key, qsizetype index) const
{
    return value().effectiveDisplayRange(key, index);
}

void DocumentText::enumerateRuns(Range range, const RunVisitor &visit) const
{
    const AttributedString snapshot = value();  // the visitor may edit the document
    snapshot.enumerateRuns(range, visit);
}

void DocumentText::enumerateAttribute(AttributeKey key, Range range, const RunVisitor &visit) const
{
    const AttributedString snapshot = value();
    snapshot.enumerateAttribute(key, range, visit);
}

AttributedString DocumentText::substring(Range range) const { return value().substring(range); }
Range DocumentText::paragraphRange(Range range) const { return value().paragraphRange(range); }

void DocumentText::beginEditing()
{
    ++m_batchDepth;
}

void DocumentText::endEditing()
{
    if (m_batchDepth > 0 && --m_batchDepth == 0 && std::exchange(m_batchOpen, false))
        m_batch.endEditBlock();
}

void DocumentText::openBatch()
{
    // The document's edit block opens with the batch's first write: one that writes nothing (a
    // restyle finding every run as it should be) is no edit, and the document tells no one of it.
    if (m_batchDepth == 0 || m_batchOpen)
        return;
    m_batch = QTextCursor(&m_document);
    m_batch.beginEditBlock();
    m_batchOpen = true;
}

// Writes one run whose attributes change from `before` to `after`: the character format over the
// run, and the block format of every paragraph the run touches when the paragraph style changes.
void DocumentText::writeRun(Range run, const Attributes &before, const Attributes &after)
{
    if (run.isEmpty() || before == after)
        return;
    // The CR of a CR LF end has no document position of its own: it goes with its line feed.
    const Range range = documentRange(run);
    if (range.isEmpty())
        return;
    openBatch();
    QTextCursor cursor(&m_document);
    if (withoutParagraph(before) != withoutParagraph(after)) {
        // Paragraph separators keep the ends they stand for.
        std::vector<std::pair<int, QTextCharFormat>> ends;
        for (QTextBlock block = m_document.findBlock(int(range.location)); block.isValid() && block.next().isValid(); block = block.next()) {
            const int separator = block.position() + block.length() - 1;
            if (separator >= range.end())
                break;
            if (separator >= range.location)
                ends.emplace_back(separator, block.next().charFormat());
        }
        const QTextCharFormat format = Bridge::charFormat(after);
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
        for (const auto &[separator, was] : ends) {
            QTextCharFormat kept = format;
            Bridge::keepParagraphEnd(kept, was);
            if (kept == format)
                continue;
            cursor.setPosition(separator);
            cursor.setPosition(separator + 1, QTextCursor::KeepAnchor);
            cursor.setCharFormat(kept);
        }
    }
    if (before.paragraphStyle != after.paragraphStyle) {
        const QTextBlockFormat format = Bridge::blockFormat(after.paragraphStyle);
        for (QTextBlock block = m_document.findBlock(int(range.location)); block.isValid() && block.position() < range.end();
             block = block.next()) {
            QTextCursor blockCursor(block);
            blockCursor.setBlockFormat(format);
        }
    }
    // Inside an edit block the document reports its changes only at its end: noted now.
    noteChange(range.location, range.length, range.length);
    m_ownChangesReported = true;
}

void DocumentText::modifyAttributes(Range range, const std::function<void(Attributes &)> &edit)
{
    range = clipped(range);
    if (range.isEmpty())
        return;
    const AttributedString snapshot = value();
    beginEditing();
    snapshot.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        Attributes changed = a;
        edit(changed);
        writeRun(r, a, changed);
    });
    endEditing();
}

void DocumentText::replaceCharacters(Range range, const AttributedString &text)
{
    range = documentRange(clipped(range));
    QTextCursor cursor(&m_document);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    beginEditing();
    openBatch();
    const qsizetype lengthBefore = documentLength();
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        Bridge::insertText(cursor, text);
    noteChange(range.location, range.length, range.length + documentLength() - lengthBefore);
    m_ownChangesReported = true;
    endEditing();
}

}  // namespace Inkbay
