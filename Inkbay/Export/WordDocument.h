#pragma once

#include "Inkbay/Export/ZipArchive.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <utility>

namespace Inkbay::WordDocument {

// One image of the document, numbered from 1 in document order.
struct ImageAsset {
    int id = 0;
    qsizetype location = 0;  // where the attachment character stands in the text
    qsizetype length = 1;
    QString filename;  // "image" + id + "." + extension
    QByteArray data;
    QString contentType;
    QSizeF bounds;  // the attachment's displayed size; empty when it has none
};

// What a text run shows: the font when the run has one, bold, italic, underline, link.
struct RunStyle {
    bool hasFont = false;
    QString fontName;
    double pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool link = false;
};

// Text for XML character data and attribute values. Characters that XML 1.0 cannot carry
// (C0 controls other than tab, line feed and carriage return, U+FFFE, U+FFFF and unpaired
// surrogates) are dropped, since one of them would make the whole document unreadable.
QString escaped(QStringView text);

// ("jpg", "image/jpeg"), ("gif", "image/gif") or ("png", "image/png") by the data's signature.
std::pair<QString, QString> imageType(QByteArrayView data);

QString textRunXML(QStringView text, const RunStyle &style);
QString imageRunXML(const ImageAsset &image);
QString documentRelationships(const QList<ImageAsset> &images);
QString contentTypes(const QList<ImageAsset> &images);
QString packageRelationships();

// Opening and closing of the main document around its paragraph elements.
QString documentXMLFromParagraphs(const QStringList &paragraphs);

// What a run of the text shows in the document.
RunStyle runStyle(const RichText::Attributes &attributes);

// The images of the text in document order: every attachment character with file contents.
QList<ImageAsset> imageAssets(const RichText::AttributedString &text);

// The runs of one paragraph (given without its terminator).
QString paragraphXML(const RichText::AttributedString &text, RichText::Range range, const QMap<qsizetype, ImageAsset> &images);

// The main document: one paragraph element per paragraph of the text.
QString documentXML(const RichText::AttributedString &text, const QList<ImageAsset> &images);

// Writes the text as a Word document. Throws what ZipArchive::write throws.
void write(const RichText::AttributedString &text, const QString &destination);

// The package parts in archive order: content types, package relationships, main document,
// its relationships, then one media entry per image.
QList<ZipArchive::Entry> packageEntries(const QString &documentXml, const QList<ImageAsset> &images);

}  // namespace Inkbay::WordDocument
