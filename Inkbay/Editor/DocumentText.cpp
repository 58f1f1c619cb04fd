/*
 * Lets rich text code read and edit a QTextDocument as if it were one attributed string. Reads are
 * answered from a snapshot of the whole document, which is built when first needed and dropped
 * when the contents change. Writes go through text cursors inside edit blocks, and the attribute
 * setters all pass through modifyAttributes, which hands changed runs to writeRun. The document is
 * held by reference and must outlive this object.
 */
#include "Inkbay/Editor/DocumentText.h"

#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextBlock>
#include <QTextDocument>

namespace Inkbay {

using RichText::AttributedString;
using RichText::AttributeKey;
using RichText::Attributes;
using RichText::Range;
namespace Bridge = RichText::DocumentBridge;

namespace {
void clearKey(AttributeKey key, Attributes &a)
{
    switch (key) {
    case AttributeKey::Font: a.font.reset(); break;
    case AttributeKey::ForegroundColor: a.foregroundColor.reset(); break;
    case AttributeKey::BackgroundColor: a.backgroundColor.reset(); break;
    case AttributeKey::Kern: a.kern.reset(); break;
    // Removing a line takes its colour along, while the separate colour key leaves the line in
    // place. Strikethrough works the same way.
    case AttributeKey::Underline: a.underlineStyle = RichText::LineStyle::None; a.underlineColor.reset(); break;
    case AttributeKey::UnderlineColor: a.underlineColor.reset(); break;
    case AttributeKey::Strikethrough: a.strikethroughStyle = RichText::LineStyle::None; a.strikethroughColor.reset(); break;
    case AttributeKey::StrikethroughColor: a.strikethroughColor.reset(); break;
    case AttributeKey::StrokeWidth: a.strokeWidth.reset(); break;
    case AttributeKey::StrokeColor: a.strokeColor.reset(); break;
    case AttributeKey::BaselineOffset: a.baselineOffset.reset(); break;
    case AttributeKey::Link: a.link.reset(); break;
    case AttributeKey::ParagraphStyle: a.paragraphStyle.reset(); break;
    case AttributeKey::Attachment: a.attachment.reset(); break;
    // This drops the whole set of display keys; removeDisplayAttribute takes out a single one.
    case AttributeKey::Display: a.display.clear(); break;
    }
}

Attributes withoutParagraph(Attributes a)
{
    a.paragraphStyle.reset();
    return a;
}
}  // namespace

DocumentText::DocumentText(QTextDocument &document) : m_document(document)
{
    // The lambda captures this object and the connection has no receiver to end it, so the
    // destructor has to disconnect, or a later change to the document would call into a dead
    // object.
    m_changes = QObject::connect(&m_document, &QTextDocument::contentsChange, [this](int, int, int) { m_snapshot.reset(); });
}

DocumentText::~DocumentText()
{
    QObject::disconnect(m_changes);
}

const AttributedString &DocumentText::value() const
{
    // The reference handed out lasts only until the next change drops the snapshot. Code that
    // edits while it reads has to keep a copy.
    if (!m_snapshot)
        m_snapshot = Bridge::attributedString(m_document);
    return *m_snapshot;
}

QString DocumentText::string() const { return value().string(); }
// Qt counts the separator that ends the last block, which the text does not have, so an empty
// document has length 0. Asking the document directly avoids building a snapshot.
qsizetype DocumentText::length() const { return qsizetype(m_document.characterCount()) - 1; }

Range DocumentText::clipped(Range range) const
{
    const qsizetype n = length();
    // The end is clamped against the clamped start, so the length never goes negative: with ten
    // characters, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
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
    // Copied for the same reason as in enumerateRuns: an edit made by the visitor would drop the
    // shared snapshot in mid-walk.
    const AttributedString snapshot = value();
    snapshot.enumerateAttribute(key, range, visit);
}

AttributedString DocumentText::substring(Range range) const { return value().substring(range); }
Range DocumentText::paragraphRange(Range range) const { return value().paragraphRange(range); }

void DocumentText::beginEditing()
{
    // Batches nest by counting. Only the outermost one opens an edit block, so everything inside
    // it becomes a single undo step, and the cursor is kept so that the same one can close it.
    if (m_batchDepth++ == 0) {
        m_batch = QTextCursor(&m_document);
        m_batch.beginEditBlock();
    }
}

void DocumentText::endEditing()
{
    // An end without a matching begin is ignored, so the depth cannot fall below zero.
    if (m_batchDepth > 0 && --m_batchDepth == 0)
        m_batch.endEditBlock();
}

// Writes one run whose attributes change from `before` to `after`: the character format over the
// run, and the block format of every paragraph the run touches when the paragraph style changes.
void DocumentText::writeRun(Range range, const Attributes &before, const Attributes &after)
{
    if (range.isEmpty() || before == after)
        return;
    // Inside an edit block the document reports its changes only at the end: forget the snapshot now.
    m_snapshot.reset();
    QTextCursor cursor(&m_document);
    // Skipped when just the paragraph style differs, so that character formats are not rewritten
    // for nothing. Where it applies, setCharFormat replaces the whole format, so it is built from
    // all of the run's new attributes.
    if (withoutParagraph(before) != withoutParagraph(after)) {
        cursor.setPosition(int(range.location));
        cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
        cursor.setCharFormat(Bridge::charFormat(after));
    }
    if (before.paragraphStyle != after.paragraphStyle) {
        const QTextBlockFormat format = Bridge::blockFormat(after.paragraphStyle);
        // A block format belongs to the whole paragraph, so a run inside one restyles all of it.
        // With blocks at 0, 5 and 9, a run {6, 3} ends at 9 and touches only the block at 5.
        for (QTextBlock block = m_document.findBlock(int(range.location)); block.isValid() && block.position() < range.end();
             block = block.next()) {
            QTextCursor blockCursor(block);
            blockCursor.setBlockFormat(format);
        }
    }
}

void DocumentText::modifyAttributes(Range range, const std::function<void(Attributes &)> &edit)
{
    range = clipped(range);
    if (range.isEmpty())
        return;
    // The copy keeps the runs alive while writeRun drops the snapshot. Their ranges stay right
    // throughout, because changing attributes moves no characters.
    const AttributedString snapshot = value();
    beginEditing();
    // The edit is called once for each run with that run's own attributes, so it may run several
    // times for one range and should not count on a single call.
    snapshot.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        Attributes changed = a;
        edit(changed);
        writeRun(r, a, changed);
    });
    endEditing();
}

