/*
 * Builds the note export error: the factory goes through the private constructor, which hands the
 * base class a fixed lead-in plus the sentence and keeps the bare sentence separately for callers.
 */
#include "Inkbay/Export/NoteExportError.h"

namespace Inkbay {

NoteExportError::NoteExportError(Kind kind, const QString &sentence)
    : Error(QStringLiteral("Quillnest.NoteExport"), static_cast<int>(kind),
            QStringLiteral("Quillnest could not create that export. ") + sentence),
      m_kind(kind), m_sentence(sentence)
{
}

NoteExportError NoteExportError::conversionFailed(const QString &sentence)
{
    return NoteExportError(Kind::conversionFailed, sentence);
}

QString NoteExportError::tooLargeForWordSentence()
{
    return QStringLiteral("The export is too large to save as a Word document.");
}

}  // namespace Inkbay
