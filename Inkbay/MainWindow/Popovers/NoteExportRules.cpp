/*
 * Turns a note and a chosen format into the wording of the export dialog and popover, and into the
 * content to be written. saveDialogRequest calls exportFilename for the proposed name, so that
 * name, the filter and the default suffix take their extension from the same lookup. The functions
 * keep no state: they read their arguments and return new values.
 */
#include "Inkbay/MainWindow/Popovers/NoteExportRules.h"

#include "Inkbay/Library/NoteTitles.h"

namespace Inkbay::MainWindow::NoteExportRules {

QString exportFilename(const Note &note, NoteExportFormat format)
{
    QString name = NoteTitles::title(note);
    bool onlySeparators = true;
    // Works in place and keeps the length: "a/b: c" becomes "a-b- c". A hyphen typed in the title
    // counts as text, so "-" stays "-", while " / : " falls back to the placeholder.
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('\\'))
            c = QLatin1Char('-');
        else if (!c.isSpace())
            onlySeparators = false;
    }
    name = name.trimmed();
    // A title of nothing but separators would propose a name of dashes that says nothing of the note.
    if (name.isEmpty() || onlySeparators)
        name = QStringLiteral("Untitled note");
    return name + QLatin1Char('.') + NoteExportFormats::fileExtension(format);
}

SaveDialogRequest saveDialogRequest(const Note &note, NoteExportFormat format)
{
    const QString title = NoteExportFormats::title(format);
    const QString extension = NoteExportFormats::fileExtension(format);
    // Filled by position: all five fields are QString, so two swapped values would still compile.
    return {
        QStringLiteral("Export ") + NoteTitles::title(note),
        QStringLiteral("Choose where to save this ") + title.toLower() + QStringLiteral(" export."),
        exportFilename(note, format),
        title + QStringLiteral(" (*.") + extension + QLatin1Char(')'),
        extension,
    };
}

QString symbol(NoteExportFormat format)
{
    switch (format) {
    case NoteExportFormat::markdown: return QStringLiteral("text.document");
    case NoteExportFormat::plainText: return QStringLiteral("doc.plaintext");
    case NoteExportFormat::richText: return QStringLiteral("doc.richtext");
    case NoteExportFormat::word: return QStringLiteral("doc");
    }
    // Reached for a value outside the four formats, which gets a null string.
    return {};
}

QString description(NoteExportFormat format)
{
    switch (format) {
    case NoteExportFormat::markdown: return QStringLiteral("Formatting and full-size images in one .md file");
    case NoteExportFormat::plainText: return QStringLiteral("Readable text with image names in place");
    case NoteExportFormat::richText: return QStringLiteral("Formatting and full-size images in an RTFD file");
    case NoteExportFormat::word: return QStringLiteral("Formatting and full-size images in a .docx file");
    }
    return {};
}

QString accessibleLabel(NoteExportFormat format) { return QStringLiteral("Export as ") + NoteExportFormats::title(format); }

ExportedNote exportedNote(const Note &note) { return {note.text, note.richText, note.imageOriginals}; }

}  // namespace Inkbay::MainWindow::NoteExportRules
