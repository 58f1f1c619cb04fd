/*
 * Turns the editor's selection into clipboard data, finds the link under a point and adapts the
 * text view's context menu. copiedSelection() tries its cases in order, link chips, folded code, a
 * leading photo, then ordinary text, and the first that applies decides which types are offered.
 * contextMenu() asks linkAt() whether to offer the link item, which ends in copyLinkDestination().
 * Undo and redo are only signalled from here; a listener has to carry them out.
 */
#include "Inkbay/Editor/Core/CopyMode.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Views/EditorCopy.h"
#include "Inkbay/Editor/Views/EditorMediaContext.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"

#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Platform/PrivateTempFolder.h"
#include "Inkbay/RichText/Html.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>

namespace Inkbay {

using RichText::AttributedString;
using RichText::AttributedStringText;
using RichText::Range;

namespace {

// Plain text of note text: paragraph and line separators as line feeds, attachment characters left out.
QString plainText(const QString &string)
{
    QString plain;
    plain.reserve(string.size());
    for (const QChar c : string) {
        if (c == QChar(RichText::AttachmentCharacter))
            continue;
        plain.append(c == QChar::ParagraphSeparator || c == QChar::LineSeparator ? QChar(u'\n') : c);
    }
    return plain;
}

// Plain text and HTML are put in for every caller; RTFD and RTF join them only when allRichTypes
// is set.
void putStoredForm(QMimeData &data, const AttributedString &stored, bool allRichTypes)
{
    data.setText(plainText(stored.string()));
    if (allRichTypes) {
        // Each rich type is tried by itself: when a writer throws a standard exception, that type
        // is left out and the rest still go in.
        try {
            data.setData(EditorImages::rtfdType, RichText::writeRtfd(stored));
        } catch (const std::exception &) {
        }
        try {
            data.setData(QStringLiteral("text/rtf"), RichText::writeRtf(stored));
        } catch (const std::exception &) {
        }
    }
    data.setHtml(RichText::writeHtml(stored));
}

}  // namespace

EditorCopy::EditorCopy(EditorMediaContext &context, EditorPhotos &photos)
    : m_context(context), m_photos(photos), m_session(context.session), m_view(context.view)
{
}

// The object is new and has no parent, so the caller takes it over. It is never null.
QMimeData *EditorCopy::copiedSelection() const
{
    auto *data = new QMimeData;
    const Range selected = m_context.selection();
    DocumentText &text = m_session.text();
    // An empty selection, or one that reaches past the end of the session's text, gives data
    // without any types.
    if (selected.isEmpty() || selected.end() > text.length())
        return data;
    const NoteAppearance appearance = m_session.appearance();

    // Chips copy as the full addresses they stand for, in every type.
    if (const auto copy = NoteLinkPresentation::copiedSelection(text, selected)) {
        putStoredForm(*data, NoteTextForms::canonical(*copy, appearance), true);
        return data;
    }
    // Folded code copies its hidden lines too, as plain text only.
    if (NoteCodeBlockPresentation::containsDisplayFold(text, selected)) {
        // The folds are opened in a copy of the selected text, so the document itself stays
        // folded.
        AttributedString value = text.substring(selected);
        AttributedStringText part(value);
        NoteCodeBlockPresentation::expandDisplayFolds(part);
        data->setText(plainText(part.string()));
        return data;
    }
    // A selection starting with a photo copies that photo: PNG bytes and a file.
    const RichText::Attributes first = text.attributesAt(selected.location);
    if (EditorImages::isImageAttachment(first)) {
        // Without a temporary folder or a payload this case is passed over, and the selection goes
        // out as ordinary text below.
        if (PrivateTempFolder *folder = m_context.tempFolder()) {
            if (const auto payload = EditorImages::dragPayload(*folder, *first.attachment, m_photos.originalImageData(*first.attachment))) {
                data->setData(EditorImages::pngType, payload->png);
                data->setUrls({QUrl::fromLocalFile(payload->path)});
                return data;
            }
        }
    }
    // Ordinary text is offered as plain text and HTML only, without the RTF and RTFD that
    // selections with chips get.
    putStoredForm(*data, NoteTextForms::canonical(text.substring(selected), appearance), false);
    return data;
}

void EditorCopy::copyLinkDestination(const QUrl &url) const
{
    // An invalid or empty address leaves the clipboard as it was.
    if (!url.isValid() || url.isEmpty())
        return;
    auto *data = new QMimeData;
    data->setText(url.toString(QUrl::FullyEncoded));
    data->setUrls({url});
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<QUrl> EditorCopy::linkAt(const QPoint &viewportPoint) const
{
    // The layout counts from the top of the document, so the scroll offsets are added: a point at
    // y = 20 in a view scrolled by 300 is tested at y = 320.
    const QPointF documentPoint = viewportPoint + QPointF(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value());
    // An exact hit gives -1 where there is no text, so a click in the blank space beside a line
    // does not find the nearest link.
    const int index = m_view.document()->documentLayout()->hitTest(documentPoint, Qt::ExactHit);
    DocumentText &text = m_session.text();
    if (index < 0 || index >= text.length())
        return std::nullopt;
    return NoteLinkPresentation::destination(text.attributesAt(index).link);
}

// Returns null when the view makes no menu; otherwise the caller owns the menu. The items are
// found by the object names Qt gives its standard actions, and an item that is not there is passed
// over.
QMenu *EditorCopy::contextMenu(const QPoint &viewportPoint)
{
    const QPoint documentPoint = viewportPoint + QPoint(m_view.horizontalScrollBar()->value(), m_view.verticalScrollBar()->value());
    QMenu *menu = m_view.createStandardContextMenu(documentPoint);
    if (!menu)
        return nullptr;
    // Qt's own items, drawn as the application's menus are.
    AppDesign::MenuLook::apply(menu);
    // The document keeps no history of its own (the session's does): Undo and Redo ask the editor for
    // the session's, enabled as it can. Cut, Copy and Paste already reach the view's slots, which go through
    // copiedSelection() and paste().
    const NoteUndoManager &history = m_session.undoManager();
    const bool editable = !m_session.isReadOnly();
    const std::tuple<const char *, bool, void (EditorCopy::*)()> steps[] = {
        {"edit-undo", editable && history.canUndo(), &EditorCopy::undoRequested},
        {"edit-redo", editable && history.canRedo(), &EditorCopy::redoRequested},
    };
    for (const auto &[name, enabled, step] : steps) {
        QAction *action = menu->findChild<QAction *>(QString::fromLatin1(name));
        if (!action)
            continue;
        // Qt's own handler would step the document's history, so it is removed before the editor's
        // signal is connected.
        action->disconnect();
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, step);
    }
    const auto url = linkAt(viewportPoint);
    if (!url)
        return menu;
    QAction *copyLink = menu->findChild<QAction *>(QStringLiteral("link-copy"));
    if (!copyLink) {
        // An editable view's standard menu leaves the item out; it belongs after Copy.
        copyLink = new QAction(QObject::tr("Copy &Link Location"), menu);
        copyLink->setObjectName(QStringLiteral("link-copy"));
        QAction *copy = menu->findChild<QAction *>(QStringLiteral("edit-copy"));
        const auto actions = menu->actions();
        // The place just after Copy. When Copy is last or absent there is no item to insert
        // before, and the null passed below makes Qt append the new one.
        const qsizetype at = copy ? actions.indexOf(copy) + 1 : actions.size();
        menu->insertAction(at < actions.size() ? actions.at(at) : nullptr, copyLink);
    }
    // An item Qt made still has Qt's handler, which would write the clipboard as well. The address
    // is captured by value because the menu is used after this call returns.
    copyLink->disconnect();
    connect(copyLink, &QAction::triggered, this, [this, url = *url] { copyLinkDestination(url); });
    return menu;
}

}  // namespace Inkbay
