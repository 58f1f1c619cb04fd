#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace Inkbay {

// The rich-text types a paste reads, best first; each goes through its bounded reader.
namespace PasteTypes {
QStringList rtfTypes();  // "text/rtf", "application/rtf", "text/richtext"
// The first rich type the data offers: the RTFD type, an RTF type or "text/html"; empty when none.
QString firstRichType(const QMimeData &data);
bool offersRtfOrRtfd(const QMimeData &data);
// The plain string a program offered; never the text Qt makes up from a URI list (a pasted or dropped
// file list inserts nothing unless a file in it is an image that may be read).
QString plainString(const QMimeData &data);
bool offersString(const QMimeData &data);
}  // namespace PasteTypes

// A browser's copy of one photo comes as HTML around a single image plus the image's pixels: such a
// paste takes the pixels rather than the HTML.
namespace BrowserPhotoPaste {
bool prefersCopiedPixels(const QMimeData &data);
// True when the only visible content of the HTML is exactly one image element.
bool isSinglePhotoHTML(const QString &html);
}  // namespace BrowserPhotoPaste

}  // namespace Inkbay
