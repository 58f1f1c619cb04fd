#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QObject>
#include <QPointF>

#include <optional>

class QContextMenuEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;

namespace Inkbay {

class EditorCopy;
class EditorMediaContext;
class EditorPaste;
class EditorPhotos;
class PasteTextView;
class EditSession;

// The pointer over one editor's view: pressing, dragging and double-clicking photos, the context
// menu, and what is dragged in and dropped (photos moved, images imported, text pasted).
class EditorDrops : public QObject {
    Q_OBJECT
public:
    EditorDrops(EditorMediaContext &context, EditorPaste &paste, EditorPhotos &photos, EditorCopy &copy);

    bool insertDraggedContent(const QMimeData &data, qsizetype index);
    // Moves the photo character at `from` to the insertion point `target` (an undo step of its own).
    bool movePhoto(qsizetype from, qsizetype target);
    bool isInternalImageMove(const QMimeData &data, QObject *source) const;

    // The view's events; true when they were used here.
    bool mousePress(QMouseEvent *event);
    bool mouseMove(QMouseEvent *event);
    void mouseRelease() { m_pendingDrag.reset(); }
    bool mouseDoubleClick(QMouseEvent *event);
    bool contextMenu(QContextMenuEvent *event);
    bool dragMove(QDragMoveEvent *event);
    bool drop(QDropEvent *event);

private:
    void startPhotoDrag(qsizetype index);

    EditorMediaContext &m_context;
    EditorPaste &m_paste;
    EditorPhotos &m_photos;
    EditorCopy &m_copy;
    EditSession &m_session;
    PasteTextView &m_view;
    struct PendingDrag {
        qsizetype index;
        QPointF start;
    };
    std::optional<PendingDrag> m_pendingDrag;
    struct InternalDrag {
        QString token;
        qsizetype index;
        RichText::Attachment attachment;
    };
    std::optional<InternalDrag> m_internalDrag;
};

}  // namespace Inkbay
