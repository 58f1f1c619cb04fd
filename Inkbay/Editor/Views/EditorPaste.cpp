#include "Inkbay/Editor/Views/EditorPaste.h"

#include "Inkbay/Editor/Core/CopyMode.h"
#include "Inkbay/Editor/Views/EditorMediaContext.h"
#include "Inkbay/Editor/Views/EditorPhotos.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/ImportedRichText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Platform/ClipboardTransfer.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/LargeBuffers.h"
#include "Inkbay/RichText/Html.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSemaphore>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace Inkbay {

using RichText::AttributedString;
using RichText::AttributedStringText;
using RichText::Attributes;
using RichText::Range;

namespace {

// Code typing attributes over the note's body attributes: the code values win.
Attributes codeTyping(const NoteAppearance &appearance)
{
    const Attributes base = RichTextSizing::typingAttributes(appearance);
    Attributes code = NoteCodeBlockPresentation::typingAttributes(appearance);
    if (!code.font)
        code.font = base.font;
    if (!code.foregroundColor)
        code.foregroundColor = base.foregroundColor;
    if (!code.paragraphStyle)
        code.paragraphStyle = base.paragraphStyle;
    if (!code.kern)
        code.kern = base.kern;
    for (auto it = base.display.cbegin(); it != base.display.cend(); ++it)
        if (!code.display.contains(it.key()))
            code.display.insert(it.key(), it.value());
    return code;
}

// What a paste of an item puts in, decided in one order for every paste: Copy Mode's text, text into
// code, the best rich text, a photo (files, encoded bytes or the platform's pixels), or the plain text.
struct PastePlan {
    enum class Kind { copyModeText, codeText, rich, photoFiles, photoBytes, platformPhoto, plainText, nothing };
    Kind kind = Kind::nothing;
    PasteTypes::PlainText plain;  // decoded only where it goes in at once
    QString richType;                // rich
    QStringList files;               // photoFiles
    QByteArray photo;                // photoBytes and platformPhoto, encoded
    QSize photoSize;                 // photoBytes and platformPhoto
};

struct PasteSituation {
    qint64 fileSizeCap = 0;
    bool copyModeText = false;   // Copy Mode takes a text item as plain text
    bool copyModeImage = false;  // Copy Mode takes an image item as a photo, whatever rich text it offers
    bool inCode = false;
};

PastePlan planPaste(const QMimeData &data, const PasteSituation &situation)
{
    using Kind = PastePlan::Kind;
    PastePlan plan;
    plan.plain = PasteTypes::plainText(data);
    const bool hasString = PasteTypes::offersString(data);
    const auto decided = [&plan](Kind kind) {
        plan.kind = kind;
        return plan;
    };
    // A browser's copied image offers its pixels beside the page's rich text: the pixels win.
    std::optional<QByteArray> bytes;
    if (BrowserPhotoPaste::prefersCopiedPixels(data)) {
        bytes = EditorImages::imageBytes(data);
        if (!bytes)
            plan.files = EditorImages::imageFiles(data, situation.fileSizeCap);
    }
    if (situation.copyModeText && hasString)
        return decided(Kind::copyModeText);
    if (situation.inCode && hasString)
        return decided(Kind::codeText);
    plan.richType = PasteTypes::firstRichType(data);
    if (!situation.copyModeImage && !bytes && plan.files.isEmpty() && !plan.richType.isEmpty())
        return decided(Kind::rich);
    if (!bytes && plan.files.isEmpty() && (plan.richType.isEmpty() || situation.copyModeImage)) {
        bytes = EditorImages::imageBytes(data);
        if (!bytes)
            plan.files = EditorImages::imageFiles(data, situation.fileSizeCap);
    }
    if (!bytes && !plan.files.isEmpty())
        return decided(Kind::photoFiles);
    if (bytes) {
        if (const auto size = EditorImages::imageSize(*bytes)) {
            plan.photo = *bytes;
            plan.photoSize = *size;
            return decided(Kind::photoBytes);
        }
    }
    // Pixels offered only as a platform image (no encoded bytes): kept as PNG.
    if (data.hasImage() && !data.hasFormat(EditorImages::pngType) && !data.hasFormat(EditorImages::tiffType)
        && !data.hasFormat(EditorImages::jpegType)) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull()) {
            if (const auto png = ImageHelpers::pngData(image)) {
                plan.photo = *png;
                plan.photoSize = image.size();
                return decided(Kind::platformPhoto);
            }
        }
    }
    return decided(plan.plain.isEmpty() ? Kind::nothing : Kind::plainText);
}

