/*
 * Finds where photos stand on the screen and builds the hit test, the delete buttons, the preview
 * and the fitting to the view's width. photoFrame turns a character index into a rectangle in
 * viewport coordinates, and photoCards and photoAt rest on it. updatePhotoDeleteControls keeps a
 * button for each visible photo, keyed by index, so it has to run again after edits that shift the
 * text. A click on a button checks that its photo is still in place before deletePhoto removes it.
 */
#include "Inkbay/Editor/Core/DocumentBlocks.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/PhotoDeleteControl.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Platform/PrivateTempFolder.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

namespace Inkbay {

using RichText::Range;

// Gives null when the index is out of range, holds no photo, or its paragraph has no lines laid
// out yet.
std::optional<QRectF> EditorMedia::photoFrame(qsizetype index) const
{
    DocumentText &text = m_editor.text();
    if (index < 0 || index >= text.length())
        return std::nullopt;
    const RichText::Attributes attributes = text.attributesAt(index);
    if (!EditorImages::isImageAttachment(attributes))
        return std::nullopt;
    const QTextBlock block = m_view.document()->findBlock(int(index));
    const QTextLayout *layout = block.layout();
    if (!block.isValid() || !layout || layout->lineCount() == 0)
        return std::nullopt;
    const int position = int(index) - block.position();
    const QTextLine line = layout->lineForTextPosition(position);
    if (!line.isValid())
        return std::nullopt;
    // In right-to-left text the second position lies left of the first, which is why the frame
    // uses the smaller x and the absolute width.
    const double left = line.cursorToX(position);
    const double right = line.cursorToX(position + 1);
    // Attachments without a height of their own are taken to be as high as the line's ascent.
    double height = attributes.attachment->bounds.height();
    if (height <= 0)
        height = line.ascent();
    // Pictures sit on the baseline.
    const QPointF origin = layout->position() - QPointF(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value());
    // The top is measured up from the baseline: a line at y 100 with ascent 80 and a photo 60 high
    // puts the top at 120 below the origin. Subtracting the scroll values has already made this a
    // viewport position.
    const QRectF frame(origin.x() + std::min(left, right), origin.y() + line.y() + line.ascent() - height, std::abs(right - left), height);
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

QList<EditorMedia::PhotoCard> EditorMedia::photoCards(const QRectF &viewportRect) const
{
    QList<PhotoCard> cards;
    DocumentText &text = m_editor.text();
    if (text.isEmpty() || viewportRect.isEmpty())
        return cards;
    // Asked after every key: only the paragraphs the rectangle shows are read, not every photo of the
    // note. A photo sits inside its paragraph's line, so its paragraph reaches into the rectangle.
    const QPointF scrolled(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value());
    // Paragraphs are looked up in document coordinates, so the rectangle is moved by the scroll
    // offset. The frames from photoFrame are in viewport coordinates and are tested against the
    // unmoved one.
    DocumentBlocks::forEachMeeting(*m_view.document(), viewportRect.translated(scrolled), [&](const QTextBlock &block) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().objectType() == QTextFormat::NoObject)
                continue;  // no attachment in this run
            // Neighbouring photos with equal formats can share one fragment, so each character is
            // tested separately.
            for (int i = fragment.position(); i < fragment.position() + fragment.length(); ++i) {
                const auto frame = photoFrame(i);
                if (frame && frame->intersects(viewportRect))
                    cards.append({i, *frame, EditorImages::deleteFrame(*frame)});
            }
        }
    });
    return cards;
}

// Finds the photo under a point of the viewport, or null if the point lies outside the frames of
// the characters next to it.
std::optional<qsizetype> EditorMedia::photoAt(const QPoint &viewportPoint) const
{
    DocumentText &text = m_editor.text();
    if (text.isEmpty())
        return std::nullopt;
    // Qt returns the nearest gap between characters, not the character hit. For a photo at 7, a
    // click on its left half gives 7 and on its right half 8, so the character before is tried
    // too. At index 0 that is -1, which photoFrame turns down.
    const qsizetype index = m_view.cursorForPosition(viewportPoint).position();
    for (const qsizetype candidate : {index, index - 1}) {
        const auto frame = photoFrame(candidate);
        if (frame && frame->contains(viewportPoint))
            return candidate;
    }
    return std::nullopt;
}

bool EditorMedia::deletePhoto(qsizetype index)
{
    if (!isEditable())
        return false;
    DocumentText &text = m_editor.text();
    const auto range = EditorImages::deleteRange(text, index);
    if (!range)
        return false;
    // An armed drag holds a character index that the deletion would make stale.
    m_pendingDrag.reset();
    m_view.setFocus(Qt::OtherFocusReason);
    const qsizetype before = text.length();
    m_editor.performEdit(QStringLiteral("Delete Photo"), [&] {
        replace(*range, RichText::AttributedString());
        return true;
    });
    scheduleControlsUpdate();
    // Success is judged by the text itself: it must have become shorter by exactly the length of
    // the range.
    return before - text.length() == range->length;
}

