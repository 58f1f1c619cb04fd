/*
 * Keeps a delete control over each photo shown in a text view, and deletes, resizes, opens and
 * imports the photos themselves. A photo is one character that carries an attachment, so its frame
 * is worked out from the text layout and its index shifts as text is edited. Text, scroll and size
 * signals set flags, and a single queued pass on the next turn then places the controls. An import
 * puts a uniquely named placeholder into the text at once; the encoder's callback later finds it
 * by that name, both in the text and in the undo history.
 */
#include "Inkbay/Editor/Core/DocumentBlocks.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"
#include "Inkbay/Editor/Views/EditorMediaContext.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/PhotoDeleteControl.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/PrivateTempFolder.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

namespace Inkbay {

using RichText::AttributedString;
using RichText::Attributes;
using RichText::Range;

EditorPhotos::EditorPhotos(EditorMediaContext &context) : m_context(context), m_session(context.session), m_view(context.view)
{
    connect(m_view.document(), &QTextDocument::contentsChange, this, [this](int from, int, int) {
        // Several changes can come before the queued pass runs, so the earliest position is kept:
        // changes at 40 and then at 12 leave 12.
        m_textChangedFrom = std::min(from, m_textChangedFrom.value_or(from));
    });
    // Only the controls of the photos from the changed paragraph on are placed again.
    connect(&m_view, &QTextEdit::textChanged, this, [this] { queueControlsUpdate(); });
    // Scrolling moves photos without any change of the text, so this asks for a full placing
    // rather than one from a changed paragraph on.
    connect(m_view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleControlsUpdate(); });
    connect(m_view.document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { scheduleControlsUpdate(); });
    // The editor gave the photos of the text it opened their ids and fitted sizes before it built
    // its document, at this width.
    if (m_view.viewport()->width() > 0)
        m_fittedWidth = m_view.viewport()->width();
}

EditorPhotos::~EditorPhotos()
{
    // The controls are children of the viewport, not of this object, so they would outlive it if
    // they were not deleted here. A control the viewport has already destroyed reads as null, and
    // deleting null does nothing.
    for (const auto &control : std::as_const(m_controls))
        delete control.data();
}

void EditorPhotos::viewportResized()
{
    if (EditorImages::shouldRefit(m_fittedWidth, m_view.viewport()->width()))
        fitAttachments();
    // Runs even when the photos are not refitted, because a new viewport size alone can show, hide
    // or move them.
    scheduleControlsUpdate();
}

// Gives nothing for an index outside the text, a character that is not an image, a paragraph that
// is not laid out yet, or a frame without area. Callers rely on this and pass indexes without
// checking them, -1 included.
std::optional<QRectF> EditorPhotos::photoFrame(qsizetype index) const
{
    DocumentText &text = m_session.text();
    if (index < 0 || index >= text.length())
        return std::nullopt;
    const RichText::Attributes attributes = text.attributesAt(index);
    if (!EditorImages::isImageAttachment(attributes))
        return std::nullopt;
    const QTextBlock block = m_view.document()->findBlock(int(index));
    const QTextLayout *layout = block.layout();
    if (!block.isValid() || !layout || layout->lineCount() == 0)
        return std::nullopt;
    // The layout counts positions from the start of its own paragraph, not of the document.
    const int position = int(index) - block.position();
    const QTextLine line = layout->lineForTextPosition(position);
    if (!line.isValid())
        return std::nullopt;
    // The drawn width is the distance between the caret places before and after the character. In
    // right-to-left text the second lies to the left of the first, hence the min and abs below.
    const double left = line.cursorToX(position);
    const double right = line.cursorToX(position + 1);
    double height = attributes.attachment->bounds.height();
    if (height <= 0)
        height = line.ascent();
    // Pictures sit on the baseline.
    const QPointF origin = layout->position() - QPointF(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value());
    // The top is found by going up from the baseline: with a line at y 20, an ascent of 100 and a
    // height of 80, the photo begins 40 below the paragraph's origin and ends at the baseline,
    // 120.
    const QRectF frame(origin.x() + std::min(left, right), origin.y() + line.y() + line.ascent() - height, std::abs(right - left), height);
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

QList<EditorPhotos::PhotoCard> EditorPhotos::photoCards(const QRectF &viewportRect, const QTextBlock &from) const
{
    QList<PhotoCard> cards;
    DocumentText &text = m_session.text();
    if (text.isEmpty() || viewportRect.isEmpty())
        return cards;
    // Asked after every key: only the paragraphs the rectangle shows are read, not every photo of the
    // note. A photo sits inside its paragraph's line, so its paragraph reaches into the rectangle.
    const QPointF scrolled(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value());
    // Paragraphs are laid out in document coordinates, so the rectangle is moved by the scroll
    // offset to find them. The frames from photoFrame() are in viewport coordinates again and are
    // compared with the rectangle as it was passed.
    const QRectF rect = viewportRect.translated(scrolled);
    const QTextBlock first = from.isValid() ? from : DocumentBlocks::firstReaching(*m_view.document(), rect.top());
    DocumentBlocks::forEachMeetingFrom(*m_view.document(), first, rect, [&](const QTextBlock &block) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() == QTextFormat::NoObject)
                continue;  // no attachment in this run
            // Neighbouring photos of equal format can share one fragment, so each of its
            // characters is asked for a frame of its own.
            for (int i = fragment.position(); i < fragment.position() + fragment.length(); ++i) {
                const auto frame = photoFrame(i);
                if (frame && frame->intersects(viewportRect))
                    cards.append({i, *frame, EditorImages::deleteFrame(*frame)});
            }
        }
    });
    return cards;
}