// The reading of a text the plan puts in; none for a photo or nothing.
std::optional<PastedContent::Request> textRequest(const PastePlan &plan, const QMimeData &data, PastedContent::Request request)
{
    using Kind = PastedContent::Request::Kind;
    request.undecoded = plan.plain;
    switch (plan.kind) {
    case PastePlan::Kind::codeText:
        request.kind = Kind::codePlain;
        return request;
    case PastePlan::Kind::rich:
        request.kind = plan.richType == EditorImages::rtfdType ? Kind::rtfd : plan.richType == QLatin1String("text/html") ? Kind::html : Kind::rtf;
        if (request.kind == Kind::html)
            request.text = data.html();
        else
            request.bytes = data.data(plan.richType);
        return request;
    case PastePlan::Kind::copyModeText:
    case PastePlan::Kind::plainText:
        request.kind = Kind::plain;
        return request;
    default:
        return std::nullopt;
    }
}

}  // namespace

struct EditorPaste::PasteContext {
    QSet<QString> idsBefore;
    Range selection;
    qsizetype length = 0;
    bool inCode = false;
    bool inQuote = false;
};

// A large paste on its way: read on a worker, then put in place of its placeholder a few paragraphs a turn.
struct EditorPaste::ArrivingPaste {
    QString name;  // the placeholder's
    PastedContent::Request request;
    PasteContext context;
    QFuture<PastedContent::Content> reading;
    std::optional<PastedContent::Content> content;  // once read
    qsizetype filled = 0;                           // characters of the content in the document
    qsizetype inserted = 0;                         // characters the document gained before the placeholder
    QTextCursor at;                                 // at the placeholder, moved along by edits around it
    // Another program's clipboard item still on its way (the request then holds only the paste's place).
    std::optional<QFuture<ClipboardTransfer::Result>> transfer;
    std::shared_ptr<std::atomic<bool>> cancelled;
    ArrivingPaste() = default;
    ArrivingPaste(const ArrivingPaste &) = delete;
    ArrivingPaste &operator=(const ArrivingPaste &) = delete;
    ~ArrivingPaste()
    {
        if (cancelled)
            *cancelled = true;
    }
};

EditorPaste::EditorPaste(EditorMediaContext &context, EditorPhotos &photos)
    : m_context(context), m_photos(photos), m_session(context.session), m_view(context.view),
      m_backgroundPasteSize(context.ports.backgroundPasteSize.value_or(PastedContent::backgroundBytes)),
      m_backgroundRichPasteSize(context.ports.backgroundPasteSize.value_or(-1))
{
    m_copyMode = std::make_unique<CopyModeWatcher>(m_session.scheduler(), QGuiApplication::clipboard(),
                                                   [this](const QMimeData &) { captureNewClipboardItem(); });
    m_copyMode->onRestart = [this] { m_lastCopyModeInsertionEnd.reset(); };
    connect(&m_view, &QTextEdit::textChanged, this, [this] {
        if (!m_pastingCopyModeItem)
            m_lastCopyModeInsertionEnd.reset();
    });
}

EditorPaste::~EditorPaste()
{
    m_arrivalFill.cancel();
}

bool EditorPaste::canPaste(const QMimeData &data) const
{
    return data.hasText() || data.hasImage() || data.hasUrls() || !PasteTypes::firstRichType(data).isEmpty()
        || data.hasFormat(EditorImages::pngType) || data.hasFormat(EditorImages::tiffType) || data.hasFormat(EditorImages::jpegType);
}

