#pragma once

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Platform/OutsideFile.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDrag;

namespace Inkbay {

class PrivateTempFolder;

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

// Where copied text goes: the desktop's clipboard, or a test's.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    virtual void setText(const QString &text) = 0;
    static std::shared_ptr<TextClipboard> system();
};

// What an editor reaches outside itself, given when it is made: the desktop's own unless a test
// gives others.
struct EditorPorts {
    std::shared_ptr<ImageEncoder> encoder = ImageEncoder::background();
    std::shared_ptr<FileOpener> opener = FileOpener::desktop();
    std::shared_ptr<TextClipboard> clipboard = TextClipboard::system();
    // The private folder for files handed to other programs; the application's when none.
    std::shared_ptr<PrivateTempFolder> tempFolder;
    // The largest file read from outside.
    qint64 fileSizeCap = OutsideFile::defaultSizeCap;
    // Runs a photo drag out of the view (QDrag::exec when none; tests look at the drag instead).
    std::function<void(QDrag &)> dragRunner;
    // A paste larger than this (characters of plain text, bytes of rich text) is read on a worker and
    // arrives a few paragraphs a turn. When none: plain text above PastedContent::backgroundBytes, and
    // rich text whatever its size (what reading it costs is not known before it is read).
    std::optional<qsizetype> backgroundPasteSize;
    // How long a paste waits for another program's clipboard item before it goes on behind a
    // placeholder, and how long that program may then keep the transfer idle.
    std::chrono::milliseconds clipboardFrame{40};
    std::chrono::milliseconds clipboardIdleTimeout{5000};
};

}  // namespace Inkbay