QList<PhotoDeleteControl *> EditorMedia::photoDeleteControls() const
{
    QList<PhotoDeleteControl *> controls;
    for (const auto &control : m_controls)
        if (control)
            controls.append(control.data());
    return controls;
}

void EditorMedia::updatePhotoDeleteControls()
{
    if (!isEditable()) {
        // The pointers may already be null if the viewport deleted a control, and deleting null
        // does nothing.
        for (const auto &control : std::as_const(m_controls))
            delete control.data();
        m_controls.clear();
        return;
    }
    const QList<PhotoCard> cards = photoCards(QRectF(m_view.viewport()->rect()));
    QSet<qsizetype> indexes;
    for (const PhotoCard &card : cards)
        indexes.insert(card.index);
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        // Controls go when their index no longer shows a photo, and so do entries whose control
        // has died. The rest are reused.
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
    qsizetype controlsOnTop = 0;
    for (auto it = stacked.crbegin(); it != stacked.crend() && qobject_cast<PhotoDeleteControl *>(*it); ++it)
        ++controlsOnTop;
    bool raise = controlsOnTop < m_controls.size();
    DocumentText &text = m_editor.text();
    for (const PhotoCard &card : cards) {
        // The lookup adds an empty entry for an index not seen before, which the next test then
        // fills with a control.
        QPointer<PhotoDeleteControl> &control = m_controls[card.index];
        if (!control) {
            raise = true;
            control = new PhotoDeleteControl(m_view.viewport());
            // The index is read from the control at the time of the click, because a reused
            // control may have been given another one since this connection was made.
            connect(control.data(), &QAbstractButton::clicked, this, [this, weak = QPointer<PhotoDeleteControl>(control)] {
                if (!weak)
                    return;
                // The photo must still be the one the control was made for.
                const qsizetype index = weak->index();
                DocumentText &current = m_editor.text();
                if (index >= 0 && index < current.length()) {
                    const auto attachment = current.attributesAt(index).attachment;
                    if (attachment && attachment->fileName == weak->photoFileName())
                        deletePhoto(index);
                }
            });
        }
        // Reused controls are set again too, as a different photo may now stand at the same index.
        control->setPhoto(card.index, text.attributesAt(card.index).attachment->fileName);
        control->setGeometry(card.deleteFrame.toRect());
        control->show();
    }
    if (raise)
        for (const PhotoCard &card : cards)
            m_controls[card.index]->raise();
}

bool EditorMedia::prepareImageAttachmentsForEditing()
{
    // Filled in by the lambda, so the answer tells whether attachments were replaced, whatever the
    // fitting afterwards changes.
    bool replaced = false;
    m_editor.performEdit(QString(), [&] {
        replaced = EditorImages::prepare(m_editor.text(), m_editor.imageOriginals());
        return replaced;
    }, RichEditor::EditKind::unregistered);
    fitAttachments();
    return replaced;
}

void EditorMedia::fitAttachments()
{
    const double width = m_view.viewport()->width();
    // A view without a width gives nothing to fit to, and the last fitted width is then left as it
    // was.
    if (width <= 0)
        return;
    m_fittedWidth = width;
    // The edit can disturb the caret and the typing format, so both are saved first and put back
    // if something was resized. The cursor goes first, since setting it changes the format.
    const QTextCursor kept = m_view.textCursor();
    const QTextCharFormat typing = m_view.currentCharFormat();
    const bool changed = m_editor.performEdit(QString(), [&] {
        return EditorImages::fit(m_editor.text(), EditorImages::availableWidth(width, m_view.horizontalInset()));
    }, RichEditor::EditKind::displayOnly);
    if (changed) {
        m_view.setTextCursor(kept);
        m_view.setCurrentCharFormat(typing);
    }
}

// Gives null when the attachment carries no image id or no original is stored under it. The drag
// and the preview pass that null on instead of stopping.
std::optional<QByteArray> EditorMedia::originalImageData(const RichText::Attachment &attachment) const
{
    const auto id = EditorImages::imageID(attachment);
    if (!id)
        return std::nullopt;
    const auto found = m_editor.imageOriginals().constFind(*id);
    if (found == m_editor.imageOriginals().constEnd())
        return std::nullopt;
    return *found;
}

bool EditorMedia::openInPreview(qsizetype index)
{
    DocumentText &text = m_editor.text();
    if (index < 0 || index >= text.length())
        return false;
    const RichText::Attributes attributes = text.attributesAt(index);
    if (!EditorImages::isImageAttachment(attributes))
        return false;
    PrivateTempFolder *folder = tempFolder();
    if (!folder || !m_opener)
        return false;
    const auto path = EditorImages::previewFile(*folder, *attributes.attachment, originalImageData(*attributes.attachment));
    // False also covers a preview file that couldn't be made, in which case the opener isn't
    // called.
    return path && m_opener->open(*path);
}

}  // namespace Inkbay