bool EditorPaste::insertPastedContent(const AttributedString &content, Range range)
{
    if (!m_context.isEditable())
        return false;
    DocumentText &text = m_session.text();
    const Range inside{std::min(range.location, text.length()), std::max<qsizetype>(0, std::min(range.end(), text.length()) - range.location)};
    if (!range.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(text, inside)) {
        m_session.openAllFolds();
        return false;
    }
    m_context.replace(range, content);
    return true;
}

bool EditorPaste::paste(const QMimeData &data)
{
    if (!m_context.isEditable())
        return false;
    DocumentText &text = m_session.text();
    const Range selected = m_context.selection();
    EditorBreadcrumbs::record(QStringLiteral("paste"), m_session.diagnosticDetails(selected), true);
    // A paste over a folded code block would drop its hidden lines: nothing is pasted, every fold opens.
    if (!selected.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(text, selected)) {
        m_session.openAllFolds();
        return false;
    }
    const bool changed = m_session.edit(EditSession::EditKind::undoable, QStringLiteral("Paste"), [&] {
        const PasteContext context = pasteContext();
        const NoteAppearance appearance = m_session.appearance();
        const PastePlan plan = planPaste(data, {m_context.ports.fileSizeCap, m_pastingCopyModeItem && !m_pastingCopyModeImage,
                                                m_pastingCopyModeItem && m_pastingCopyModeImage, context.inCode});
        // A large paste of text or rich text is read away from the interface thread; what it reads is
        // copied here (cheap), the reading and converting are not.
        std::optional<PastedContent::Request> request = textRequest(plan, data, pasteRequest(context));
        const auto arrives = [&] {
            const qsizetype atOnce = plan.kind == PastePlan::Kind::rich ? m_backgroundRichPasteSize : m_backgroundPasteSize;
            if (m_pastingCopyModeItem || request->size() <= atOnce) {
                request->decodePlain();
                return false;
            }
            beginArrivingPaste(std::move(*request), context);
            return true;
        };
        switch (plan.kind) {
        case PastePlan::Kind::copyModeText:
            return pastePlainString(plan.plain.string(), RichTextSizing::typingAttributes(appearance), context, false);
        case PastePlan::Kind::codeText: {
            if (arrives())
                return true;
            const QString &plain = request->text;
            m_context.replace(selected, AttributedString(plain, m_context.typingAttributes()));
            // The edit holds back what typing does after each key: the pasted lines take the card's
            // colour, and the block its insets, here. Typing goes on as after typed code, in the look
            // of the line it continues (fresh code attributes there would pad the line a second time
            // at the next Return).
            NoteCodeBlockPresentation::styleTyped(text, Range{selected.location, text.length() - context.length + selected.length}, appearance);
            m_session.codeChanged();
            if (plain.isEmpty())
                m_context.setTypingAttributes(codeTyping(appearance));
            return !plain.isEmpty() || !selected.isEmpty();
        }
        case PastePlan::Kind::rich:
            if (arrives())
                return true;
            return insertRich(*request, context);
        case PastePlan::Kind::photoFiles:
            // Images offered as files are read by an import, away from the main thread.
            m_photos.beginImport(EditorImages::ImageSource{QByteArray(), plan.files, m_context.ports.fileSizeCap}, selected, QStringLiteral("Paste"));
            finish(context, true);
            return true;
        case PastePlan::Kind::photoBytes:
        case PastePlan::Kind::platformPhoto:
            insertPhoto(plan.photo, plan.photoSize);
            finish(context, false);
            return true;
        case PastePlan::Kind::plainText:
            if (arrives())
                return true;
            return pastePlainString(request->text, m_context.typingAttributes(), context, true);
        case PastePlan::Kind::nothing:
            break;
        }
        return false;
    });
    if (!m_arriving.isEmpty())
        m_session.beginArrival([this] { return completedText(); });
    return changed;
}

