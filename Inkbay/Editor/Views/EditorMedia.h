#pragma once

#include "Inkbay/Editor/Views/EditorCopy.h"
#include "Inkbay/Editor/Views/EditorDrops.h"
#include "Inkbay/Editor/Views/EditorMediaContext.h"
#include "Inkbay/Editor/Views/EditorPaste.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"

#include <QObject>

#include <memory>

namespace Inkbay {

class PasteTextView;
class PrivateTempFolder;

// Photos, paste, copy, Copy Mode and drag and drop of one editor, each a part of its own over one
// shared context; the view's pointer and drag events reach the part they are for from here.
class EditorMedia : public QObject {
    Q_OBJECT
public:
    EditorMedia(EditSession &session, PasteTextView &view, EditorPorts ports);
    ~EditorMedia() override;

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
