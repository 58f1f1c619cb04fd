/*
 * Tells text with content from text made up of blank lines and bare markers, looking at one
 * trimmed line at a time.
 */
#include "Inkbay/Editor/NoteBlockPatterns.h"

#include <QRegularExpression>
#include <QStringList>

namespace Inkbay::NoteBlockPatterns {

bool hasMeaningfulText(const QString &text)
{
    // The final dot is required, so "1.3." is skipped as a marker but "1.3" counts as text.
    static const QRegularExpression bareNumber(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*\\.$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed == QStringLiteral("•") || trimmed == QStringLiteral("☐")
            || trimmed == QStringLiteral("☑") || trimmed == QLatin1String("/"))
            continue;
        if (bareNumber.match(trimmed).hasMatch())
            continue;
        return true;
    }
    return false;
}

}  // namespace Inkbay::NoteBlockPatterns