EditorPaste::PasteContext EditorPaste::pasteContext() const
{
    PasteContext context;
    const auto keys = m_session.imageOriginals().keys();
    context.idsBefore = QSet<QString>(keys.cbegin(), keys.cend());
    context.selection = m_context.selection();
    context.length = m_session.text().length();
    context.inCode = isInCode();
    context.inQuote = isInQuote();
    return context;
}

PastedContent::Request EditorPaste::pasteRequest(const PasteContext &context) const
{
    PastedContent::Request request;
    request.appearance = m_session.appearance();
    request.typing = m_context.typingAttributes();
    request.attributes = request.typing;
    request.inCode = context.inCode;
    request.inQuote = context.inQuote;
    return request;
}

bool EditorPaste::pastePlainString(const QString &plain, const Attributes &attributes, const PasteContext &context, bool asImported)
{
    const PastedContent::Content content = PastedContent::plain(plain, attributes, m_context.typingAttributes(), m_session.appearance(), context.inQuote, asImported);
    // Text holding a link becomes content with a chip; any other text goes in as typed.
    if (content.normalised) {
        if (!insertPastedContent(content.text, context.selection))
            return false;
        finish(context, true);
        return true;
    }
    m_context.replace(context.selection, content.text);
    finish(context, false);
    return true;
}

bool EditorPaste::standardPaste(const QMimeData &data)
{
    // The standard paste here is plain text only.
    const QString plain = PasteTypes::plainText(data).string();
    if (plain.isEmpty())
        return false;
    m_context.replace(m_context.selection(), AttributedString(plain, m_context.typingAttributes()));
    return true;
}

bool EditorPaste::insertRich(const PastedContent::Request &request, const PasteContext &context)
{
    auto read = PastedContent::readRich(request.kind, request.bytes, request.text);
    if (!read || read->isEmpty()) {
        const bool changed = !request.plain.isEmpty();
        if (changed)
            m_context.replace(m_context.selection(), AttributedString(request.plain, m_context.typingAttributes()));
        finish(context, false);
        return changed;
    }
    const AttributedString content = PastedContent::rich(std::move(*read), request.appearance, context.inCode, context.inQuote);
    if (!insertPastedContent(content, context.selection))
        return false;
    finish(context, true);
    return true;
}

double EditorPaste::maximumPhotoWidth() const
{
    const double container = m_view.viewport()->width() - 2 * m_view.horizontalInset();
    return std::max(container - 40, 100.0);
}

void EditorPaste::insertPhoto(const QByteArray &original, const QSize &pixelSize)
{
    const QString id = uuidText(QUuid::createUuid());
    // Kept even when no display copy can be made: only originals of photos in the text reach the store.
    m_session.imageOriginals().insert(id, original);
    const double width = std::min(double(pixelSize.width()), maximumPhotoWidth());
    const double height = width * pixelSize.height() / std::max(pixelSize.width(), 1);
    const auto copy = EditorImages::thumbnailData(original);
    if (!copy)
        return;
    const auto attachment = EditorImages::displayImageAttachment(*copy, id, QRectF(0, 0, width, height));
    m_context.replace(m_context.selection(), AttributedString::fromAttachment(attachment, RichTextSizing::photoTypingAttributes(m_session.appearance())));
}

void EditorPaste::finish(const PasteContext &context, bool normalised)
{
    const qsizetype inserted = m_session.text().length() - context.length + context.selection.length;
    finishInserted(context, Range{context.selection.location, inserted}, normalised, true, nullptr);
}

