/*
 * Turns clipboard or dropped data into text, rich content or a photo at the selection, inside one
 * edit. paste tries the forms in a fixed order: text of a copy-mode item, text into a code block,
 * rich text, image bytes or files, a platform image, and last plain text. It records the state
 * before the change in a PasteContext. Except for text pasted into code, the routes that insert
 * something end in finish, which works out the inserted range from that context, styles it and
 * sets the attributes for further typing.
 */
#include "Inkbay/Editor/Views/EditorMedia.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/RichText/Html.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QStringDecoder>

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

void markQuote(AttributedStringText &content)
{
    if (content.isEmpty())
        return;
    RichText::EditBatch batch(content);
    content.setDisplayAttribute(Range{0, content.length()}, NoteQuotePresentation::blockKey, true);
    NoteQuotePresentation::applyVisualStyle(content, Range{0, content.length()});
}

// Attachment names from outside stay one safe path component.
AttributedString withSafeNames(AttributedString text)
{
    // The adaptor writes through to the by-value parameter, so returning text hands back the
    // corrected copy.
    AttributedStringText adaptor(text);
    adaptor.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, adaptor.length()}, [&](const Range &range, const Attributes &a) {
        if (a.attachment && a.attachment->fileName != RichText::safeAttachmentName(a.attachment->fileName))
            adaptor.modifyAttributes(range, [](Attributes &b) { b.attachment->fileName = RichText::safeAttachmentName(b.attachment->fileName); });
    });
    return text;
}

