/*
 * Turns one paste request into note content without a widget. Preparing a request decodes its
 * plain string, builds the content by kind (code lines, a plain string with its links compacted,
 * or rich data with the plain string as fallback), then normalises sizes, detects links and notes
 * whether photos are present. The AttributedStringText adaptors edit the value they wrap, so that
 * value is read again after them. For slow pastes a placeholder attachment marks the spot and is
 * later swapped for the content by name.
 */
#include "Inkbay/Editor/Core/PastedContent.h"

#include "Inkbay/Editor/Core/ImportedRichText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListMarkers.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/RichText/Html.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

namespace Inkbay::PastedContent {

using RichText::AttributedString;
using RichText::AttributedStringText;
using RichText::Attributes;
using RichText::Range;

namespace {
// Attachment names from outside stay one safe path component.
AttributedString withSafeNames(AttributedString text)
{
    // One change over all of it (each set is looked at once), and none for a text without attachments.
    const bool attachments = std::any_of(text.runs().cbegin(), text.runs().cend(), [](const AttributedString::Run &run) {
        return run.attributes->attachment.has_value();
    });
    if (attachments) {
        text.modifyAttributes(Range{0, text.length()}, [](Attributes &b) {
            // Writes only the names that the safe form would change.
            if (b.attachment && b.attachment->fileName != RichText::safeAttachmentName(b.attachment->fileName))
                b.attachment->fileName = RichText::safeAttachmentName(b.attachment->fileName);
        });
    }
    return text;
}
}  // namespace

qsizetype Request::size() const
{
    // Plain kinds use the byte count as an upper bound, so nothing is decoded just to measure it:
    // 600,000 undecoded bytes give 600,000, which is above backgroundBytes (524,288). Rich kinds
    // leave their undecoded fallback out. The result is the largest part, not the sum.
    const qsizetype plainSize = kind == Kind::plain || kind == Kind::codePlain ? undecoded.sizeBound() : 0;
    return std::max({bytes.size(), text.size(), plainSize});
}

void Request::decodePlain()
{
    // With nothing left to decode, the strings already in the request stay as they are; this also
    // makes a second call harmless.
    if (undecoded.isEmpty())
        return;
    plain = std::exchange(undecoded, PasteTypes::PlainText()).string();
    // Other kinds keep their text, which for HTML is the markup still to be read.
    if (kind == Kind::plain || kind == Kind::codePlain)
        text = plain;
}

void markQuote(RichText::MutableAttributedText &content)
{
    if (content.isEmpty())
        return;
    // One batch covers both the mark and the paragraph style.
    RichText::EditBatch batch(content);
    content.setDisplayAttribute(Range{0, content.length()}, NoteQuotePresentation::blockKey, true);
    NoteQuotePresentation::applyVisualStyle(content, Range{0, content.length()});
}

Content plain(const QString &string, const Attributes &attributes, const Attributes &typing, const NoteAppearance &appearance,
              bool inQuote, bool asImported)
{
    AttributedString value(string, attributes);
    AttributedStringText content(value);
    NoteLinkPresentation::compact(content);
    // Without a link the trial value is dropped and the string is built afresh with the typing
    // attributes. It is flagged as not normalised, so prepare() still sizes it.
    if (!NoteLinkPresentation::containsCompactLink(content))
        return Content{AttributedString(string, typing), false};
    // A Copy Mode item that holds a link skips this sizing and the quote marking, yet is returned
    // as normalised, so prepare() leaves its sizes alone too.
    if (asImported) {
        ImportedRichText::normalize(content, Range{0, content.length()}, appearance);
        if (inQuote)
            markQuote(content);
    }
    return Content{content.snapshot(), true};
}

std::optional<AttributedString> readRich(Request::Kind kind, const QByteArray &bytes, const QString &html)
{
    // A reader that throws on bad data gives no value here, which sends prepare() to the plain
    // fallback.
    try {
        switch (kind) {
        case Request::Kind::rtfd: return RichText::readRtfd(bytes);
        case Request::Kind::rtf: return RichText::readRtf(bytes);
        case Request::Kind::html:
            if (html.isEmpty())
                return std::nullopt;
            return RichText::readHtml(html);
        default: return std::nullopt;
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

AttributedString rich(AttributedString read, const NoteAppearance &appearance, bool inCode, bool inQuote)
{
    AttributedString importedValue = withSafeNames(std::move(read));
    AttributedStringText imported(importedValue);
    // Foreign list markers are normalised before the list display pass below, which takes
    // importedValue as this adaptor has changed it.
    NoteListMarkers::normalizeImportedMarkers(imported);
    ImportedRichText::normalize(imported, Range{0, imported.length()}, appearance);
    AttributedString value = NoteListPresentation::display(importedValue, appearance);
    AttributedStringText content(value);
    // Inside a code block the text gets neither a quote mark nor link chips.
    if (!inCode) {
        if (inQuote)
            markQuote(content);
        NoteLinkPresentation::compact(content);
    }
    return content.snapshot();
}

Content prepare(const Request &given)
{
    // A working copy, because decoding moves the undecoded string out of the request and the
    // caller's is const.
    Request request = given;
    request.decodePlain();
    Content content;
    switch (request.kind) {
    case Request::Kind::codePlain: {
        // As typed code: the lines take the card's colour and insets (where the paste meets the note,
        // the finishing steps look again).
        content = Content{AttributedString(request.text, request.typing), true};
        AttributedStringText adaptor(content.text);
        NoteCodeBlockPresentation::styleTyped(adaptor, Range{0, adaptor.length()}, request.appearance);
        // A plain string carries no photos, so the scan at the end is not needed. Returning here
        // also skips normalising and link detection, which leaves addresses in code as ordinary
        // text.
        content.attachments = false;
        return content;
    }
    case Request::Kind::plain:
        content = plain(request.text, request.attributes, request.typing, request.appearance, request.inQuote, request.asImported);
        break;
    default:
        // Data that cannot be read and data that reads as empty are treated alike: both take the
        // plain string.
        if (auto read = readRich(request.kind, request.bytes, request.text); read && !read->isEmpty()) {
            content = Content{rich(std::move(*read), request.appearance, request.inCode, request.inQuote), true};
        } else {
            // As the standard paste: the plain string with the typing attributes.
            content = Content{AttributedString(request.plain, request.typing), false, false};
        }
    }
    // What the finishing steps would do to the inserted text, done here on the value instead.
    if (!content.normalised && !request.inCode) {
        // Reached by a plain string without links and by the fallback of unreadable rich data;
        // converted rich text arrives already normalised. In code the flag stays false.
        AttributedStringText adaptor(content.text);
        ImportedRichText::normalize(adaptor, Range{0, adaptor.length()}, request.appearance);
        content.normalised = true;
    }
    // The links of the content are found here; the finishing steps look again only where it meets the note.
    if (!request.inCode) {
        AttributedStringText adaptor(content.text);
        NoteLinkPresentation::detect(adaptor);
    }
    // The field starts out true, meaning "may hold photos", so it is cleared first and set again
    // at the first run with an attachment.
    content.attachments = false;
    for (const auto &run : content.text.runs())
        if (run.attributes->attachment) {
            content.attachments = true;
            break;
        }
    return content;
}

RichText::Attachment placeholder(const QString &uuid)
{
    // The name is the prefix plus the UUID, and replacePlaceholder() compares whole names, so it
    // must be given both parts and not the UUID alone.
    return RichText::Attachment{placeholderPrefix + uuid, QByteArray(), QRectF(0, 0, 28, 22)};
}

bool replacePlaceholder(AttributedString &text, const QString &name, const AttributedString &content)
{
    AttributedStringText adaptor(text);
    std::optional<qsizetype> at;
    adaptor.enumerateAttribute(RichText::AttributeKey::Attachment, Range{0, adaptor.length()}, [&](const Range &range, const Attributes &a) {
        // Only the first match is kept. The replacement waits until the enumeration is over, so
        // the text does not change while its runs are being visited.
        if (!at && a.attachment && a.attachment->fileName == name)
            at = range.location;
    });
    if (!at)
        return false;
    // An attachment takes up one character, so exactly one is replaced: content of 10 characters
    // makes the text 9 longer.
    adaptor.replaceCharacters(Range{*at, 1}, content);
    return true;
}

}  // namespace Inkbay::PastedContent