void EditorPaste::finishInserted(const PasteContext &context, Range inserted, bool normalised, bool caretAfter, const PastedContent::Content *arrived)
{
    DocumentText &text = m_session.text();
    const NoteAppearance appearance = m_session.appearance();
    if (inserted.length > 0 && context.inCode) {
        NoteCodeBlockPresentation::apply(text, text.paragraphRange(inserted), appearance);
        if (caretAfter)
            m_context.setTypingAttributes(codeTyping(appearance));
    } else if (inserted.length > 0) {
        if (!normalised)
            ImportedRichText::normalize(text, inserted, appearance);
        Attributes typing = RichTextSizing::typingAttributes(appearance);
        if (context.inQuote)
            typing.display.insert(NoteQuotePresentation::blockKey, true);
        if (caretAfter)
            m_context.setTypingAttributes(typing);
    }
    // Content read on a worker holds no photo that needs preparing unless it holds attachments, and
    // its links are found already: only the paragraphs where it meets the note are read again.
    if (!arrived || arrived->attachments) {
        m_photos.prepareImageAttachmentsForEditing();
        m_photos.fitAttachments();
    }
    if (arrived && !context.inCode) {
        NoteLinkPresentation::detect(text, Range{inserted.location, 0});
        NoteLinkPresentation::detect(text, Range{inserted.end(), 0});
    } else {
        NoteLinkPresentation::detect(text);
    }
    const auto keys = m_session.imageOriginals().keys();
    for (const QString &id : keys)
        if (!context.idsBefore.contains(id)) {
            emit m_context.imageInserted(uuidText(m_session.noteID()));
            break;
        }
}

std::shared_ptr<EditorPaste::ArrivingPaste> EditorPaste::placeArrivingPaste(const PasteContext &context, const Attributes &typing)
{
    // The note's text, its document and its copies grow a piece at a time from here on.
    LargeBuffers::growInPlace();
    auto paste = std::make_shared<ArrivingPaste>();
    paste->name = PastedContent::placeholder(uuidText(QUuid::createUuid())).fileName;
    paste->context = context;
    // The placeholder takes the typing attributes, so the paragraph it stands in keeps its style.
    Attributes attributes = typing;
    attributes.attachment = PastedContent::placeholder(paste->name.mid(PastedContent::placeholderPrefix.size()));
    m_context.replace(context.selection, AttributedString::fromAttachment(*attributes.attachment, attributes));
    // Typing right after the placeholder is text, not more of the placeholder.
    Attributes after = typing;
    after.attachment.reset();
    m_context.setTypingAttributes(after);
    paste->at = QTextCursor(m_view.document());
    paste->at.setPosition(m_session.text().documentPosition(context.selection.location));
    return paste;
}

void EditorPaste::beginArrivingPaste(PastedContent::Request request, const PasteContext &context)
{
    auto paste = placeArrivingPaste(context, request.typing);
    paste->request = std::move(request);
    paste->reading = QtConcurrent::run([request = paste->request] { return PastedContent::prepare(request); });
    auto *watcher = new QFutureWatcher<PastedContent::Content>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, weak = std::weak_ptr<ArrivingPaste>(paste)] {
        watcher->deleteLater();
        const auto arrived = weak.lock();
        if (!arrived)
            return;
        if (!arrived->content)
            arrived->content = watcher->result();
        if (!m_arriving.isEmpty() && m_arriving.first() == arrived)
            fillArrivingPaste();
    });
    watcher->setFuture(paste->reading);
    m_arriving.append(paste);
}

std::optional<qsizetype> EditorPaste::arrivingPlaceholder(ArrivingPaste &paste) const
{
    DocumentText &text = m_session.text();
    const auto holds = [&](qsizetype index) {
        if (index < 0 || index >= text.length())
            return false;
        const Attributes a = text.attributesAt(index);
        return a.attachment && a.attachment->fileName == paste.name;
    };
    const qsizetype at = text.textPosition(paste.at.position());
    if (holds(at))
        return at;
    // The document was filled anew (a change of typography): the placeholder is looked for once.
    std::optional<qsizetype> found;
    text.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, text.length()}, [&](const Range &range, const Attributes &a) {
        if (!found && a.attachment && a.attachment->fileName == paste.name)
            found = range.location;
    });
    if (found)
        paste.at.setPosition(text.documentPosition(*found));
    return found;
}

void EditorPaste::adaptArrivingPaste(ArrivingPaste &paste) const
{
    if (!paste.content)
        paste.content = paste.reading.result();
    // Read in another typography than the note now has: the rest is shown in the note's.
    const NoteAppearance appearance = m_session.appearance();
    if (!(paste.request.appearance == appearance)) {
        const AttributedString rest = paste.content->text.substring(Range{paste.filled, paste.content->text.length() - paste.filled});
        paste.content->text = NoteTextForms::display(NoteTextForms::canonical(rest, paste.request.appearance), appearance).text;
        paste.request.appearance = appearance;
        paste.filled = 0;
    }
}

