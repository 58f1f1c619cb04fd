/*
 * Turns the pointer and drag events of one editor's view into work on its photos and on dropped
 * content. A press on a photo selects it and leaves a pending drag; enough movement turns that
 * into a QDrag, whose token is kept until the drag ends. A drop tries in turn to move that photo,
 * import an image, or paste content from elsewhere. Handlers return true to consume an event and
 * false to let the view go on with it.
 */
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorDrops.h"
#include "Inkbay/Editor/Views/EditorCopy.h"
#include "Inkbay/Editor/Views/EditorMediaContext.h"
#include "Inkbay/Editor/Views/EditorPaste.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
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

EditorDrops::EditorDrops(EditorMediaContext &context, EditorPaste &paste, EditorPhotos &photos, EditorCopy &copy)
    : m_context(context), m_paste(paste), m_photos(photos), m_copy(copy), m_session(context.session), m_view(context.view)
{
    // A pending drag holds a bare index, which after a deletion could name another character or
    // lie past the end.
    connect(&photos, &EditorPhotos::photoDeleted, this, [this] { m_pendingDrag.reset(); });
}

bool EditorDrops::mousePress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier)
        return false;
    const auto index = m_photos.photoAt(event->position().toPoint());
    if (!index)
        return false;
    // A single click selects the photo and may start dragging it; the text view's own handling
    // would start a text selection instead.
    m_pendingDrag = PendingDrag{*index, event->position()};
    m_context.select(Range{*index, 1});
    m_view.setFocus(Qt::MouseFocusReason);
    return true;
}

bool EditorDrops::mouseMove(QMouseEvent *event)
{
    if (!m_pendingDrag)
        return false;
    // The button can come up without a release being seen here; a stale press must not turn a
    // plain hover into a drag.
    if (!(event->buttons() & Qt::LeftButton)) {
        m_pendingDrag.reset();
        return false;
    }
    // Straight-line distance: from (10, 10), a move to (12, 13) is about 3.6 and is swallowed,
    // while (13, 14) is 5 and starts the drag.
    if (QLineF(m_pendingDrag->start, event->position()).length() < 4)
        return true;
    const qsizetype index = m_pendingDrag->index;
    // Cleared before the drag starts, because running it spins a nested event loop in which
    // further moves could start a second one.
    m_pendingDrag.reset();
    startPhotoDrag(index);
    return true;
}

bool EditorDrops::mouseDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const auto index = m_photos.photoAt(event->position().toPoint());
    if (!index)
        return false;
    m_pendingDrag.reset();
    m_photos.openInPreview(*index);
    return true;
}

bool EditorDrops::contextMenu(QContextMenuEvent *event)
{
    QMenu *menu = m_copy.contextMenu(event->pos());
    if (!menu)
        return false;
    // popup() returns at once, so the menu outlives this call and frees itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
    return true;
}

