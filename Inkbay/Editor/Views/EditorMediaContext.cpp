#include "Inkbay/Editor/Views/EditorMediaContext.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Platform/OutsideFile.h"
#include "Inkbay/Platform/PrivateTempFolder.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QDesktopServices>
#include <QFutureWatcher>
#include <QTextCursor>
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
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, guard, done = std::move(done)] {
            const auto result = watcher->result();
            watcher->deleteLater();
            if (guard)
                done(result);
        });
        watcher->setFuture(QtConcurrent::run([source, read = m_read] { return EditorImages::importImage(source, read); }));
    }

private:
    EditorImages::FileReader m_read;
};

class DesktopFileOpener final : public FileOpener {
public:
    bool open(const QString &path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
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

EditorMediaContext::EditorMediaContext(RichEditor &editor, PasteTextView &view)
    : editor(editor), view(view), encoder(ImageEncoder::background()), opener(FileOpener::desktop()), fileSizeCap(OutsideFile::defaultSizeCap)
{
}

PrivateTempFolder *EditorMediaContext::tempFolder() const
{
    if (!m_tempFolder)
        m_tempFolder = PrivateTempFolder::application();
    return m_tempFolder.get();
}

bool EditorMediaContext::isEditable() const
{
    return !editor.isReadOnly() && !view.isReadOnly() && !view.isRetiringFromNavigation();
}

RichText::Range EditorMediaContext::selection() const
{
    return editor.text().textRange(view.textCursor());
}

void EditorMediaContext::select(RichText::Range range)
{
    QTextCursor cursor(view.document());
    editor.text().select(cursor, range);
    view.setTextCursor(cursor);
}

RichText::Attributes EditorMediaContext::typingAttributes() const
{
    return RichText::DocumentBridge::attributes(view.currentCharFormat(), view.textCursor().blockFormat());
}

void EditorMediaContext::setTypingAttributes(const RichText::Attributes &attributes)
{
    view.setCurrentCharFormat(RichText::DocumentBridge::charFormat(attributes));
}

void EditorMediaContext::replace(RichText::Range range, const RichText::AttributedString &content)
{
    editor.text().replaceCharacters(range, content);
    select(RichText::Range{range.location + content.length(), 0});
}

}  // namespace Inkbay