AttributedString EditorPaste::completedText()
{
    AttributedString text = m_session.text().value();
    for (const auto &paste : std::as_const(m_arriving)) {
        if (paste->transfer)
            resolveTransfer(*paste);
        adaptArrivingPaste(*paste);
        const AttributedString &content = paste->content->text;
        PastedContent::replacePlaceholder(text, paste->name, content.substring(Range{paste->filled, content.length() - paste->filled}));
    }
    return text;
}

void EditorPaste::fillArrivingPaste()
{
    // As a long note fills in: a few milliseconds a turn, on a timer, so the window keeps answering.
    constexpr qsizetype charactersPerTurn = 4 * 1024;
    m_arrivalFill.cancel();
    while (!m_arriving.isEmpty()) {
        const std::shared_ptr<ArrivingPaste> paste = m_arriving.first();
        if (!paste->content)
            return;  // the end of its reading comes back here
        const std::optional<qsizetype> at = arrivingPlaceholder(*paste);
        if (!at) {
            // The placeholder was deleted: so is the paste.
            m_arriving.removeFirst();
            continue;
        }
        adaptArrivingPaste(*paste);
        const AttributedString &content = paste->content->text;
        const qsizetype end = RichText::DocumentBridge::pieceEnd(content.string(), paste->filled, charactersPerTurn);
        DocumentText &text = m_session.text();
        if (paste->filled == 0)
            text.makeRoom(text.length() + content.length(), text.value().runs().size() + content.runs().size());
        const AttributedString piece = content.substring(Range{paste->filled, end - paste->filled});
        paste->filled = end;
        if (end >= content.length()) {
            m_arriving.removeFirst();
            completeArrivingPaste(*paste, *at, piece);
        } else {
            const qsizetype before = text.length();
            m_session.edit(EditSession::EditKind::arriving, QString(), [&] {
                m_view.changeAtScrollingWidth([&] { text.replaceCharacters(Range{*at, 0}, piece); });
                return true;
            });
            paste->inserted += text.length() - before;
        }
        break;
    }
    if (m_arriving.isEmpty()) {
        m_session.endArrival();
        return;
    }
    if (m_arriving.first()->content)
        m_arrivalFill = m_session.scheduler()->after(1, [this] { fillArrivingPaste(); });
}

void EditorPaste::completeArrivingPaste(ArrivingPaste &paste, qsizetype at, const AttributedString &last)
{
    DocumentText &text = m_session.text();
    const qsizetype start = std::max<qsizetype>(0, at - paste.inserted);
    // The caret that followed the placeholder follows the paste.
    const bool caretAfter = m_context.selection() == Range{at + 1, 0};
    m_session.edit(EditSession::EditKind::arriving, QString(), [&] {
        // The last piece goes in and the placeholder goes in one change of the document: the paragraph
        // they share (all of a paste that is one long paragraph) is laid out once, not once for each.
        const qsizetype before = text.length();
        m_view.changeAtScrollingWidth([&] {
            text.beginEditing();
            text.replaceCharacters(Range{at, 0}, last);
            text.replaceCharacters(Range{at + text.length() - before, 1}, AttributedString());
            text.endEditing();
        });
        const Range inserted{start, at - start + text.length() - before + 1};
        if (paste.request.kind == PastedContent::Request::Kind::codePlain) {
            // Typing goes on in the look of the line it continues, as after a paste at once.
            for (const qsizetype edge : {inserted.location, inserted.end()})
                NoteCodeBlockPresentation::styleTyped(text, text.paragraphRange(Range{std::min(edge, text.length()), 0}), m_session.appearance());
            m_session.codeChanged();
        } else {
            finishInserted(paste.context, inserted, paste.content->normalised, caretAfter, &*paste.content);
        }
        return true;
    });
}