std::optional<qsizetype> EditorPhotos::photoAt(const QPoint &viewportPoint) const
{
    DocumentText &text = m_session.text();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype index = m_view.cursorForPosition(viewportPoint).position();
    // The cursor lands in the nearest gap between characters. For a photo at index 5, a point on
    // its left half gives 5 and one on its right half gives 6, so the character before the gap is
    // tried too. The frame test then rejects points that are merely near a photo.
    for (const qsizetype candidate : {index, index - 1}) {
        const auto frame = photoFrame(candidate);
        if (frame && frame->contains(viewportPoint))
            return candidate;
    }
    return std::nullopt;
}

bool EditorPhotos::deletePhoto(qsizetype index)
{
    if (!m_context.isEditable())
        return false;
    DocumentText &text = m_session.text();
    const auto range = EditorImages::deleteRange(text, index);
    if (!range)
        return false;
    // Emitted before the edit, while the photo is still in the text.
    emit photoDeleted();
    m_view.setFocus(Qt::OtherFocusReason);
    const qsizetype before = text.length();
    m_session.edit(EditSession::EditKind::undoable, QStringLiteral("Delete Photo"), [&] {
        m_context.replace(*range, RichText::AttributedString());
        return true;
    });
    // The controls are updated on a later turn, not here: this call may come from the click of a
    // control, which the update deletes.
    scheduleControlsUpdate();
    // True when the text shrank by exactly the range, so an edit that left the text alone gives
    // false.
    return before - text.length() == range->length;
}

QList<PhotoDeleteControl *> EditorPhotos::photoDeleteControls() const
{
    QList<PhotoDeleteControl *> controls;
    for (const auto &control : m_controls)
        if (control)
            controls.append(control.data());
    return controls;
}

