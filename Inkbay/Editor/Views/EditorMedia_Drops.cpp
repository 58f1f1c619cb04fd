/*
 * Handles the mouse on photos in the text, and content dragged out of, within and into the note. A
 * left press on a photo selects it and arms a pending drag, which enough movement turns into a
 * QDrag carrying PNG bytes, a file and a fresh token. The drop compares that token to tell a move
 * of its own photo from other content, which goes to an image import or to a paste at the drop
 * point. An import puts a placeholder into the text at once, and the encoder's callback later
 * swaps it for the photo or a failure text. The event handlers return true once they have dealt
 * with an event; false leaves it to the caller.
 */
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/PrivateTempFolder.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

namespace Inkbay {

using RichText::AttributedString;
using RichText::Attributes;
using RichText::Range;

bool EditorMedia::mousePress(QMouseEvent *event)
{
    // A press with a modifier such as Shift is left to the text view, so it keeps its usual
    // meaning for the selection.
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
        return false;
    const auto index = photoAt(event->position().toPoint());
    if (!index)
        return false;
    // A single click selects the photo and may start dragging it; the text view's own handling
    // would start a text selection instead.
    m_pendingDrag = PendingDrag{*index, event->position()};
    select(Range{*index, 1});
    m_view.setFocus(Qt::MouseFocusReason);
    return true;
}

bool EditorMedia::mouseMove(QMouseEvent *event)
{
    if (!m_pendingDrag)
        return false;
    // The button can come up without a release being seen here, so a move without it held drops
    // the armed drag instead of starting one.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_pendingDrag.reset();
        return false;
    }
    // Shorter moves are swallowed so that a shaky click starts neither a drag nor a text
    // selection. Going 2 across and 3 down is about 3.6 and waits; 3 across and 3 down is about
    // 4.2 and starts the drag.
    if (QLineF(m_pendingDrag->start, event->position()).length() < 4)
        return true;
    // The index is copied out and the pending drag cleared before starting, because the drag can
    // run a nested event loop in which more mouse events arrive.
    const qsizetype index = m_pendingDrag->index;
    m_pendingDrag.reset();
    startPhotoDrag(index);
    return true;
}

bool EditorMedia::mouseDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const auto index = photoAt(event->position().toPoint());
    if (!index)
        return false;
    // The first press of the double click armed a drag, which must not start once the preview
    // opens.
    m_pendingDrag.reset();
    openInPreview(*index);
    return true;
}

bool EditorMedia::contextMenu(QContextMenuEvent *event)
{
    QMenu *menu = contextMenu(event->pos());
    if (!menu)
        return false;
    // popup returns at once while the menu stays open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
    return true;
}

