/*
 * A text edit that hands paste, copy and paste checks to EditorMedia once one is set, and keeps
 * its text insets as margins of the document's root frame. The insets are held in fields, so
 * whoever replaces the document's contents must call applyTextInsets afterwards to put them back.
 * Once marked as retiring, the view gives up focus whenever it receives it.
 */
#include "Inkbay/Editor/PasteTextView.h"

#include "Inkbay/Editor/EditorMedia.h"

#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>

namespace Inkbay {

PasteTextView::PasteTextView(QWidget *parent) : QTextEdit(parent)
{
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);
    setAutoFormatting(QTextEdit::AutoNone);
    setTabChangesFocus(false);
    setOverwriteMode(false);
    setPlaceholderText(QString());
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Note content"));
    // The document's own margin would add to the root frame's margins, so it is zeroed and the
    // insets alone place the text.
    document()->setDocumentMargin(0);
    setTextInsets(12, 0);
}

void PasteTextView::setTextInsets(double horizontal, double vertical)
{
    m_horizontalInset = horizontal;
    m_verticalInset = vertical;
    applyTextInsets();
}

void PasteTextView::applyTextInsets()
{
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    // Writing the frame format counts as a change of the document, so equal margins are left
    // alone. Left and top are enough to compare, since right and bottom are set together with
    // them.
    if (format.leftMargin() == m_horizontalInset && format.topMargin() == m_verticalInset)
        return;
    format.setLeftMargin(m_horizontalInset);
    format.setRightMargin(m_horizontalInset);
    format.setTopMargin(m_verticalInset);
    format.setBottomMargin(m_verticalInset);
    document()->rootFrame()->setFrameFormat(format);
}

void PasteTextView::focusInEvent(QFocusEvent *event)
{
    // A view leaving its note takes no focus any more.
    if (m_retiring) {
        clearFocus();
        return;
    }
    QTextEdit::focusInEvent(event);
}

bool PasteTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source && (m_media ? m_media->canPaste(*source) : QTextEdit::canInsertFromMimeData(source));
}

void PasteTextView::insertFromMimeData(const QMimeData *source)
{
    // Qt's own insertion would take HTML as it comes (remote images, foreign styles): never used.
    if (source && m_media)
        m_media->paste(*source);
}

QMimeData *PasteTextView::createMimeDataFromSelection() const
{
    return m_media ? m_media->copiedSelection() : QTextEdit::createMimeDataFromSelection();
}

QVariant PasteTextView::loadResource(int type, const QUrl &name)
{
    // Placeholders are asked first; other names go through Qt's own lookup.
    if (const QVariant placeholder = EditorMedia::placeholderResource(type, name); placeholder.isValid())
        return placeholder;
    return QTextEdit::loadResource(type, name);
}

}  // namespace Inkbay
