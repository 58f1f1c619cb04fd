/*
 * Reduces text to a loose form for comparison: accents are split off as characters of their own,
 * dropped, and the rest is case folded.
 */
#include "Inkbay/Platform/TextFolding.h"

namespace Inkbay::TextFolding {

QString withoutMarks(const QString &text, QString::NormalizationForm form)
{
    const QString decomposed = text.normalized(form);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const auto category = c.category();
        // A precomposed "é" counts as a letter and would pass this test.
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing)
            continue;
        result.append(c);
    }
    return result.toCaseFolded();
}

}  // namespace Inkbay::TextFolding
