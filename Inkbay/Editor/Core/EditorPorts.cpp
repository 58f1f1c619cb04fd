/*
 * Supplies the desktop versions of the editor's ports: image imports on a worker thread, file
 * opening and the clipboard. Callers get them through the static factories and see just the
 * interfaces.
 */
#include "Inkbay/Editor/Core/EditorPorts.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace Inkbay {

namespace {

class BackgroundEncoder final : public ImageEncoder {
public:
    explicit BackgroundEncoder(EditorImages::FileReader read) : m_read(std::move(read)) {}
    void encode(const EditorImages::ImageSource &source, QObject *context, Done done) override
    {
        auto *watcher = new QFutureWatcher<std::optional<EditorImages::ImportedImage>>();
        const QPointer<QObject> guard(context);
        // The watcher is its own receiver, so the result arrives on the thread that called encode,
        // which needs a running event loop. The guard drops the result if the context is gone by
        // then, and the watcher is released either way.
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, guard, done = std::move(done)] {
            const auto result = watcher->result();
            watcher->deleteLater();
            if (guard)
                done(result);
        });
        // Started after the connection so that the finish cannot be missed. The task holds copies
        // of the source and reader, so it can outlive this encoder.
        watcher->setFuture(QtConcurrent::run([source, read = m_read] { return EditorImages::importImage(source, read); }));
    }

private:
    EditorImages::FileReader m_read;
};

class DesktopFileOpener final : public FileOpener {
public:
    bool open(const QString &path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

class SystemClipboard final : public TextClipboard {
public:
    void setText(const QString &text) override { QGuiApplication::clipboard()->setText(text); }
};

}  // namespace

std::shared_ptr<ImageEncoder> ImageEncoder::background(EditorImages::FileReader read)
{
    return std::make_shared<BackgroundEncoder>(std::move(read));
}

std::shared_ptr<FileOpener> FileOpener::desktop()
{
    return std::make_shared<DesktopFileOpener>();
}

std::shared_ptr<TextClipboard> TextClipboard::system()
{
    return std::make_shared<SystemClipboard>();
}

}  // namespace Inkbay
