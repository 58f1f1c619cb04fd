#pragma once

#include "EditorTestSupport.h"
#include "WaitFor.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Platform/PrivateTempFolder.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

namespace EditorTest {


// "Intro\n" then a code block of two lines.
inline AttributedString codeNote()
{
    // The code run differs from body text in its background colour alone, and has no line end
    // after its last line, so the block runs to the end of the note.
    AttributedString stored(QStringLiteral("Intro\n"), body());
    Attributes code = body();
    code.backgroundColor = NoteCodeBlockPresentation::storageMarkerColor();
    stored.append(AttributedString(QStringLiteral("let a = 1\nlet b = 2"), code));
    return stored;
}

// Encoded test pictures: a gradient so that JPEG has something to compress.
inline QImage picture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    // The remainders keep the channels within 0 to 255: pixel (40, 60) gets red 280 % 256 = 24,
    // green 300 % 256 = 44 and blue 300 % 256 = 44. Equal sizes give equal pixels.
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, ((x + y) * 3) % 256));
    return image;
}

// A negative quality leaves the writer's default. A failed write is reported with EXPECT because
// GoogleTest's ASSERT macros need a function returning void; the caller still gets whatever bytes
// were written.
inline QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0)
        writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

inline QByteArray pngBytes(int width, int height) { return encoded(picture(width, height), "png"); }

// Records the files the editor asks the desktop to open.
class RecordingOpener final : public FileOpener {
public:
    // Paths in the order they were asked for. The answer is always success, so the editor goes on
    // as if the desktop had taken the file.
    QStringList opened;
    bool open(const QString &path) override
    {
        opened.append(path);
        return true;
    }
};

// Holds every encoding until the test finishes it.
class HeldEncoder final : public ImageEncoder {
public:
    // The context is a QPointer, which turns null when its object is destroyed, so a request can
    // outlive the object that asked for it.
    struct Request {
        EditorImages::ImageSource source;
        QPointer<QObject> context;
        Done done;
    };
    QList<Request> requests;
    void encode(const EditorImages::ImageSource &source, QObject *context, Done done) override
    {
        requests.append({source, context, std::move(done)});
    }
    // Finishes the oldest request with the real import of its source.
    void finishNext()
    {
        // Needs a pending request, since takeFirst() may not be called on an empty list. The
        // request leaves the list before its callback runs, so a callback that encodes again just
        // appends a new one. If the context is gone, the request is dropped without a call.
        Request request = requests.takeFirst();
        if (request.context)
            request.done(EditorImages::importImage(request.source, EditorImages::outsideFileReader()));
    }
};

struct MediaHarness {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QTemporaryDir temp;
    std::shared_ptr<PrivateTempFolder> folder;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
    std::shared_ptr<HeldEncoder> encoder = std::make_shared<HeldEncoder>();
    // The save callback appends to both lists together, so equal indexes belong to the same
    // hand-over.
    QList<QMap<QString, QByteArray>> handedOriginals;
    QList<AttributedString> handedTexts;
    int imagesInserted = 0;
    // Declared last and therefore destroyed first, while the lists its callback writes to, the
    // scheduler and the temporary directory still exist.
    std::unique_ptr<RichEditor> editor;

    // `adjust` changes the outside services the editor is given (the test's own folder, opener and
    // held encoder by default).
    explicit MediaHarness(const AttributedString &stored = {}, const QMap<QString, QByteArray> &originals = {}, bool readable = true,
                          const std::function<void(EditorPorts &)> &adjust = {})
    {
        folder = PrivateTempFolder::open(temp.path(), QStringLiteral("inkbay"));
        // An empty note is passed as no bytes at all, not as the RTFD of an empty text. With
        // `readable` false the bytes cannot be parsed, while the plain string of `stored` is still
        // handed over beside them.
        const QByteArray rich = readable ? (stored.isEmpty() ? QByteArray() : writeRtfd(stored)) : QByteArray("not rich text");
        EditorPorts ports;
        ports.tempFolder = folder;
        ports.opener = opener;
        ports.encoder = encoder;
        // Runs after the defaults are set, so it can replace any of them; a replaced opener or
        // encoder leaves the harness's own member without requests.
        if (adjust)
            adjust(ports);
        editor = std::make_unique<RichEditor>(
            RichEditor::Note{QUuid::createUuid(), rich, stored.string(), originals}, appearance(15), scheduler,
            [this](const AttributedString &text, const QMap<QString, QByteArray> &o) {
                handedTexts.append(text);
                handedOriginals.append(o);
            },
            nullptr, std::move(ports));
        QObject::connect(&media(), &EditorMedia::imageInserted, [this] { ++imagesInserted; });
        editor->resize(500, 400);
        editor->show();
        scheduler->runPending();
    }

    EditorMedia &media() { return editor->media(); }
    PasteTextView *view() { return editor->textView(); }
    QString string() { return editor->text().string(); }
    void select(qsizetype from, qsizetype length = 0)
    {
        // The first setPosition moves anchor and caret together, the second the caret alone:
        // select(6, 4) anchors at 6 with the caret at 10, and a length of 0 gives a bare caret.
        // The view changes when the cursor is set back on it.
        QTextCursor cursor(view()->document());
        cursor.setPosition(int(from));
        cursor.setPosition(int(from + length), QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    void moveToEnd() { select(editor->text().length()); }
    // Runs the event loop and the editor's turns until a paste read on a worker has all arrived.
    bool arrive(const std::function<void()> &eachTurn = {})
    {
        // The limit is real time, not the fake scheduler's, so a paste that never ends makes this
        // return false instead of hanging. With no paste under way it returns true at once.
        QElapsedTimer clock;
        clock.start();
        while (media().pasting().isPasting() && clock.elapsed() < faultDeadlineMs) {
            QCoreApplication::processEvents();
            scheduler->advance(1);
            if (eachTurn)
                eachTurn();
        }
        return !media().pasting().isPasting();
    }
    // A paste, and whatever of it arrives later: true when the text changed.
    bool pasted(const QMimeData &data)
    {
        // The wait happens even when paste() reports no change, so no paste is left running into
        // the next step.
        const bool changed = media().pasting().paste(data);
        const bool arrived = arrive();
        EXPECT_TRUE(arrived) << "the paste never arrived";
        return changed && arrived;
    }
    QList<qsizetype> photoIndexes()
    {
        QList<qsizetype> indexes;
        for (qsizetype i = 0; i < editor->text().length(); ++i)
            if (EditorImages::isImageAttachment(editor->text().attributesAt(i)))
                indexes.append(i);
        return indexes;
    }
};

// Ports under which a paste larger than `size` arrives a few paragraphs a turn.
inline std::function<void(EditorPorts &)> backgroundPasteAbove(qsizetype size)
{
    return [size](EditorPorts &ports) { ports.backgroundPasteSize = size; };
}

inline AttributedString photoNote(const QString &before, const QByteArray &bytes, const QString &after, const QString &name = QStringLiteral("photo.png"))
{
    // The photo follows `before` directly, so its index is before.length().
    AttributedString s(before, body());
    s.append(AttributedString::fromAttachment(Attachment{name, bytes, {}}, body()));
    s.append(AttributedString(after, body()));
    return s;
}

}  // namespace EditorTest