void EditorPhotos::updatePhotoDeleteControls()
{
    // A note that cannot be edited shows no controls. The change flags are left untouched here, so
    // the next pass in an editable note still takes them into account.
    if (!m_context.isEditable()) {
        for (const auto &control : std::as_const(m_controls))
            delete control.data();
        m_controls.clear();
        return;
    }
    // After a change of the text alone, the paragraphs before the one it began in are laid out as
    // they were and their photos keep their indexes: their controls stay as they are.
    QRectF area(m_view.viewport()->rect());
    qsizetype kept = 0;  // the controls of photos before this index stay
    QTextBlock changed;
    const std::optional<int> changedFrom = std::exchange(m_textChangedFrom, std::nullopt);
    // The exchange stands first so that m_placeAll is cleared even when no change was recorded.
    // With it set, or without a recorded change, kept stays 0 and the whole viewport is gone
    // through.
    if (!std::exchange(m_placeAll, false) && changedFrom) {
        const QTextBlock block = m_view.document()->findBlock(*changedFrom);
        if (block.isValid() && block.layout() && block.layout()->lineCount() > 0) {
            // The paragraph's top in viewport coordinates. With a paragraph at 900 and the view
            // scrolled to 700 this is 200, and only the part of the view from 200 down is
            // searched. When the paragraph lies below the view, the area becomes empty and no
            // cards are asked for.
            const double top = m_view.document()->documentLayout()->blockBoundingRect(block).top() - m_view.verticalScrollBar()->value();
            // A paragraph above the view is not walked down from: the first one shown is looked for.
            if (top >= area.top())
                changed = block;
            area.setTop(std::max(area.top(), top));
            kept = block.position();
        }
    }
    const QList<PhotoCard> cards = area.isEmpty() ? QList<PhotoCard>() : photoCards(area, changed);
    QSet<qsizetype> indexes;
    for (const PhotoCard &card : cards)
        indexes.insert(card.index);
    // The map is sorted by index, so the walk starts at the first control that may be out of date.
    // With kept at 20, a control at 12 is not touched; a photo that moved from 30 to 31 loses its
    // control here and gets a new one below.
    for (auto it = m_controls.lowerBound(kept); it != m_controls.end();) {
        if (!indexes.contains(it.key()) || !it.value()) {
            delete it.value().data();
            it = m_controls.erase(it);
        } else {
            ++it;
        }
    }
    // Raising a control that is already above everything else still moves it past the other
    // controls and repaints it; they are raised only when something else came over them.
    const QObjectList &stacked = m_view.viewport()->children();
    // The viewport's children are in stacking order with the topmost last. Counting back from the
    // end until something else turns up tells how many controls lie above everything; fewer than
    // the map holds means that something covers at least one.
    qsizetype controlsOnTop = 0;
    for (auto it = stacked.crbegin(); it != stacked.crend() && qobject_cast<PhotoDeleteControl *>(*it); ++it)
        ++controlsOnTop;
    bool raise = controlsOnTop < m_controls.size();
    DocumentText &text = m_session.text();
    for (const PhotoCard &card : cards) {
        // Looking up an index without a control adds a null entry, which is filled at once.
        QPointer<PhotoDeleteControl> &control = m_controls[card.index];
        if (!control) {
            raise = true;
            control = new PhotoDeleteControl(m_view.viewport());
            // The index and file name are read from the control at the time of the click, not
            // captured here, because setPhoto() can give them new values on a later pass.
            connect(control.data(), &QAbstractButton::clicked, this, [this, weak = QPointer<PhotoDeleteControl>(control)] {
                if (!weak)
                    return;
                // The photo must still be the one the control was made for.
                const qsizetype index = weak->index();
                DocumentText &current = m_session.text();
                // The text may have changed since the controls were last placed, so the index can
                // be past the end or belong to another character. The photo is deleted only if the
                // file name there still matches.
                if (index >= 0 && index < current.length()) {
                    const auto attachment = current.attributesAt(index).attachment;
                    if (attachment && attachment->fileName == weak->photoFileName())
                        deletePhoto(index);
                }
            });
        }
        // The attachment can be read without a check: the cards come from photoFrame(), which
        // accepts image attachments alone, and the text has not changed since.
        control->setPhoto(card.index, text.attributesAt(card.index).attachment->fileName);
        control->setGeometry(card.deleteFrame.toRect());
        ++m_controlPlacements;
        control->show();
    }
    if (raise)
        for (const PhotoCard &card : cards)
            m_controls[card.index]->raise();
}

bool EditorPhotos::prepareImageAttachmentsForEditing()
{
    // Set inside the edit so that the result speaks of replaced attachments alone; sizes changed
    // by the fitting that follows do not count.
    bool replaced = false;
    m_session.edit(EditSession::EditKind::unregistered, QString(), [&] {
        replaced = EditorImages::prepare(m_session.text(), m_session.imageOriginals());
        return replaced;
    });
    fitAttachments();
    return replaced;
}

