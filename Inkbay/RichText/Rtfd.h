#pragma once

#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/RichTextError.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Inkbay::RichText {

// The files of an RTFD: its TXT.rtf and the attachment files beside it.
struct RtfdFiles {
    struct File {
        QString name;
        QByteArray contents;
        friend bool operator==(const File &, const File &) = default;
    };
    QByteArray rtf;      // TXT.rtf
    QList<File> files;   // attachments, in the order of their names (sorted)
    friend bool operator==(const RtfdFiles &, const RtfdFiles &) = default;
};

// Flattened RTFD: the single-buffer container ("rtfd", version 0, one serialized directory).
// Deterministic: sorted keys, modification time 0, no page padding. A note that the readers would
// refuse within `limits` is not written (RichTextError, TooLarge).
QByteArray writeRtfd(const AttributedString &text, const ReadLimits &limits = {});
// Throws RichTextError for truncated, inconsistent or hostile buffers and for a missing TXT.rtf.
AttributedString readRtfd(const QByteArray &flattened, const ReadLimits &limits = {});

// The container layer on its own.
QByteArray writeRtfdContainer(const RtfdFiles &files);
RtfdFiles readRtfdContainer(const QByteArray &flattened, const ReadLimits &limits = {});

// The RTF and files of an RTFD for a text: attachment names made safe and unique
// ("1__#$!@%!#__name" for a second, different file of the same name); the RTF refers to them.
RtfdFiles rtfdFiles(const AttributedString &text, const ReadLimits &limits = {});
// The display-only key that marks the character of an attachment whose file the RTFD does not
// hold; its value is the file name. The character stays (as U+FFFC without an attachment) so that
// the text keeps its length, but there is no attachment with made-up empty contents that a later
// save would write as an empty file.
inline const QString MissingAttachmentKey = QStringLiteral("InkbayMissingAttachment");

// The text of an RTFD's files: attachments get their contents from the file of their name; those
// whose file is missing lose the attachment and carry MissingAttachmentKey instead.
AttributedString textFromRtfdFiles(const RtfdFiles &files, const ReadLimits &limits = {});

// RTFD package folder (a directory holding TXT.rtf and the attachment files). Writing creates the
// folder (its parent must exist) and replaces the files of those names; throws RichTextError.
void writeRtfdPackage(const AttributedString &text, const QString &folderPath);
AttributedString readRtfdPackage(const QString &folderPath, const ReadLimits &limits = {});

}  // namespace Inkbay::RichText
