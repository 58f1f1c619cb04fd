#pragma once

#include "Inkbay/Editor/Core/ChangedSpan.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/MutableAttributedText.h"
#include "Inkbay/RichText/ParagraphEnds.h"

#include <QMetaObject>
#include <QTextCursor>

class QTextDocument;

namespace Inkbay {

// The rich-text interface over the editor's live QTextDocument. Paragraph style is the block
// format: setting it over any part of a paragraph sets it for the whole block, and reading it at any
// character gives the block's. Reads come from a snapshot that is rebuilt after the document changes;
// an edit batch is one edit block of the document.
//
// Every position here is a position in the value, which is what the rules read and what is stored.
// The document holds a CR LF paragraph end as one separator, so its positions differ after one:
// documentPosition() and textPosition() translate, and whatever turns the view's caret into a
// position for the rules (or back) goes through them.
class DocumentText final : public RichText::MutableAttributedText {
public:
    explicit DocumentText(QTextDocument &document);
    ~DocumentText() override;
    DocumentText(const DocumentText &) = delete;
    DocumentText &operator=(const DocumentText &) = delete;

    QString string() const override;
    qsizetype length() const override;
    RichText::Attributes attributesAt(qsizetype index, RichText::Range *effectiveRange = nullptr) const override;
    RichText::Range effectiveRange(RichText::AttributeKey key, qsizetype index, std::optional<RichText::Range> within = std::nullopt) const override;
    RichText::Range effectiveDisplayRange(const QString &key, qsizetype index) const override;
    void enumerateRuns(RichText::Range range, const RunVisitor &visit) const override;
    void enumerateAttribute(RichText::AttributeKey key, RichText::Range range, const RunVisitor &visit) const override;
    void modifyAttributes(RichText::Range range, const std::function<void(RichText::Attributes &)> &edit) override;
    void replaceCharacters(RichText::Range range, const RichText::AttributedString &text) override;
    using MutableAttributedText::replaceCharacters;
    RichText::AttributedString substring(RichText::Range range) const override;
    RichText::Range paragraphRange(RichText::Range range) const override;
    void beginEditing() override;
    void endEditing() override;

    // A position in the value as a position in the document, and back.
    int documentPosition(qsizetype textPosition) const;
    qsizetype textPosition(int documentPosition) const;
    // The selection of a cursor on the document as a range of the value, and back.
    RichText::Range textRange(const QTextCursor &cursor) const;
    void select(QTextCursor &cursor, RichText::Range range) const;

    // The whole document as a value (shared with the read snapshot).
    const RichText::AttributedString &value() const;
    // The document was just filled with `text` through the document bridge, which gives back what it
    // was given: it need not be read again.
    void adoptFilledText(const RichText::AttributedString &text);
    // Brings `copy`, a value the caller keeps and gave here last time, up to date with the document.
    // Only what changed since then is copied into it, and it shares no runs with the read snapshot,
    // so neither has to copy the whole text when the other changes. One caller keeps one copy.
    void updateKeptCopy(RichText::AttributedString &copy) const;
    // Room for the text to grow to `characters` in `runs` runs, in the snapshot and in the kept copy at
    // its next update (a paste arriving a piece at a time): each piece then goes into room already
    // there, instead of every doubling of a long text copying all of it into fresh memory in one turn.
    void makeRoom(qsizetype characters, qsizetype runs);
    // The CR LF ends of that copy (kept with it, so not searched for again while it follows the document).
    const RichText::LineEndPairs &keptCopyPairs(const RichText::AttributedString &copy) const;
    // How many characters have been read back from the document so far.
    qsizetype charactersRead() const { return m_charactersRead; }

private:
    RichText::Range clipped(RichText::Range range) const;
    qsizetype documentLength() const;
    const RichText::LineEndPairs &pairs() const;
    // A range of the value as a range of the document.
    RichText::Range documentRange(RichText::Range range) const;
    void writeRun(RichText::Range run, const RichText::Attributes &before, const RichText::Attributes &after);
    // The document reported a change (ours, at the end of an edit block, or anyone's).
    void documentChanged(int position, int removed, int added);
    // Characters [position, position + removed) of the snapshot became [position, position + added)
    // of the document: remembered, and read again from the document at the next read.
    void noteChange(qsizetype position, qsizetype removed, qsizetype added) const;
    // Brings the snapshot up to date, reading only the paragraphs that changed.
    void catchUp() const;

    QTextDocument &m_document;
    // The document as a value, as of the last read; `m_changed` says which part of it the document
    // has changed since: [from, oldEnd) of the snapshot is [from, newEnd) of the document.
    mutable std::optional<RichText::AttributedString> m_snapshot;
    using Changed = ChangedSpan;
    mutable std::optional<Changed> m_changed;
    // The CR LF ends of the snapshot, found again when the snapshot changed.
    mutable std::optional<RichText::LineEndPairs> m_pairs;
    // Folds one more change into what changed so far.
    static void foldChange(std::optional<Changed> &changed, qsizetype position, qsizetype removed, qsizetype added);
    // The same for the kept copy; `m_keptCopyValid` says whether the copy follows the snapshot.
    mutable std::optional<Changed> m_keptChanged;
    mutable bool m_keptCopyValid = false;
    mutable std::optional<RichText::LineEndPairs> m_keptPairs;
    mutable std::optional<std::pair<qsizetype, qsizetype>> m_keptRoom;  // characters and runs, given at its next update
    // Our own writes are noted as they happen; the document reports them again when its edit block
    // ends, and that report must not shift the snapshot a second time.
    bool m_ownChangesReported = false;
    QMetaObject::Connection m_changes;
    // Opens the document's edit block for the batch under way, at its first write.
    void openBatch();
    QTextCursor m_batch;
    int m_batchDepth = 0;
    bool m_batchOpen = false;
    mutable qsizetype m_charactersRead = 0;
    // The formats of the characters a key read back last, and their attributes.
    mutable std::optional<RichText::DocumentBridge::LastRead> m_lastRead;
};

}  // namespace Inkbay
