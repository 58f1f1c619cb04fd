/*
 * Builds the photo, copy, paste and drop parts of one editor over a shared context and feeds them
 * the viewport's events through an event filter. Pointer, menu and drag events go to the drop
 * part, whose result decides whether the view still sees them; a resize goes to the photos and
 * always passes on.
 */
#include "Inkbay/Editor/Views/EditorMedia.h"

#include "Inkbay/Editor/Views/EditorCopy.h"
#include "Inkbay/Editor/Views/EditorDrops.h"
#include "Inkbay/Editor/Views/EditorPaste.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"
#include "Inkbay/Editor/Views/PasteTextView.h"

#include <QContextMenuEvent>

namespace Inkbay {

// Each part takes references to earlier ones, so the members' declaration order must keep the
// context first and the drops last.
EditorMedia::EditorMedia(EditSession &session, PasteTextView &view, EditorPorts ports)
    : m_view(view), m_context(std::make_unique<EditorMediaContext>(session, view, std::move(ports))), m_photos(std::make_unique<EditorPhotos>(*m_context)),
      m_copy(std::make_unique<EditorCopy>(*m_context, *m_photos)), m_paste(std::make_unique<EditorPaste>(*m_context, *m_photos)),
      m_drops(std::make_unique<EditorDrops>(*m_context, *m_paste, *m_photos, *m_copy))
{
    connect(m_context.get(), &EditorMediaContext::imageInserted, this, &EditorMedia::imageInserted);
    m_view.viewport()->installEventFilter(this);
}

EditorMedia::~EditorMedia()
{
    // Removed before the members are destroyed, so no later event can reach a part that is gone.
    m_view.viewport()->removeEventFilter(this);
}

bool EditorMedia::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view.viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return m_drops->mousePress(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return m_drops->mouseMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        // Ends a pending photo press, yet the view still gets the release.
        m_drops->mouseRelease();
        return false;
    case QEvent::MouseButtonDblClick:
        return m_drops->mouseDoubleClick(static_cast<QMouseEvent *>(event));
    case QEvent::ContextMenu:
        return m_drops->contextMenu(static_cast<QContextMenuEvent *>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return m_drops->dragMove(static_cast<QDragMoveEvent *>(event));
    case QEvent::Drop:
        return m_drops->drop(static_cast<QDropEvent *>(event));
    case QEvent::Resize:
        m_photos->viewportResized();
        return false;
    default:
        return false;
    }
}

}  // namespace Inkbay