void EditorPhotos::fitAttachments()
{
    const double width = m_view.viewport()->width();
    if (width <= 0)
        return;
    // Remembered before the read-only test, so that viewportResized() compares with the present
    // width in notes that are not refitted too.
    m_fittedWidth = width;
    // A note that cannot be edited keeps its photos as they were laid when it opened.
    if (m_session.isReadOnly())
        return;
    // Changing the attachments can disturb the selection and the typing format, so both are saved
    // and put back. The format goes last, because setting the cursor would replace it.
    const QTextCursor kept = m_view.textCursor();
    const QTextCharFormat typing = m_view.currentCharFormat();
    const bool changed = m_session.edit(EditSession::EditKind::displayOnly, QString(), [&] {
        return EditorImages::fit(m_session.text(), EditorImages::availableWidth(width, m_view.horizontalInset()));
    });
    if (changed) {
        m_view.setTextCursor(kept);
        m_view.setCurrentCharFormat(typing);
    }
}

std::optional<QByteArray> EditorPhotos::originalImageData(const RichText::Attachment &attachment) const
{
    // Originals are stored under the id the attachment carries; an attachment without an id, or
    // with an id that is not stored, has none.
    const auto id = EditorImages::imageID(attachment);
    if (!id)
        return std::nullopt;
    const auto found = m_session.imageOriginals().constFind(*id);
    if (found == m_session.imageOriginals().constEnd())
        return std::nullopt;
    return *found;
}

bool EditorPhotos::openInPreview(qsizetype index)
{
    DocumentText &text = m_session.text();
    if (index < 0 || index >= text.length())
        return false;
    const RichText::Attributes attributes = text.attributesAt(index);
    if (!EditorImages::isImageAttachment(attributes))
        return false;
    // Without a folder to write to or something to open the file with, nothing is written.
    PrivateTempFolder *folder = m_context.tempFolder();
    if (!folder || !m_context.ports.opener)
        return false;
    const auto path = EditorImages::previewFile(*folder, *attributes.attachment, originalImageData(*attributes.attachment));
    return path && m_context.ports.opener->open(*path);
}

void EditorPhotos::beginExternalImageImport(const QByteArray &bytes, qsizetype index)
{
    // The range has length 0, so the photo is inserted and no text is replaced.
    beginImport(EditorImages::ImageSource{bytes, {}, m_context.ports.fileSizeCap}, Range{index, 0}, QStringLiteral("Drop"));
}

void EditorPhotos::beginImport(const EditorImages::ImageSource &source, Range range, const QString &actionName)
{
    DocumentText &text = m_session.text();
    if (!m_context.isEditable())
        return;
    // The location is clamped first because the limit of the length depends on it. In a text of 10
    // characters, a range at 8 of length 5 becomes 8 with 2, and one at 15 of length 3 becomes 10
    // with 0.
    range.location = std::clamp<qsizetype>(range.location, 0, text.length());
    range.length = std::clamp<qsizetype>(range.length, 0, text.length() - range.location);
    // The fresh UUID is the one link between the encoder's result and its place, so the text can
    // be edited freely while the import runs. An index kept from now could be wrong by then.
    const RichText::Attachment placeholder = EditorImages::importPlaceholder(uuidText(QUuid::createUuid()));
    const NoteAppearance appearance = m_session.appearance();
    const bool inserted = m_session.edit(EditSession::EditKind::undoable, actionName, [&] {
        m_context.replace(range, AttributedString::fromAttachment(placeholder, RichTextSizing::photoTypingAttributes(appearance)));
        return true;
    });
    if (!inserted)
        return;
    // Text typed next gets the ordinary typing attributes, not those the placeholder was inserted
    // with.
    m_context.setTypingAttributes(RichTextSizing::typingAttributes(appearance));
    // Counted before the encoder is called, so the count comes out right even if the callback runs
    // at once. An edit that was refused above is never counted.
    ++m_pendingImports;
    const QString name = placeholder.fileName;
    m_context.ports.encoder->encode(source, this, [this, name](std::optional<EditorImages::ImportedImage> imported) {
        --m_pendingImports;
        completeExternalImageImport(name, imported);
    });
}

namespace {
// The characters that hold the placeholder of this name.
QList<Range> placeholderRanges(const RichText::MutableAttributedText &text, const QString &name)
{
    // One range per character, even where a run covers several: a run at 4 of length 2 gives 4 and
    // 5, and each is replaced by a result of its own.
    QList<Range> ranges;
    text.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (a.attachment && a.attachment->fileName == name)
            for (qsizetype i = range.location; i < range.end(); ++i)
                ranges.append(Range{i, 1});
    });
    return ranges;
}
}  // namespace

