#pragma once

// The reads and edits that the editor's block and presentation rules make on rich text. The rules
// are written once against this interface, so they behave the same on a value (AttributedString,
// through AttributedStringText) and on the live document of the editor.
//
// Paragraph styles: rules read the paragraph style at a paragraph's first character and always set
// one style over a whole paragraph, so a text that keeps paragraph style per paragraph (a document
// block) gives the same results as one that keeps it per character.

#include "Inkbay/RichText/AttributedString.h"

#include <functional>

namespace Inkbay::RichText {

class MutableAttributedText {
public:
    using RunVisitor = std::function<void(const Range &, const Attributes &)>;
    using ValueVisitor = std::function<void(const Range &, const QVariant &)>;

    virtual ~MutableAttributedText() = default;

    virtual QString string() const = 0;
    virtual qsizetype length() const = 0;
    virtual Attributes attributesAt(qsizetype index, Range *effectiveRange = nullptr) const = 0;
    virtual Range effectiveRange(AttributeKey key, qsizetype index, std::optional<Range> within = std::nullopt) const = 0;
    virtual Range effectiveDisplayRange(const QString &key, qsizetype index) const = 0;
    virtual void enumerateRuns(Range range, const RunVisitor &visit) const = 0;
    virtual void enumerateAttribute(AttributeKey key, Range range, const RunVisitor &visit) const = 0;

    // Every change of attributes is a modification of the runs in a range; the setters below are
    // made of it.
    virtual void modifyAttributes(Range range, const std::function<void(Attributes &)> &edit) = 0;
    // The same edit over ranges given in text order that do not overlap, as one edit batch.
    virtual void modifyAttributesOver(const QList<Range> &ranges, const std::function<void(Attributes &)> &edit);
    // The same, each range edited as its kind asks (`kinds` holds one kind a range, and `edit` is told it).
    virtual void modifyAttributesOver(const QList<Range> &ranges, const QList<qsizetype> &kinds,
                                      const std::function<void(qsizetype kind, Attributes &)> &edit);
    virtual void replaceCharacters(Range range, const AttributedString &text) = 0;
    // Replaces ranges given in text order that do not overlap, as one edit batch: the same as
    // replacing them one by one from the last.
    virtual void replaceRanges(const QList<TextReplacement> &replacements);
    virtual AttributedString substring(Range range) const = 0;
    virtual Range paragraphRange(Range range) const = 0;

    // An edit batch: a group of edits that observers see as one change.
    virtual void beginEditing() {}
    virtual void endEditing() {}

    // ---- built on the operations above ----
    bool isEmpty() const { return length() == 0; }
    AttributedString snapshot() const { return substring(Range{0, length()}); }
    // Maximal ranges within `range` over which one display key keeps its value (an invalid
    // QVariant where the key is absent).
    void enumerateDisplayKey(const QString &key, Range range, const ValueVisitor &visit) const;
    QVariant displayValue(const QString &key, qsizetype index) const;
    std::optional<ParagraphStyle> paragraphStyleAt(qsizetype index) const { return attributesAt(index).paragraphStyle; }

    void setAttributes(Range range, const Attributes &attributes);
    void removeAttribute(AttributeKey key, Range range);
    void setDisplayAttribute(Range range, const QString &key, const QVariant &value);
    void removeDisplayAttribute(Range range, const QString &key);
    void setFont(Range range, const Font &font);
    void setForegroundColor(Range range, const Color &color);
    void setBackgroundColor(Range range, const Color &color);
    void setKern(Range range, double kern);
    void setParagraphStyle(Range range, const ParagraphStyle &style);
    void replaceCharacters(Range range, const QString &text, const Attributes &attributes);
};

// Edits between construction and destruction form one batch.
class EditBatch {
public:
    explicit EditBatch(MutableAttributedText &text) : m_text(text) { m_text.beginEditing(); }
    ~EditBatch() { m_text.endEditing(); }
    EditBatch(const EditBatch &) = delete;
    EditBatch &operator=(const EditBatch &) = delete;

private:
    MutableAttributedText &m_text;
};

// The interface over an AttributedString the caller owns.
class AttributedStringText final : public MutableAttributedText {
public:
    explicit AttributedStringText(AttributedString &text) : m_text(text) {}

    QString string() const override { return m_text.string(); }
    qsizetype length() const override { return m_text.length(); }
    Attributes attributesAt(qsizetype index, Range *effectiveRange = nullptr) const override;
    Range effectiveRange(AttributeKey key, qsizetype index, std::optional<Range> within = std::nullopt) const override;
    Range effectiveDisplayRange(const QString &key, qsizetype index) const override;
    void enumerateRuns(Range range, const RunVisitor &visit) const override;
    void enumerateAttribute(AttributeKey key, Range range, const RunVisitor &visit) const override;
    void modifyAttributes(Range range, const std::function<void(Attributes &)> &edit) override;
    // In one pass over the runs, however many ranges.
    void modifyAttributesOver(const QList<Range> &ranges, const std::function<void(Attributes &)> &edit) override;
    void modifyAttributesOver(const QList<Range> &ranges, const QList<qsizetype> &kinds,
                              const std::function<void(qsizetype kind, Attributes &)> &edit) override;
    void replaceCharacters(Range range, const AttributedString &text) override;
    using MutableAttributedText::replaceCharacters;
    void replaceRanges(const QList<TextReplacement> &replacements) override;
    // Takes the replacements' runs instead of copying them.
    void replaceRanges(QList<TextReplacement> &&replacements) { m_text.replaceRanges(std::move(replacements)); }
    AttributedString substring(Range range) const override;
    Range paragraphRange(Range range) const override;

private:
    AttributedString &m_text;
};

// A copy of a value with an in-place rule applied to it.
template <typename Edit>
AttributedString edited(AttributedString value, Edit &&edit)
{
    AttributedStringText text(value);
    edit(text);
    return value;
}

}  // namespace Inkbay::RichText