void EditorDrops::startPhotoDrag(qsizetype index)
{
    DocumentText &text = m_session.text();
    if (index < 0 || index >= text.length())
        return;
    const Attributes attributes = text.attributesAt(index);
    PrivateTempFolder *folder = m_context.tempFolder();
    if (!EditorImages::isImageAttachment(attributes) || !folder)
        return;
    const auto payload = EditorImages::dragPayload(*folder, *attributes.attachment, m_photos.originalImageData(*attributes.attachment));
    if (!payload)
        return;
    QPixmap picture;
    if (!picture.loadFromData(payload->png, "PNG"))
        return;
    const QString token = uuidText(QUuid::createUuid());
    auto *data = new QMimeData;
    data->setData(EditorImages::pngType, payload->png);
    data->setUrls({QUrl::fromLocalFile(payload->path)});
    data->setData(EditorImages::internalImageDragType, token.toUtf8());
    // The attachment is kept beside the index because the text may change while the drag runs;
    // drop() compares both.
    m_internalDrag = InternalDrag{token, index, *attributes.attachment};
    const auto frame = m_photos.photoFrame(index).value_or(QRectF(0, 0, 64, 64));
    auto *drag = new QDrag(&m_view);
    drag->setMimeData(data);
    // Fits the picture into the frame: 300 by 200 in a 150 by 150 frame becomes 150 by 100. The
    // minimum of one pixel keeps an empty frame from yielding a null pixmap.
    drag->setPixmap(picture.scaled(frame.size().toSize().expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setHotSpot((m_view.viewport()->mapFromGlobal(QCursor::pos()) - frame.topLeft().toPoint()));
    // The drag can run long enough for this object to be destroyed, so its members are touched
    // afterwards only if the pointer still holds.
    const QPointer<EditorDrops> self(this);
    if (m_context.ports.dragRunner) {
        m_context.ports.dragRunner(*drag);
        drag->deleteLater();
    } else {
        // The resulting action is ignored: a target that reports a move removes nothing here,
        // since the photo changes place only through movePhoto().
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    }
    if (self)
        m_internalDrag.reset();
}

bool EditorDrops::isInternalImageMove(const QMimeData &data, QObject *source) const
{
    // The token ties the data to the drag now running, and the source check turns away the same
    // data offered from anywhere but this view.
    return m_internalDrag && source == &m_view && data.hasFormat(EditorImages::internalImageDragType)
        && QString::fromUtf8(data.data(EditorImages::internalImageDragType)) == m_internalDrag->token;
}

bool EditorDrops::dragMove(QDragMoveEvent *event)
{
    if (!m_context.isEditable()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return true;
    }
    if (event->mimeData() && isInternalImageMove(*event->mimeData(), event->source())) {
        // The drag's default action is copy, so a move has to be chosen explicitly for the view's
        // own photo.
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // Keep Qt's drop caret moving with the pointer.
        return false;
    }
    return false;
}

bool EditorDrops::drop(QDropEvent *event)
{
    if (!m_context.isEditable()) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return true;
    }
    const QMimeData *data = event->mimeData();
    if (!data)
        return false;
    const qsizetype index = m_session.text().textPosition(m_view.cursorForPosition(event->position().toPoint()).position());
    if (isInternalImageMove(*data, event->source())) {
        const InternalDrag drag = *m_internalDrag;
        DocumentText &text = m_session.text();
        // If the text changed during the drag and another attachment, or none, now stands at the
        // index, nothing is moved and the event is ignored.
        const bool same = drag.index < text.length() && text.attributesAt(drag.index).attachment == drag.attachment;
        if (same)
            movePhoto(drag.index, index);
        event->setDropAction(Qt::MoveAction);
        same ? event->accept() : event->ignore();
        return true;
    }
    // An image: its files are read, classified and encoded by the import, behind a placeholder.
    EditorImages::ImageSource source{EditorImages::imageBytes(*data).value_or(QByteArray()), {}, m_context.ports.fileSizeCap};
    // Image bytes win; files are looked up only when the data holds none.
    if (source.bytes.isEmpty())
        source.files = EditorImages::imageFiles(*data, m_context.ports.fileSizeCap);
    if (!source.bytes.isEmpty() || !source.files.isEmpty()) {
        m_photos.beginImport(source, Range{index, 0}, QStringLiteral("Drop"));
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return true;
    }
    if (event->source() != &m_view && (!PasteTypes::firstRichType(*data).isEmpty() || !PasteTypes::plainText(*data).isEmpty())) {
        const bool inserted = insertDraggedContent(*data, index);
        event->setDropAction(Qt::CopyAction);
        inserted ? event->accept() : event->ignore();
        return true;
    }
    // Text dragged within this view: the standard move, which pastes through the one door.
    return false;
}

bool EditorDrops::movePhoto(qsizetype from, qsizetype target)
{
    DocumentText &text = m_session.text();
    if (!m_context.isEditable() || from < 0 || from >= text.length() || !EditorImages::isImageAttachment(text.attributesAt(from)))
        return false;
    // The target is counted with the photo still in place, and taking the photo out shifts later
    // points down by one. For a photo at 3, target 8 becomes 7, target 1 stays 1, and targets 3
    // and 4 both give 3, which moves nothing.
    qsizetype destination = target > from ? target - 1 : target;
    // The upper bound is the end of the text once the photo is out: with 10 characters, 9 remain
    // and 9 is the last insertion point.
    destination = std::clamp<qsizetype>(destination, 0, text.length() - 1);
    if (destination == from) {
        m_context.select(Range{from, 1});
        return false;
    }
    // Its own undo step: undo puts the photo back where it was.
    const bool moved = m_session.edit(EditSession::EditKind::undoable, QStringLiteral("Move Photo"), [&] {
        // Copied before removal so its attributes survive; the destination already counts in the
        // shortened text, so removal must come before insertion.
        const AttributedString photo = text.substring(Range{from, 1});
        text.replaceCharacters(Range{from, 1}, AttributedString());
        text.replaceCharacters(Range{destination, 0}, photo);
        m_context.select(Range{destination, 1});
        return true;
    });
    m_photos.scheduleControlsUpdate();
    return moved;
}

bool EditorDrops::insertDraggedContent(const QMimeData &data, qsizetype index)
{
    DocumentText &text = m_session.text();
    if (!m_context.isEditable() || index < 0 || index > text.length())
        return false;
    const QTextCursor keptSelection = m_view.textCursor();
    const QTextCharFormat keptTyping = m_view.currentCharFormat();
    const qsizetype length = text.length();
    m_context.select(Range{index, 0});
    const NoteAppearance appearance = m_session.appearance();
    Attributes typing = RichTextSizing::typingAttributes(appearance);
    // Dropped text takes on the block it lands in; code is tested first and so wins over a quote.
    if (NoteCodeBlockPresentation::isActive(text, index)) {
        const Attributes code = NoteCodeBlockPresentation::typingAttributes(appearance);
        typing.display.insert(NoteCodeBlockPresentation::blockKey, true);
        if (code.font)
            typing.font = code.font;
    } else if (NoteQuotePresentation::isActive(text, index)) {
        typing.display.insert(NoteQuotePresentation::blockKey, true);
    }
    // Set after the caret is placed, since moving a Qt text cursor also changes the format used
    // for typing.
    m_context.setTypingAttributes(typing);
    m_paste.paste(data);
    // The selection is empty, so growth is the sign of success: 12 characters becoming 15 counts
    // as inserted, and 12 staying 12 restores the earlier state.
    if (text.length() > length)
        return true;
    // The cursor goes back first, as setting it afterwards would replace the restored format.
    m_view.setTextCursor(keptSelection);
    m_view.setCurrentCharFormat(keptTyping);
    return false;
}

}  // namespace Inkbay
