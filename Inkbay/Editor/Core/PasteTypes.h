#pragma once

#include <QByteArray>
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
bool offersString(const QMimeData &data);

// The plain string a program offered, decoded only when it is wanted: an item of megabytes is decoded
// by the reading on a worker, and whether there is any text at all is known without decoding it.
class PlainText {
public:
    PlainText() = default;
    explicit PlainText(QString string) : m_string(std::move(string)) {}
    static PlainText fromUtf8(QByteArray bytes);

    bool isEmpty() const;
    // No less than its length once decoded (UTF-8 takes at least a byte for each UTF-16 unit).
    qsizetype sizeBound() const { return m_encoded ? m_utf8.size() : m_string.size(); }
    // The string, as the toolkit decodes it: linear in the item's size while still encoded.
    QString string() const;

private:
    QString m_string;
    QByteArray m_utf8;
    bool m_encoded = false;
};

// The plain string a program offered, as QMimeData::text() gives it; never the text Qt makes up from
// a URI list (a pasted or dropped file list inserts nothing unless a file in it is an image that may
// be read).
PlainText plainText(const QMimeData &data);
}  // namespace PasteTypes

// A browser's copy of one photo comes as HTML around a single image plus the image's pixels: such a
// paste takes the pixels rather than the HTML.
namespace BrowserPhotoPaste {
bool prefersCopiedPixels(const QMimeData &data);
// True when the only visible content of the HTML is exactly one image element.
bool isSinglePhotoHTML(const QString &html);
}  // namespace BrowserPhotoPaste

}  // namespace Inkbay
