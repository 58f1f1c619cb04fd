#pragma once

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QObject>

#include <functional>
#include <memory>

class QDrag;

namespace Inkbay {

class PasteTextView;
class PrivateTempFolder;
class RichEditor;

// Does an import's work away from the main thread: reads the dropped, pasted or copied files (the
// first that is an image) and makes the display copy (EditorImages::importImage). `done` runs on the
// main thread, and only while `context` still exists; none when no file read as an image. Tests hold
// the work and finish it when they choose.
class ImageEncoder {
public:
    using Done = std::function<void(std::optional<EditorImages::ImportedImage>)>;
    virtual ~ImageEncoder() = default;
    virtual void encode(const EditorImages::ImageSource &source, QObject *context, Done done) = 0;
    // QtConcurrent's pool reading with `read`, the result handed back through a queued call.
    static std::shared_ptr<ImageEncoder> background(EditorImages::FileReader read = EditorImages::outsideFileReader());
};

// Opens a file in the program the desktop chooses for it (the photo viewer for a photo).
class FileOpener {
public:
    virtual ~FileOpener() = default;
    virtual bool open(const QString &path) = 0;
    static std::shared_ptr<FileOpener> desktop();
};

// What the editor's copy, paste, drops and photos share: the editor and its view, the selection and
// typing attributes over the live document, and the outside services they reach.
class EditorMediaContext : public QObject {
    Q_OBJECT
public:
    EditorMediaContext(RichEditor &editor, PasteTextView &view);

    RichEditor &editor;
    PasteTextView &view;

    std::shared_ptr<ImageEncoder> encoder;
    std::shared_ptr<FileOpener> opener;
    // The private folder for files handed to other programs; the application's by default.
    PrivateTempFolder *tempFolder() const;
    void setTempFolder(std::shared_ptr<PrivateTempFolder> folder) { m_tempFolder = std::move(folder); }
    qint64 fileSizeCap;
    // Runs a photo drag out of the view (QDrag::exec when none; tests look at the drag instead).
    std::function<void(QDrag &)> dragRunner;

    // Text helpers over the live document.
    bool isEditable() const;
    RichText::Range selection() const;
    void select(RichText::Range range);
    RichText::Attributes typingAttributes() const;
    void setTypingAttributes(const RichText::Attributes &attributes);
    void replace(RichText::Range range, const RichText::AttributedString &content);

signals:
    // A paste or an import added a photo ("Inkbay.imageInserted"); the note's id as upper-case text.
    void imageInserted(const QString &noteID);

private:
    mutable std::shared_ptr<PrivateTempFolder> m_tempFolder;
};

}  // namespace Inkbay