void DocumentText::setAttributes(Range range, const Attributes &attributes)
{
    // Each run's attributes are overwritten as a whole, so anything not set in the given ones is
    // cleared.
    modifyAttributes(range, [&](Attributes &a) { a = attributes; });
}

void DocumentText::removeAttribute(AttributeKey key, Range range)
{
    modifyAttributes(range, [&](Attributes &a) { clearKey(key, a); });
}

void DocumentText::setDisplayAttribute(Range range, const QString &key, const QVariant &value)
{
    modifyAttributes(range, [&](Attributes &a) { a.display.insert(key, value); });
}

void DocumentText::removeDisplayAttribute(Range range, const QString &key)
{
    modifyAttributes(range, [&](Attributes &a) { a.display.remove(key); });
}

void DocumentText::replaceCharacters(Range range, const AttributedString &text)
{
    range = clipped(range);
    QTextCursor cursor(&m_document);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.end()), QTextCursor::KeepAnchor);
    beginEditing();
    // Inside an outer batch the change signal comes late, so the snapshot is dropped by hand, here
    // and once more after the edit in case it was rebuilt in between.
    m_snapshot.reset();
    // The cursor still holds the range as its selection; with no text to insert, removing that
    // selection is the whole edit.
    if (text.isEmpty())
        cursor.removeSelectedText();
    else
        Bridge::insertText(cursor, text);
    m_snapshot.reset();
    endEditing();
}

}  // namespace Inkbay
