#include "Inkbay/Library/SearchFolding.h"

namespace Inkbay::SearchFolding {

QString fold(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString result;
    result.reserve(decomposed.size());
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        char32_t code = decomposed.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(code) && i + 1 < decomposed.size() && decomposed.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(decomposed.at(i), decomposed.at(i + 1));
            width = 2;
        }
        if (QChar::category(code) != QChar::Mark_NonSpacing)
            result.append(decomposed.mid(i, width));
        i += width - 1;
    }
    // Qt folds case one character at a time; the sharp s is the one common letter whose full folding
    // is two letters, so "Straße" finds "STRASSE" as readers expect.
    return result.toCaseFolded().replace(QChar(0x00DF), QLatin1String("ss"));
}

}  // namespace Inkbay::SearchFolding
