#pragma once

#include "Inkbay/Editor/Views/EditorCopy.h"
#include "Inkbay/Editor/Views/EditorDrops.h"
#include "Inkbay/Editor/Views/EditorMediaContext.h"
#include "Inkbay/Editor/Views/EditorPaste.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace Inkbay {

class PasteTextView;
class PrivateTempFolder;
class RichEditor;

// Photos, paste, copy, Copy Mode and drag and drop of one editor, each a part of its own over one
// shared context; the view's pointer and drag events reach the part they are for from here.
class EditorMedia : public QObject {
    Q_OBJECT
public:
    EditorMedia(RichEditor &editor, PasteTextView &view);
    ~EditorMedia() override;

    // The picture of an import placeholder (the "photo" symbol), for the document's resource loading.
    static QVariant placeholderResource(int type, const QUrl &name);

    void setImageEncoder(std::shared_ptr<ImageEncoder> encoder) { m_context->encoder = std::move(encoder); }
    void setFileOpener(std::shared_ptr<FileOpener> opener) { m_context->opener = std::move(opener); }
    // The private folder for files handed to other programs; the application's by default.
    void setTempFolder(std::shared_ptr<PrivateTempFolder> folder) { m_context->setTempFolder(std::move(folder)); }
    void setFileSizeCap(qint64 bytes) { m_context->fileSizeCap = bytes; }
    // Runs a photo drag out of the view (QDrag::exec by default; tests look at the drag instead).
    using DragRunner = std::function<void(QDrag &)>;
    void setDragRunner(DragRunner runner) { m_context->dragRunner = std::move(runner); }
    qint64 fileSizeCap() const { return m_context->fileSizeCap; }

    EditorPaste &pasting() { return *m_paste; }
    EditorCopy &copying() { return *m_copy; }
    EditorDrops &dropping() { return *m_drops; }
    EditorPhotos &photos() { return *m_photos; }

signals:
    // A paste or an import added a photo ("Inkbay.imageInserted"); the note's id as upper-case text.
    void imageInserted(const QString &noteID);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PasteTextView &m_view;
    const std::unique_ptr<EditorMediaContext> m_context;
    const std::unique_ptr<EditorPhotos> m_photos;
    const std::unique_ptr<EditorCopy> m_copy;
    const std::unique_ptr<EditorPaste> m_paste;
    const std::unique_ptr<EditorDrops> m_drops;
};

}  // namespace Inkbay
