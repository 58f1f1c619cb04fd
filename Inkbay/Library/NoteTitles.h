#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace Inkbay {

// How lists, search results, the settings window and export file names name a note.
namespace NoteTitles {

// Up to two lines of the note's text that still hold something once attachment characters and
// surrounding blanks are gone; title and subtitle both come from them.
QStringList cardTextLines(const Note &note);

// The first card line; "Image note" for a note whose only body is rich text (loaded or deferred);
// "Untitled note" otherwise.
QString title(const Note &note);

// Whether the note has a second card line (what `subtitle` gives is present), found without
// building either line: list layouts need only that.
bool hasSubtitle(const Note &note);

// The second card line with every run of white space (line breaks included) made one space.
std::optional<QString> subtitle(const Note &note);

// The text without the tabs and space separators at both ends; line breaks are kept.
QString trimmedBlanks(const QString &text);

}  // namespace NoteTitles

namespace NoteContent {

// Whether text handed over by the editor is worth keeping as a note: some line is more than a bare
// list marker, slash or number marker, or the text holds an attachment (an image).
bool hasContent(const RichText::AttributedString &content);

}  // namespace NoteContent

}  // namespace Inkbay