namespace {

// What a paste reads of another program's item: the best rich type, the plain string, the first
// encoded image and a file list (the formats paste() looks at).
QList<QStringList> clipboardFormats()
{
    QStringList rich{EditorImages::rtfdType};
    rich += PasteTypes::rtfTypes();
    rich += QStringLiteral("text/html");
    return {rich, {QStringLiteral("text/plain")}, {EditorImages::pngType, EditorImages::tiffType, EditorImages::jpegType},
            {QStringLiteral("text/uri-list")}};
}

// The item as the toolkit's clipboard would have given it, made here on the interface thread.
std::unique_ptr<QMimeData> clipboardData(const ClipboardTransfer::Result &result)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto &[format, bytes] : result.formats)
        data->setData(format, bytes);
    return data;
}


}  // namespace

bool EditorPaste::pasteFromOtherProgram(const QMimeData &source)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || clipboard->ownsClipboard()
        || &source != clipboard->mimeData(QClipboard::Clipboard))
        return false;
    if (!m_context.isEditable())
        return true;
    const Range selected = m_context.selection();
    if (!selected.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(m_session.text(), selected)) {
        m_session.openAllFolds();
        return true;
    }
    ClipboardTransfer::Request request;
    request.wanted = clipboardFormats();
    request.idleTimeout = m_context.ports.clipboardIdleTimeout;
    request.maximumBytes = std::max<qint64>(RichText::ReadLimits{}.maximumInputBytes, m_context.ports.fileSizeCap);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<QSemaphore>();
    QFuture<ClipboardTransfer::Result> transfer = QtConcurrent::run([request, cancelled, done] {
        ClipboardTransfer::Request own = request;
        own.cancelled = cancelled.get();
        ClipboardTransfer::Result result = ClipboardTransfer::fetch(own);
        done->release();
        return result;
    });
    if (done->tryAcquire(1, int(m_context.ports.clipboardFrame.count()))) {
        const ClipboardTransfer::Result result = transfer.result();
        if (result.ok)
            paste(*clipboardData(result));
        else
            EditorBreadcrumbs::record(QStringLiteral("paste failed"), {{QStringLiteral("reason"), result.error}}, false);
        return true;
    }
    // Still on its way: a placeholder keeps its place and the note stays editable.
    std::shared_ptr<ArrivingPaste> arriving;
    m_session.edit(EditSession::EditKind::undoable, QStringLiteral("Paste"), [&] {
        const PasteContext context = pasteContext();
        arriving = placeArrivingPaste(context, m_context.typingAttributes());
        arriving->request = pasteRequest(context);
        arriving->transfer = transfer;
        arriving->cancelled = cancelled;
        return true;
    });
    if (!arriving) {
        *cancelled = true;
        return true;
    }
    m_arriving.append(arriving);
    auto *watcher = new QFutureWatcher<ClipboardTransfer::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, weak = std::weak_ptr<ArrivingPaste>(arriving)] {
        watcher->deleteLater();
        if (const auto paste = weak.lock())
            transferArrived(paste);
    });
    watcher->setFuture(transfer);
    m_session.beginArrival([this] { return completedText(); });
    return true;
}

void EditorPaste::resolveTransfer(ArrivingPaste &paste) const
{
    // The note is wanted whole now (leaving it, quitting): the item is waited for and read here.
    const ClipboardTransfer::Result result = paste.transfer->result();
    paste.transfer.reset();
    PastedContent::Content nothing;
    nothing.attachments = false;
    if (!result.ok) {
        paste.content = nothing;
        return;
    }
    const auto data = clipboardData(result);
    // Only a paste of text is put in here (Copy Mode does not take items this way).
    const PastePlan plan = planPaste(*data, {m_context.ports.fileSizeCap, false, false, paste.request.inCode});
    if (auto request = textRequest(plan, *data, paste.request)) {
        paste.request = std::move(*request);
        paste.content = PastedContent::prepare(paste.request);
    } else {
        // A photo is not read in a hurry: the note is stored without it.
        paste.content = nothing;
    }
}

