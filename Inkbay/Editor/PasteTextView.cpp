#include "Inkbay/Editor/PasteTextView.h"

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
    document()->setDocumentMargin(0);
    setTextInsets(12, 0);
}

void PasteTextView::setTextInsets(double horizontal, double vertical)
{
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setLeftMargin(horizontal);
    format.setRightMargin(horizontal);
    format.setTopMargin(vertical);
    format.setBottomMargin(vertical);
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

}  // namespace Inkbay
