#pragma once

#include <QObject>
#include <QPoint>
#include <QUrl>

#include <optional>

class QMenu;
class QMimeData;

namespace Inkbay {

class EditorMediaContext;
class EditorPhotos;
class PasteTextView;
class EditSession;

// What leaves one editor: every way the selection leaves (Copy, Cut, dragging text) goes through
// copiedSelection(); links copy as their addresses.
class EditorCopy : public QObject {
    Q_OBJECT
public:
    EditorCopy(EditorMediaContext &context, EditorPhotos &photos);

    // What Copy, Cut and dragging text put on the clipboard for the current selection.
    QMimeData *copiedSelection() const;
    // "Copy Link Location": the address as text and as a URL.
    void copyLinkDestination(const QUrl &url) const;
    // The link destination at a viewport point, if any.
    std::optional<QUrl> linkAt(const QPoint &viewportPoint) const;
    // The context menu at a viewport point: the standard one, its "Copy Link Location" copying the
    // full address as text and as a URL.
    QMenu *contextMenu(const QPoint &viewportPoint);

signals:
    // The context menu's Undo and Redo.
    void undoRequested();
    void redoRequested();

private:
    EditorMediaContext &m_context;
    EditorPhotos &m_photos;
    EditSession &m_session;
    PasteTextView &m_view;
};

}  // namespace Inkbay
