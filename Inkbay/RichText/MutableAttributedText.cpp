/*
 * Builds the convenience setters and list edits of the interface out of a few virtual primitives,
 * so an implementation that supplies modifyAttributes and replaceCharacters gets the rest from
 * here. The list edits wrap their loops in an EditBatch, whose destructor closes the batch even
 * when a callback throws. The second half forwards each call to an AttributedString held by
 * reference, handing whole lists over in one call instead of looping.
 */
#include "Inkbay/RichText/MutableAttributedText.h"

namespace Inkbay::RichText {

// Merges neighbouring runs that differ only in other attributes: runs {0,3} and {3,2} with the
// same value under the key are visited once as {0,5}. A gap between runs also starts a new range.
// Ranges are visited from inside enumerateRuns, except the last.
void MutableAttributedText::enumerateDisplayKey(const QString &key, Range range, const ValueVisitor &visit) const
{
    std::optional<Range> current;
    QVariant currentValue;
    enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        const QVariant value = a.display.value(key);
        // The validity test keeps a run that lacks the key apart from one that holds a value,
        // without relying on how QVariant compares the two.
        if (current && current->end() == r.location && value == currentValue && value.isValid() == currentValue.isValid()) {
            current->length += r.length;
            return;
        }
        if (current)
            visit(*current, currentValue);
        current = r;
        currentValue = value;
    });
    // The last range has no following run to close it, so it is reported here; if no run was
    // enumerated, nothing is visited.
    if (current)
        visit(*current, currentValue);
}

QVariant MutableAttributedText::displayValue(const QString &key, qsizetype index) const
{
    // An index equal to the length has no character and gives an invalid QVariant, just as an
    // absent key does.
    if (index < 0 || index >= length())
        return {};
    return attributesAt(index).display.value(key);
}

// Overwrites everything in each run, display keys included, unlike the setters below, which change
// one member.
void MutableAttributedText::setAttributes(Range range, const Attributes &attributes)
{
    modifyAttributes(range, [&](Attributes &a) { a = attributes; });
}

void MutableAttributedText::removeAttribute(AttributeKey key, Range range)
{
    modifyAttributes(range, [key](Attributes &a) { clearAttribute(key, a); });
}

void MutableAttributedText::setDisplayAttribute(Range range, const QString &key, const QVariant &value)
{
    modifyAttributes(range, [&](Attributes &a) { a.display.insert(key, value); });
}

void MutableAttributedText::removeDisplayAttribute(Range range, const QString &key)
{
    modifyAttributes(range, [&](Attributes &a) { a.display.remove(key); });
}

void MutableAttributedText::setFont(Range range, const Font &font)
{
    modifyAttributes(range, [&](Attributes &a) { a.font = font; });
}

void MutableAttributedText::setForegroundColor(Range range, const Color &color)
{
    modifyAttributes(range, [&](Attributes &a) { a.foregroundColor = color; });
}

void MutableAttributedText::setBackgroundColor(Range range, const Color &color)
{
    modifyAttributes(range, [&](Attributes &a) { a.backgroundColor = color; });
}

void MutableAttributedText::setKern(Range range, double kern)
{
    modifyAttributes(range, [&](Attributes &a) { a.kern = kern; });
}

void MutableAttributedText::setParagraphStyle(Range range, const ParagraphStyle &style)
{
    modifyAttributes(range, [&](Attributes &a) { a.paragraphStyle = style; });
}

// Goes through the virtual overload, so both forms of replacement share one implementation.
void MutableAttributedText::replaceCharacters(Range range, const QString &text, const Attributes &attributes)
{
    replaceCharacters(range, AttributedString(text, attributes));
}

void MutableAttributedText::modifyAttributesOver(const QList<Range> &ranges, const std::function<void(Attributes &)> &edit)
{
    EditBatch batch(*this);
    for (const Range &range : ranges)
        modifyAttributes(range, edit);
}

void MutableAttributedText::modifyAttributesOver(const QList<Range> &ranges, const QList<qsizetype> &kinds,
                                                 const std::function<void(qsizetype, Attributes &)> &edit)
{
    EditBatch batch(*this);
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        // A kinds list shorter than the ranges yields kind 0 for the rest, where at() would be out
        // of bounds.
        const qsizetype kind = kinds.value(i);
        modifyAttributes(ranges.at(i), [&](Attributes &a) { edit(kind, a); });
    }
}

void MutableAttributedText::replaceRanges(const QList<TextReplacement> &replacements)
{
    EditBatch batch(*this);
    // Working from the last range keeps earlier positions valid: replacing {0,2} with three
    // characters first would shift a later {3,2} to {4,2}.
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
        replaceCharacters(it->range, it->text);
}

// ---- AttributedStringText ---------------------------------------------------------------------

void AttributedStringText::replaceRanges(const QList<TextReplacement> &replacements)
{
    // Needs no EditBatch, since this class inherits the empty beginEditing and endEditing.
    m_text.replaceRanges(replacements);
}

Attributes AttributedStringText::attributesAt(qsizetype index, Range *effectiveRange) const
{
    return m_text.attributesAt(index, effectiveRange);
}

Range AttributedStringText::effectiveRange(AttributeKey key, qsizetype index, std::optional<Range> within) const
{
    return m_text.effectiveRange(key, index, within);
}

Range AttributedStringText::effectiveDisplayRange(const QString &key, qsizetype index) const
{
    return m_text.effectiveDisplayRange(key, index);
}

void AttributedStringText::enumerateRuns(Range range, const RunVisitor &visit) const
{
    m_text.enumerateRuns(range, visit);
}

void AttributedStringText::enumerateAttribute(AttributeKey key, Range range, const RunVisitor &visit) const
{
    m_text.enumerateAttribute(key, range, visit);
}

// The inherited single-range setters reach the wrapped string through this override.
void AttributedStringText::modifyAttributes(Range range, const std::function<void(Attributes &)> &edit)
{
    m_text.modifyAttributes(range, edit);
}

void AttributedStringText::modifyAttributesOver(const QList<Range> &ranges, const std::function<void(Attributes &)> &edit)
{
    m_text.modifyAttributes(ranges, edit);
}

void AttributedStringText::modifyAttributesOver(const QList<Range> &ranges, const QList<qsizetype> &kinds,
                                                const std::function<void(qsizetype, Attributes &)> &edit)
{
    m_text.modifyAttributes(ranges, kinds, edit);
}

void AttributedStringText::replaceCharacters(Range range, const AttributedString &text)
{
    m_text.replaceCharacters(range, text);
}

// The inherited snapshot() also comes through here, with the full range.
AttributedString AttributedStringText::substring(Range range) const
{
    return m_text.substring(range);
}

Range AttributedStringText::paragraphRange(Range range) const
{
    return m_text.paragraphRange(range);
}

}  // namespace Inkbay::RichText