// Reads one rich type, giving null for empty HTML or when a reader throws. insertRich answers null
// by falling back to plain text, so broken input doesn't end the paste.
std::optional<AttributedString> readRich(const QMimeData &data, const QString &type)
{
    try {
        if (type == EditorImages::rtfdType)
            return RichText::readRtfd(data.data(type));
        if (type == QLatin1String("text/html")) {
            // HTML is taken as a string already decoded by Qt, while the other types are passed on
            // as raw bytes.
            const QString html = data.html();
            if (html.isEmpty())
                return std::nullopt;
            return RichText::readHtml(html);
        }
        return RichText::readRtf(data.data(type));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

}  // namespace

// The state as it was before the paste changed anything. It must be filled before the first
// replacement, because finish measures the change against it.
struct EditorMedia::PasteContext {
    // The ids of the originals already stored; any id beyond these means that the paste brought in
    // a photo.
    QSet<QString> idsBefore;
    Range selection;
    // The length of the whole text, not of the selection.
    qsizetype length = 0;
    bool inCode = false;
    bool inQuote = false;
};

// A yes tells only that something usable seems to be on offer; paste may still find nothing it can
// insert.
bool EditorMedia::canPaste(const QMimeData &data) const
{
    return data.hasText() || data.hasImage() || data.hasUrls() || !PasteTypes::firstRichType(data).isEmpty()
        || data.hasFormat(EditorImages::pngType) || data.hasFormat(EditorImages::tiffType) || data.hasFormat(EditorImages::jpegType);
}

bool EditorMedia::insertPastedContent(const AttributedString &content, Range range)
{
    if (!isEditable())
        return false;
    DocumentText &text = m_editor.text();
    // The range is cut to the text for the fold check. In a text of 10, a range at 8 with length 5
    // is checked with length 2, and one starting at 12 gets length 0 instead of a negative one.
    const Range inside{std::min(range.location, text.length()), std::max<qsizetype>(0, std::min(range.end(), text.length()) - range.location)};
    if (!range.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(text, inside)) {
        m_editor.decorations().openAllFolds();
        return false;
    }
    replace(range, content);
    return true;
}

bool EditorMedia::paste(const QMimeData &data)
{
    if (!isEditable())
        return false;
    DocumentText &text = m_editor.text();
    const Range selected = selection();
    EditorBreadcrumbs::record(QStringLiteral("paste"), m_editor.diagnosticDetails(selected), true);
    // A paste over a folded code block would drop its hidden lines: nothing is pasted, every fold opens.
    if (!selected.isEmpty() && NoteCodeBlockPresentation::containsDisplayFold(text, selected)) {
        m_editor.decorations().openAllFolds();
        return false;
    }
    // The lambda's result says whether the paste changed something. The routes run inside this one
    // edit, including the edits that beginImport and finish make themselves.
    return m_editor.performEdit(QStringLiteral("Paste"), [&] {
        PasteContext context;
        const auto keys = m_editor.imageOriginals().keys();
        context.idsBefore = QSet<QString>(keys.cbegin(), keys.cend());
        context.selection = selected;
        context.length = text.length();
        context.inCode = isInCode();
        context.inQuote = isInQuote();
        const NoteAppearance appearance = m_editor.appearance();
        const bool copyModeImage = m_pastingCopyModeItem && m_pastingCopyModeImage;
        // Images offered as files are read by an import, away from the main thread.
        EditorImages::ImageSource files{QByteArray(), {}, m_fileSizeCap};
        std::optional<QByteArray> pixels;
        // For such data the image wins over rich text offered beside it: pixels or files found
        // here keep the rich route below from being taken.
        if (BrowserPhotoPaste::prefersCopiedPixels(data)) {
            pixels = EditorImages::imageBytes(data);
            if (!pixels)
                files.files = EditorImages::imageFiles(data, m_fileSizeCap);
        }
        const QString plain = PasteTypes::plainString(data);
        const bool hasString = PasteTypes::offersString(data);

        // Tested before the code check, so such an item takes this route inside code too. The body
        // attributes passed here count only if the text holds a link; otherwise pastePlainString
        // uses the current typing attributes.
        if (m_pastingCopyModeItem && !m_pastingCopyModeImage && hasString)
            return pastePlainString(plain, RichTextSizing::typingAttributes(appearance), context, false);
        // Inside code, a string wins over rich text and images. An empty string is let through as
        // well, and then merely removes the selection.
        if (context.inCode && hasString) {
            replace(selected, AttributedString(plain, typingAttributes()));
            // The edit holds back what typing does after each key: the pasted lines take the card's
            // colour, and the block its insets, here. Typing goes on as after typed code, in the look
            // of the line it continues (fresh code attributes there would pad the line a second time
            // at the next Return).
            NoteCodeBlockPresentation::styleTyped(text, Range{selected.location, text.length() - context.length + selected.length}, appearance);
            m_editor.decorations().textDidChange();
            // Nothing was pasted whose look typing could continue, so the code attributes are set
            // afresh.
            if (plain.isEmpty())
                setTypingAttributes(codeTyping(appearance));
            // An empty string pasted over a selection still deletes it, which counts as a change.
            return !plain.isEmpty() || !selected.isEmpty();
        }
        const QString richType = PasteTypes::firstRichType(data);
        if (!copyModeImage && !pixels && files.files.isEmpty() && !richType.isEmpty())
            return insertRich(data, richType, context);

        std::optional<QByteArray> bytes = pixels;
        if (!bytes && files.files.isEmpty() && (richType.isEmpty() || copyModeImage)) {
            // Encoded bytes come before files, the same preference as for a drop.
            bytes = EditorImages::imageBytes(data);
            if (!bytes)
                files.files = EditorImages::imageFiles(data, m_fileSizeCap);
        }
        if (!bytes && !files.files.isEmpty()) {
            // The placeholder already carries its photo attributes, so finish is told not to
            // normalise it. The original is stored when the import completes, and the signal for
            // the photo is sent from there.
            beginImport(files, selected, QStringLiteral("Paste"));
            finish(context, true);
            return true;
        }
        if (bytes) {
            // Bytes whose size can't be read don't end the paste: control goes on to the platform
            // image and then to plain text.
            if (const auto size = EditorImages::imageSize(*bytes)) {
                insertPhoto(*bytes, *size);
                finish(context, false);
                return true;
            }
        }
        // Pixels offered only as a platform image (no encoded bytes): kept as PNG.
        if (data.hasImage() && !data.hasFormat(EditorImages::pngType) && !data.hasFormat(EditorImages::tiffType)
            && !data.hasFormat(EditorImages::jpegType)) {
            const QImage image = qvariant_cast<QImage>(data.imageData());
            if (!image.isNull()) {
                if (const auto png = ImageHelpers::pngData(image)) {
                    insertPhoto(*png, image.size());
                    finish(context, false);
                    return true;
                }
            }
        }
        if (!plain.isEmpty())
            return pastePlainString(plain, typingAttributes(), context, true);
        return false;
    });
}

// Inserts a plain string, first turning any links in it into chips on a separate copy. The given
// attributes and asImported affect only text that holds a link.
bool EditorMedia::pastePlainString(const QString &plain, const Attributes &attributes, const PasteContext &context, bool asImported)
{
    AttributedString value(plain, attributes);
    AttributedStringText content(value);
    NoteLinkPresentation::compact(content);
    // Text holding a link becomes content with a chip; any other text goes in as typed.
    if (NoteLinkPresentation::containsCompactLink(content)) {
        if (asImported) {
            RichTextSizing::normalizeImportedContent(content, Range{0, content.length()}, m_editor.appearance());
            if (context.inQuote)
                markQuote(content);
        }
        // A refusal over a folded code block returns before finish, as nothing was inserted that
        // would need styling.
        if (!insertPastedContent(content.snapshot(), context.selection))
            return false;
        finish(context, true);
        return true;
    }
    // The plain string goes in here rather than the prepared copy, so it takes the typing
    // attributes at the caret; finish then normalises it in place.
    replace(context.selection, AttributedString(plain, typingAttributes()));
    finish(context, false);
    return true;
}

bool EditorMedia::standardPaste(const QMimeData &data)
{
    // The standard paste here is plain text only.
    const QString plain = PasteTypes::plainString(data);
    // Without this test an empty string would replace the selection and delete it.
    if (plain.isEmpty())
        return false;
    replace(selection(), AttributedString(plain, typingAttributes()));
    return true;
}

bool EditorMedia::insertRich(const QMimeData &data, const QString &type, const PasteContext &context)
{
    const NoteAppearance appearance = m_editor.appearance();
    const auto read = readRich(data, type);
    if (!read || read->isEmpty()) {
        const bool changed = standardPaste(data);
        finish(context, false);
        return changed;
    }
    // The order matters. Marker and size normalising change importedValue through its adaptor, and
    // only then is the display form built from it. From there on the work is done on content,
    // which wraps that second value.
    AttributedString importedValue = withSafeNames(*read);
    AttributedStringText imported(importedValue);
    NoteListPresentation::normalizeImportedMarkers(imported);
    RichTextSizing::normalizeImportedContent(imported, Range{0, imported.length()}, appearance);
    AttributedString value = NoteListPresentation::display(importedValue, appearance);
    AttributedStringText content(value);
    // Within code, neither quote marking nor link chips are applied, so the text stays as code.
    if (!context.inCode) {
        if (context.inQuote)
            markQuote(content);
        NoteLinkPresentation::compact(content);
    }
    if (!insertPastedContent(content.snapshot(), context.selection))
        return false;
    finish(context, true);
    return true;
}

// The widest a pasted photo may start out. A viewport of 600 with an inset of 20 leaves 560, and
// 40 less is 520; the result never falls below 100, however narrow the view.
double EditorMedia::maximumPhotoWidth() const
{
    const double container = m_view.viewport()->width() - 2 * m_view.horizontalInset();
    return std::max(container - 40, 100.0);
}

void EditorMedia::insertPhoto(const QByteArray &original, const QSize &pixelSize)
{
    const QString id = uuidText(QUuid::createUuid());
    // Kept even when no display copy can be made: only originals of photos in the text reach the store.
    m_editor.imageOriginals().insert(id, original);
    // Photos are shrunk to fit but never enlarged. With a maximum of 520, one of 2000 by 1000
    // becomes 520 by 260, and one 300 wide stays 300. The divisor is held to at least 1 against a
    // zero width.
    const double width = std::min(double(pixelSize.width()), maximumPhotoWidth());
    const double height = width * pixelSize.height() / std::max(pixelSize.width(), 1);
    const auto copy = EditorImages::thumbnailData(original);
    if (!copy)
        return;
    const auto attachment = EditorImages::displayImageAttachment(*copy, id, QRectF(0, 0, width, height));
    replace(selection(), AttributedString::fromAttachment(attachment, RichTextSizing::photoTypingAttributes(m_editor.appearance())));
}

// Completes a paste after its content is in the text. The flag says that the content was
// normalised beforehand or needs no normalising.
void EditorMedia::finish(const PasteContext &context, bool normalised)
{
    DocumentText &text = m_editor.text();
    const NoteAppearance appearance = m_editor.appearance();
    // The growth plus the replaced length gives what went in: a text of 100 with 4 characters
    // selected that now has 106 received 10.
    const qsizetype inserted = text.length() - context.length + context.selection.length;
    if (inserted > 0 && context.inCode) {
        // The code style is applied to whole paragraphs, so a paste into the middle of a line
        // restyles the full line.
        NoteCodeBlockPresentation::apply(text, text.paragraphRange(Range{context.selection.location, inserted}), appearance);
        setTypingAttributes(codeTyping(appearance));
    } else if (inserted > 0) {
        if (!normalised)
            RichTextSizing::normalizeImportedContent(text, Range{context.selection.location, inserted}, appearance);
        Attributes typing = RichTextSizing::typingAttributes(appearance);
        if (context.inQuote)
            typing.display.insert(NoteQuotePresentation::blockKey, true);
        setTypingAttributes(typing);
    }
    // Rich content can bring images of its own. They are prepared with access to the stored
    // originals, so this has to come before the ids are compared below.
    prepareImageAttachmentsForEditing();
    fitAttachments();
    NoteLinkPresentation::detect(text);
    const auto keys = m_editor.imageOriginals().keys();
    // One signal is sent per paste, however many new originals it brought.
    for (const QString &id : keys)
        if (!context.idsBefore.contains(id)) {
            emit imageInserted(uuidText(m_editor.noteID()));
            break;
        }
}

}  // namespace Inkbay