void EditorPhotos::completeExternalImageImport(const QString &placeholderName, const std::optional<EditorImages::ImportedImage> &imported)
{
    const NoteAppearance appearance = m_session.appearance();
    AttributedString replacement;
    // Both the import and its display copy must be there; otherwise the placeholder gives way to a
    // message in ordinary text attributes.
    const bool copy = imported && imported->copy;
    if (copy) {
        const QString id = uuidText(QUuid::createUuid());
        // Stored before the text is searched for the placeholder. Even if the placeholder is gone
        // from the present text, a state in the history may show the photo again and then needs
        // its original.
        m_session.imageOriginals().insert(id, imported->original);
        replacement = AttributedString::fromAttachment(EditorImages::displayImageAttachment(*imported->copy, id),
                                                       RichTextSizing::photoTypingAttributes(appearance));
    } else {
        replacement = AttributedString(EditorImages::unableToImport, RichTextSizing::typingAttributes(appearance));
    }
    // The import belongs to the drop's undo step: every state in the history that still shows the
    // placeholder shows the result instead, so neither undo nor redo can bring back a placeholder that
    // nothing will ever replace.
    m_session.rewriteHistory([&](AttributedString &state) {
        RichText::AttributedStringText adaptor(state);
        const QList<Range> ranges = placeholderRanges(adaptor, placeholderName);
        // Goes from the last to the first, since a replacement can be longer than the placeholder.
        // With placeholders at 3 and 9 and a replacement of 5 characters, starting at 3 would push
        // the other to 13 and leave its range wrong.
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            adaptor.replaceCharacters(*it, replacement);
    });
    DocumentText &text = m_session.text();
    const QList<Range> ranges = placeholderRanges(text, placeholderName);
    if (ranges.isEmpty())
        return;  // deleted, or its drop undone, before the import finished
    const QTextCursor kept = m_view.textCursor();
    // Taken as text positions before the replacement and turned back into document positions after
    // it, each time by the text as it then stands.
    qsizetype anchor = text.textPosition(kept.anchor()), position = text.textPosition(kept.position());
    const QTextCharFormat typing = m_view.currentCharFormat();
    m_session.edit(EditSession::EditKind::unregistered, QString(), [&] {
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            text.replaceCharacters(*it, replacement);
        return true;
    });
    // The caret keeps its place relative to the text around it.
    QTextCursor cursor = m_view.textCursor();
    // A placeholder takes one character, so a message of 24 characters adds 23, while a result of
    // one character adds nothing.
    const qsizetype growth = replacement.length() - 1;
    for (const Range &range : ranges) {
        if (anchor > range.location)
            anchor += growth;
        if (position > range.location)
            position += growth;
    }
    // The anchor is set first and the caret is then moved with the anchor kept, which restores a
    // selection along with its direction.
    cursor.setPosition(text.documentPosition(anchor));
    cursor.setPosition(text.documentPosition(position), QTextCursor::KeepAnchor);
    m_view.setTextCursor(cursor);
    fitAttachments();
    // Set after fitAttachments(), which saves and restores the format it finds; by then the new
    // cursor has already replaced the one saved above.
    m_view.setCurrentCharFormat(typing);
    // Announced only for a photo that reached the present text, not for a failed import or a
    // placeholder that was gone.
    if (copy)
        emit m_context.imageInserted(uuidText(m_session.noteID()));
}

void EditorPhotos::scheduleControlsUpdate()
{
    // Set even when a pass is already queued, which turns a pass from the changed paragraph on
    // into one over the whole view.
    m_placeAll = true;
    queueControlsUpdate();
}

void EditorPhotos::queueControlsUpdate()
{
    // However many signals arrive within a turn, they share one pass.
    if (m_controlsUpdateQueued)
        return;
    m_controlsUpdateQueued = true;
    // This object may be destroyed before the turn comes, so the callback holds a guarded pointer.
    m_session.scheduler()->nextTurn([self = QPointer<EditorPhotos>(this)] {
        if (!self)
            return;
        // Cleared before the update, so that a change signalled while it runs queues another pass
        // instead of being lost.
        self->m_controlsUpdateQueued = false;
        self->updatePhotoDeleteControls();
    });
}

}  // namespace Inkbay
