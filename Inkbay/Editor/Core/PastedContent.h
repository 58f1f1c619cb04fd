#pragma once

#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace Inkbay {

// What a paste of text or rich text puts into a note, made from the clipboard's bytes without a
// widget, so that a large paste can be read and converted on a worker and give exactly what the same
// paste gives at once.
namespace PastedContent {

// Pastes of plain text larger than this (characters) are read on a worker and arrive a few paragraphs a
// turn behind a placeholder; smaller ones, nearly all plain pastes, go in at once. Rich text is always
// read on a worker: a few bytes of it may make much, and only reading it tells.
constexpr qsizetype backgroundBytes = 512 * 1024;

struct Request {
    enum class Kind {
        plain,      // the clipboard's string, as a paste or a Copy Mode item
        codePlain,  // the clipboard's string into a code block: as typed, no finishing
        rtfd,
        rtf,
        html,
    };
    Kind kind = Kind::plain;
    QByteArray bytes;  // RTFD and RTF
    QString text;      // the plain string (also the fallback of unreadable rich text), or the HTML
    QString plain;     // the fallback string of a rich paste
    // The program's plain string while still undecoded: decodePlain() makes `plain` of it (and `text`,
    // for the plain kinds), which prepare() does on the worker.
    PasteTypes::PlainText undecoded;
    NoteAppearance appearance;
    RichText::Attributes typing;  // the view's typing attributes at the paste
    RichText::Attributes attributes;  // what a plain string that holds a link is built with
    bool inCode = false;
    bool inQuote = false;
    bool asImported = true;  // false for a Copy Mode text item
    qsizetype size() const;
    void decodePlain();
};

struct Content {
    RichText::AttributedString text;
    bool normalised = false;  // already in the note's sizes (else the finishing steps normalise it)
    bool read = true;         // false: the rich data could not be read, `text` is the plain fallback
    bool attachments = true;  // may hold photos (known after prepare())
};

// The content of a plain string: a string holding a link becomes content with a chip (and, as an
// import, the note's sizes and the quote's marking); any other string goes in with the typing attributes.
Content plain(const QString &string, const RichText::Attributes &attributes, const RichText::Attributes &typing,
              const NoteAppearance &appearance, bool inQuote, bool asImported);
// Rich data read by its bounded reader; none when it cannot be read.
std::optional<RichText::AttributedString> readRich(Request::Kind kind, const QByteArray &bytes, const QString &html);
// Read rich text brought into the note's forms: markers, sizes, lists; quote marking and link chips
// unless in code.
RichText::AttributedString rich(RichText::AttributedString read, const NoteAppearance &appearance, bool inCode, bool inQuote);
void markQuote(RichText::MutableAttributedText &content);

// All of a request's work, for a worker: the content normalised as the finishing steps would.
Content prepare(const Request &request);

// Where a large paste will arrive: an attachment with no bytes whose name is the prefix and a UUID.
inline const QString placeholderPrefix = QStringLiteral("quillnest-pasting-");
RichText::Attachment placeholder(const QString &uuid);

// `text` with the placeholder attachment named `name` replaced by `content` (nothing when absent).
bool replacePlaceholder(RichText::AttributedString &text, const QString &name, const RichText::AttributedString &content);

}  // namespace PastedContent

}  // namespace Inkbay
