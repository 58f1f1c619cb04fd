#include "Inkbay/Editor/Views/EditorMedia.h"

#include "Inkbay/Editor/Core/CopyMode.h"
#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/PhotoDeleteControl.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Platform/OutsideFile.h"
#include "Inkbay/Platform/PrivateTempFolder.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFutureWatcher>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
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

EditorMedia::EditorMedia(RichEditor &editor, PasteTextView &view)
    : QObject(nullptr), m_editor(editor), m_view(view), m_encoder(ImageEncoder::background()), m_opener(FileOpener::desktop()),
      m_fileSizeCap(OutsideFile::defaultSizeCap)
{
    m_copyMode = std::make_unique<CopyModeWatcher>(editor.scheduler(), QGuiApplication::clipboard(),
                                                   [this](const QMimeData &) { captureNewClipboardItem(); });
    m_copyMode->onRestart = [this] { m_lastCopyModeInsertionEnd.reset(); };
    m_view.setMedia(this);
    m_view.viewport()->installEventFilter(this);
    connect(&m_view, &QTextEdit::textChanged, this, [this] {
        if (!m_pastingCopyModeItem)
            m_lastCopyModeInsertionEnd.reset();
        scheduleControlsUpdate();
    });
    connect(m_view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleControlsUpdate(); });
    connect(m_view.document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { scheduleControlsUpdate(); });
    // The editor gave the photos of the text it opened their ids and fitted sizes before it built
    // its document, at this width.
    if (m_view.viewport()->width() > 0)
        m_fittedWidth = m_view.viewport()->width();
}

EditorMedia::~EditorMedia()
{
    m_arrivalFill.cancel();
    m_view.setMedia(nullptr);
    m_view.viewport()->removeEventFilter(this);
    for (const auto &control : std::as_const(m_controls))
        delete control.data();
}

QVariant EditorMedia::placeholderResource(int type, const QUrl &name)
{
    if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("inkbay-attachment"))
        return {};
    const QString fileName = QUrl::fromPercentEncoding(name.path().toUtf8());
    const bool pasting = fileName.startsWith(PastedContent::placeholderPrefix);
    if (!pasting && !fileName.startsWith(EditorImages::importingPrefix))
        return {};
    QImage image(28 * 2, 22 * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor tint = QGuiApplication::palette().color(QPalette::PlaceholderText);
    painter.drawPixmap(QRectF(3, 0, 22, 22), SymbolCatalog::pixmap(pasting ? QStringLiteral("doc.on.clipboard") : QStringLiteral("photo"), 22, tint, 2), QRectF());
    painter.end();
    return image;
}

PrivateTempFolder *EditorMedia::tempFolder() const
{
    if (!m_tempFolder)
        m_tempFolder = PrivateTempFolder::application();
    return m_tempFolder.get();
}

bool EditorMedia::isEditable() const
{
    return !m_editor.isReadOnly() && !m_view.isReadOnly() && !m_view.isRetiringFromNavigation();
}

RichText::Range EditorMedia::selection() const
{
    return m_editor.text().textRange(m_view.textCursor());
}

void EditorMedia::select(RichText::Range range)
{
    QTextCursor cursor(m_view.document());
    m_editor.text().select(cursor, range);
    m_view.setTextCursor(cursor);
}

RichText::Attributes EditorMedia::typingAttributes() const
{
    return RichText::DocumentBridge::attributes(m_view.currentCharFormat(), m_view.textCursor().blockFormat());
}

void EditorMedia::setTypingAttributes(const RichText::Attributes &attributes)
{
    m_view.setCurrentCharFormat(RichText::DocumentBridge::charFormat(attributes));
}

void EditorMedia::replace(RichText::Range range, const RichText::AttributedString &content)
{
    m_editor.text().replaceCharacters(range, content);
    select(RichText::Range{range.location + content.length(), 0});
}

bool EditorMedia::isInCode() const
{
    if (m_pastingCopyModeItem)
        return false;
    return NoteCodeBlockPresentation::isActive(m_editor.text(), selection().location)
        || typingAttributes().display.contains(NoteCodeBlockPresentation::blockKey);
}

bool EditorMedia::isInQuote() const
{
    return typingAttributes().display.value(NoteQuotePresentation::blockKey).toBool();
}

bool EditorMedia::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view.viewport())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePress(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return mouseMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        m_pendingDrag.reset();
        return false;
    case QEvent::MouseButtonDblClick:
        return mouseDoubleClick(static_cast<QMouseEvent *>(event));
    case QEvent::ContextMenu:
        return contextMenu(static_cast<QContextMenuEvent *>(event));
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return dragMove(static_cast<QDragMoveEvent *>(event));
    case QEvent::Drop:
        return drop(static_cast<QDropEvent *>(event));
    case QEvent::Resize:
        if (EditorImages::shouldRefit(m_fittedWidth, m_view.viewport()->width()))
            fitAttachments();
        scheduleControlsUpdate();
        return false;
    default:
        return false;
    }
}

void EditorMedia::scheduleControlsUpdate()
{
    if (m_controlsUpdateQueued)
        return;
    m_controlsUpdateQueued = true;
    m_editor.scheduler()->nextTurn([self = QPointer<EditorMedia>(this)] {
        if (!self)
            return;
        self->m_controlsUpdateQueued = false;
        self->updatePhotoDeleteControls();
    });
}

}  // namespace Inkbay