// Starts a drag of the photo at this index and returns when it has ended. Nothing starts if the
// index holds no photo, there is no temp folder, or the payload can't be made or read back as PNG.
void EditorMedia::startPhotoDrag(qsizetype index)
{
    DocumentText &text = m_editor.text();
    if (index < 0 || index >= text.length())
        return;
    const Attributes attributes = text.attributesAt(index);
    PrivateTempFolder *folder = tempFolder();
    if (!EditorImages::isImageAttachment(attributes) || !folder)
        return;
    const auto payload = EditorImages::dragPayload(*folder, *attributes.attachment, originalImageData(*attributes.attachment));
    if (!payload)
        return;
    QPixmap picture;
    if (!picture.loadFromData(payload->png, "PNG"))
        return;
    // A new token for each drag lets the drop recognise exactly this one, not merely some drag of
    // the same type.
    const QString token = uuidText(QUuid::createUuid());
    auto *data = new QMimeData;
    data->setData(EditorImages::pngType, payload->png);
    data->setUrls({QUrl::fromLocalFile(payload->path)});
    data->setData(EditorImages::internalImageDragType, token.toUtf8());
    // The attachment is remembered beside the index, so the drop can check that the photo still
    // stands there.
    m_internalDrag = InternalDrag{token, index, *attributes.attachment};
    // A photo that has no laid-out frame is dragged as a picture of at most 64 by 64.
    const auto frame = photoFrame(index).value_or(QRectF(0, 0, 64, 64));
    auto *drag = new QDrag(&m_view);
    drag->setMimeData(data);
    // A frame side under half a pixel rounds to 0, so the target size is held to at least 1 by 1.
    drag->setPixmap(picture.scaled(frame.size().toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setHotSpot((m_view.viewport()->mapFromGlobal(QCursor::pos()) - frame.topLeft().toPoint()));
    // Running the drag can process events that destroy this object, so the member is touched
    // afterwards only if the guard still holds.
    const QPointer<EditorMedia> self(this);
    if (m_dragRunner) {
        m_dragRunner(*drag);
        drag->deleteLater();
    } else {
        // The resulting action isn't read: for a move within the note, the drop handler has
        // already taken the photo out of its old place itself.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    if (self)
        m_internalDrag.reset();
}

bool EditorMedia::isInternalImageMove(const QMimeData &data, QObject *source) const
{
    // Qt gives no source object for a drag from another application, and the token then rules out
    // any other drag from this same view.
    return m_internalDrag && source == &m_view && data.hasFormat(EditorImages::internalImageDragType)
        && QString::fromUtf8(data.data(EditorImages::internalImageDragType)) == m_internalDrag->token;
}

bool EditorMedia::dragMove(QDragMoveEvent *event)
{
    if (!isEditable()) {
        // Returning true with the event ignored refuses the drag here, before the view could
        // accept it.
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return true;
    }
    if (event->mimeData() && isInternalImageMove(*event->mimeData(), event->source())) {
        // The drag proposes a copy by default, so a move within the note has to be set explicitly.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // Keep Qt's drop caret moving with the pointer.
        return false;
    }
    return false;
}

// Tries the view's own photo first, then images, then text from elsewhere; the first that fits
// takes the drop. The order matters because a dragged photo also carries PNG bytes and a file, and
// would otherwise be imported as a second copy.
bool EditorMedia::drop(QDropEvent *event)
{
    if (!isEditable()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return true;
    }
    const QMimeData *data = event->mimeData();
    if (!data)
        return false;
    const qsizetype index = m_editor.text().textPosition(m_view.cursorForPosition(event->position().toPoint()).position());
    if (isInternalImageMove(*data, event->source())) {
        const InternalDrag drag = *m_internalDrag;
        DocumentText &text = m_editor.text();
        // The text may have changed while the drag ran, so the photo moves only if the same
        // attachment still stands at the remembered index.
        const bool same = drag.index < text.length() && text.attributesAt(drag.index).attachment == drag.attachment;
        if (same)
            movePhoto(drag.index, index);
        // A photo dropped back on its own place is accepted too, although movePhoto then changes
        // nothing.
        event->setDropAction(Qt::MoveAction);
        same ? event->accept() : event->ignore();
        return true;
    }
    // An image: its files are read, classified and encoded by the import, behind a placeholder.
    EditorImages::ImageSource source{EditorImages::imageBytes(*data).value_or(QByteArray()), {}, m_fileSizeCap};
    // Files are looked up only when there are no encoded bytes, so an image offered both ways is
    // imported once.
    if (source.bytes.isEmpty())
        source.files = EditorImages::imageFiles(*data, m_fileSizeCap);
    if (!source.bytes.isEmpty() || !source.files.isEmpty()) {
        beginImport(source, Range{index, 0}, QStringLiteral("Drop"));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    if (event->source() != &m_view && (!PasteTypes::firstRichType(*data).isEmpty() || !PasteTypes::plainString(*data).isEmpty())) {
        const bool inserted = insertDraggedContent(*data, index);
        event->setDropAction(Qt::CopyAction);
        inserted ? event->accept() : event->ignore();
        return true;
    }
    // Text dragged within this view: the standard move, which pastes through the one door.
    return false;
}

// Moves the photo at one index to an insertion point; both are counted in the text as it stands
// before the move. Returns false when nothing moved.
bool EditorMedia::movePhoto(qsizetype from, qsizetype target)
{
    DocumentText &text = m_editor.text();
    if (!isEditable() || from < 0 || from >= text.length() || !EditorImages::isImageAttachment(text.attributesAt(from)))
        return false;
    // Taking the photo out shifts everything behind it down by one. A photo at 2 with target 5
    // ends up at 4, while target 1 stays 1.
    qsizetype destination = target > from ? target - 1 : target;
    // The upper bound is the text's length once the photo is out, which is the last place to
    // insert: 9 for a text of 10.
    destination = std::clamp<qsizetype>(destination, 0, text.length() - 1);
    // The places just before and just after the photo both lead here: for a photo at 2, targets 2
    // and 3 each give 2. No undo step is made for them.
    if (destination == from) {
        select(Range{from, 1});
        return false;
    }
    // Its own undo step: undo puts the photo back where it was.
    const bool moved = m_editor.performEdit(QStringLiteral("Move Photo"), [&] {
        const AttributedString photo = text.substring(Range{from, 1});
        text.replaceCharacters(Range{from, 1}, AttributedString());
        text.replaceCharacters(Range{destination, 0}, photo);
        select(Range{destination, 1});
        return true;
    });
    // The delete controls are keyed by character index, and the move has changed those indexes.
    scheduleControlsUpdate();
    return moved;
}

// Pastes at a drop point by first putting an empty selection there, because paste works on the
// current selection. If nothing goes in, the earlier selection and typing format come back.
bool EditorMedia::insertDraggedContent(const QMimeData &data, qsizetype index)
{
    DocumentText &text = m_editor.text();
    if (!isEditable() || index < 0 || index > text.length())
        return false;
    const QTextCursor keptSelection = m_view.textCursor();
    const QTextCharFormat keptTyping = m_view.currentCharFormat();
    const qsizetype length = text.length();
    select(Range{index, 0});
    const NoteAppearance appearance = m_editor.appearance();
    Attributes typing = RichTextSizing::typingAttributes(appearance);
    // Dropped text takes on the block it lands in. Code is tested first, so a place that counts as
    // both code and quote gets the code attributes.
    if (NoteCodeBlockPresentation::isActive(text, index)) {
        const Attributes code = NoteCodeBlockPresentation::typingAttributes(appearance);
        typing.display.insert(NoteCodeBlockPresentation::blockKey, true);
        if (code.font)
            typing.font = code.font;
    } else if (NoteQuotePresentation::isActive(text, index)) {
        typing.display.insert(NoteQuotePresentation::blockKey, true);
    }
    setTypingAttributes(typing);
    paste(data);
    // The paste replaced an empty range, so anything inserted shows up as growth; the earlier
    // selection is restored only without it.
    if (text.length() > length)
        return true;
    m_view.setTextCursor(keptSelection);
    m_view.setCurrentCharFormat(keptTyping);
    return false;
}

void EditorMedia::beginExternalImageImport(const QByteArray &bytes, qsizetype index)
{
    beginImport(EditorImages::ImageSource{bytes, {}, m_fileSizeCap}, Range{index, 0}, QStringLiteral("Drop"));
}

// Replaces the range with a placeholder in an edit of the given name, then hands the source to the
// encoder. Called from paste, this edit runs inside the paste's own.
void EditorMedia::beginImport(const EditorImages::ImageSource &source, Range range, const QString &actionName)
{
    DocumentText &text = m_editor.text();
    if (!isEditable())
        return;
    // The location is clamped first because the room for the length depends on it: in a text of
    // 10, a range at 8 with length 5 is cut to length 2.
    range.location = std::clamp<qsizetype>(range.location, 0, text.length());
    range.length = std::clamp<qsizetype>(range.length, 0, text.length() - range.location);
    const RichText::Attachment placeholder = EditorImages::importPlaceholder(uuidText(QUuid::createUuid()));
    const NoteAppearance appearance = m_editor.appearance();
    const bool inserted = m_editor.performEdit(actionName, [&] {
        replace(range, AttributedString::fromAttachment(placeholder, RichTextSizing::photoTypingAttributes(appearance)));
        return true;
    });
    if (!inserted)
        return;
    // The placeholder carries photo attributes, so the body's are set again for what is typed
    // after it.
    setTypingAttributes(RichTextSizing::typingAttributes(appearance));
    ++m_pendingImports;
    // The callback finds the placeholder by its unique name rather than by position, since edits
    // made during the encoding can shift or remove it.
    const QString name = placeholder.fileName;
    m_encoder->encode(source, this, [this, name](std::optional<EditorImages::ImportedImage> imported) {
        --m_pendingImports;
        completeExternalImageImport(name, imported);
    });
}

namespace {
// The characters that hold the placeholder of this name.
QList<Range> placeholderRanges(const RichText::MutableAttributedText &text, const QString &name)
{
    // Neighbouring characters can share one attribute run, so each gets its own range: a run at 4
    // with length 2 gives 4 and 5. The callers walk the list backwards and rely on it being in
    // ascending order.
    QList<Range> ranges;
    text.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (a.attachment && a.attachment->fileName == name)
            for (qsizetype i = range.location; i < range.end(); ++i)
                ranges.append(Range{i, 1});
    });
    return ranges;
}
}  // namespace

// Swaps the placeholder for the finished photo, or for a failure text when no copy came back. The
// history is rewritten first, and that happens even if the live text no longer holds the
// placeholder.
void EditorMedia::completeExternalImageImport(const QString &placeholderName, const std::optional<EditorImages::ImportedImage> &imported)
{
    const NoteAppearance appearance = m_editor.appearance();
    AttributedString replacement;
    const bool copy = imported && imported->copy;
    if (copy) {
        const QString id = uuidText(QUuid::createUuid());
        // The original is stored before the history is rewritten and regardless of the live text,
        // because a redo can still bring the photo back and will need its bytes.
        m_editor.imageOriginals().insert(id, imported->original);
        replacement = AttributedString::fromAttachment(EditorImages::displayImageAttachment(*imported->copy, id),
                                                       RichTextSizing::photoTypingAttributes(appearance));
    } else {
        replacement = AttributedString(EditorImages::unableToImport, RichTextSizing::typingAttributes(appearance));
    }
    // The import belongs to the drop's undo step: every state in the history that still shows the
    // placeholder shows the result instead, so neither undo nor redo can bring back a placeholder that
    // nothing will ever replace.
    m_editor.rewriteHistory([&](AttributedString &state) {
        RichText::AttributedStringText adaptor(state);
        // Replaced from the last to the first, since a failure text is longer than the placeholder
        // and would shift the ranges behind it.
        const QList<Range> ranges = placeholderRanges(adaptor, placeholderName);
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            adaptor.replaceCharacters(*it, replacement);
    });
    DocumentText &text = m_editor.text();
    const QList<Range> ranges = placeholderRanges(text, placeholderName);
    if (ranges.isEmpty())
        return;  // deleted, or its drop undone, before the import finished
    const QTextCursor kept = m_view.textCursor();
    qsizetype anchor = text.textPosition(kept.anchor()), position = text.textPosition(kept.position());
    const QTextCharFormat typing = m_view.currentCharFormat();
    m_editor.performEdit(QString(), [&] {
        for (auto it = ranges.crbegin(); it != ranges.crend(); ++it)
            text.replaceCharacters(*it, replacement);
        return true;
    }, RichEditor::EditKind::unregistered);
    // The caret keeps its place relative to the text around it.
    QTextCursor cursor = m_view.textCursor();
    // A placeholder takes one character. A photo takes one too and gives a growth of 0; a failure
    // text of 12 characters would give 11.
    const qsizetype growth = replacement.length() - 1;
    for (const Range &range : ranges) {
        if (anchor > range.location)
            anchor += growth;
        if (position > range.location)
            position += growth;
    }
    cursor.setPosition(text.documentPosition(anchor));
    cursor.setPosition(text.documentPosition(position), QTextCursor::KeepAnchor);
    m_view.setTextCursor(cursor);
    fitAttachments();
    // This comes last because setting the text cursor also changes the view's current character
    // format.
    m_view.setCurrentCharFormat(typing);
    if (copy)
        emit imageInserted(uuidText(m_editor.noteID()));
}

}  // namespace Inkbay
