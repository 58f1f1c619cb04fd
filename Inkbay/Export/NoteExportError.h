#pragma once

#include "Inkbay/Platform/Error.h"

#include <QString>

namespace Inkbay {

// The one error of note export that is not a file-system error. Its description is the sentence
// the "Export failed" alert shows.
class NoteExportError : public Error {
public:
    enum class Kind { conversionFailed };

    static NoteExportError conversionFailed(const QString &sentence);

    Kind kind() const { return m_kind; }
    // The sentence carried by the case, without the fixed lead-in.
    const QString &sentence() const { return m_sentence; }
    // "Quillnest could not create that export. " followed by the sentence.
    QString errorDescription() const { return description(); }

    static QString tooLargeForWordSentence();

private:
    NoteExportError(Kind kind, const QString &sentence);

    Kind m_kind;
    QString m_sentence;
};

}  // namespace Inkbay