void EditorPaste::transferArrived(const std::shared_ptr<ArrivingPaste> &arriving)
{
    const qsizetype index = m_arriving.indexOf(arriving);
    if (index < 0)
        return;
    if (!arriving->transfer) {
        // Read already, when the whole note was wanted: it arrives as any large paste.
        if (index == 0)
            fillArrivingPaste();
        return;
    }
    const ClipboardTransfer::Result result = arriving->transfer->result();
    arriving->transfer.reset();
    if (!result.ok)
        EditorBreadcrumbs::record(QStringLiteral("paste failed"), {{QStringLiteral("reason"), result.error}}, false);
    const std::optional<qsizetype> at = arrivingPlaceholder(*arriving);
    m_arriving.removeAt(index);
    if (at) {
        // The item goes where its placeholder is, through the same paste as an item that came at once;
        // a caret that moved away meanwhile stays where it is.
        const QTextCursor before = m_view.textCursor();
        const Attributes typing = m_context.typingAttributes();
        const bool caretAfter = m_context.selection() == Range{*at + 1, 0};
        m_session.edit(EditSession::EditKind::arriving, QString(), [&] {
            // The placeholder goes (all of it when nothing came: a failed transfer, an empty item), and the
            // paste starts where it was with the typing attributes it was given with.
            m_context.replace(Range{*at, 1}, AttributedString());
            m_context.setTypingAttributes(arriving->request.typing);
            if (result.ok)
                paste(*clipboardData(result));
            return true;
        });
        if (!caretAfter) {
            m_view.setTextCursor(before);
            m_context.setTypingAttributes(typing);
        }
    }
    if (m_arriving.isEmpty())
        m_session.endArrival();
    else if (m_arriving.first()->content)
        fillArrivingPaste();
}

bool EditorPaste::isInCode() const
{
    if (m_pastingCopyModeItem)
        return false;
    return NoteCodeBlockPresentation::isActive(m_session.text(), m_context.selection().location)
        || m_context.typingAttributes().display.contains(NoteCodeBlockPresentation::blockKey);
}

bool EditorPaste::isInQuote() const
{
    return m_context.typingAttributes().display.value(NoteQuotePresentation::blockKey).toBool();
}

void EditorPaste::setCopyModeActive(bool active)
{
    m_copyMode->setActive(active);
}

bool EditorPaste::isCopyModeActive() const
{
    return m_copyMode->isActive();
}

void EditorPaste::captureNewClipboardItem()
{
    if (!m_copyMode->isActive() || !m_context.isEditable() || !m_view.window()->isVisible())
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || CopyModeWatcher::isSecret(*data))
        return;
    // Classified without reading a file: an image file is read by the paste's import.
    const bool image = EditorImages::offersImage(*data, m_context.ports.fileSizeCap) || data->hasImage();
    const bool textItem = !image && (!PasteTypes::plainText(*data).isEmpty() || !PasteTypes::firstRichType(*data).isEmpty());
    if (!image && !textItem)
        return;
    DocumentText &text = m_session.text();
    const Range selected = m_context.selection();
    if (selected.location < 0 || selected.end() > text.length())
        return;
    const bool continuing = selected.isEmpty() && selected.location >= 1
        && (m_lastCopyModeInsertionEnd == selected.location || selected.location == text.length());
    m_session.edit(EditSession::EditKind::undoable, QStringLiteral("Copy Mode Paste"), [&] {
        m_pastingCopyModeItem = true;
        m_pastingCopyModeImage = image;
        m_context.setTypingAttributes(RichTextSizing::typingAttributes(m_session.appearance()));
        if (continuing)
            m_context.replace(selected, AttributedString(QStringLiteral("\n\n"), m_context.typingAttributes()));
        paste(*data);
        m_lastCopyModeInsertionEnd = m_context.selection().location;
        m_pastingCopyModeItem = false;
        m_pastingCopyModeImage = false;
        return true;
    });
    m_view.ensureCursorVisible();
}

}  // namespace Inkbay
