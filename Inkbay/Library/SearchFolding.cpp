#include "Inkbay/Library/SearchFolding.h"

#include <vector>

namespace Inkbay::SearchFolding {

// The definition: canonical decomposition, combining marks removed, case folded. Qt folds case one
// character at a time; the sharp s is the one common letter whose full folding is two letters, so
// "Straße" finds "STRASSE" as readers expect.
QString foldWholeText(const QString &text)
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
    return result.toCaseFolded().replace(QChar(0x00DF), QLatin1String("ss"));
}

namespace {

// Decomposition and case folding both work character by character (the only reordering that
// decomposition does moves combining marks, which are removed), so the fold of a text is the folds of
// its characters one after another. The fold of every character of the Basic Multilingual Plane is
// worked out once; notes are then folded in one pass over their text.
struct FoldTable {
    std::vector<quint32> start;  // unit -> offset into folds; start[u + 1] - start[u] units
    std::vector<char16_t> folds;

    FoldTable()
    {
        start.resize(0x10001);
        folds.reserve(0x10400);
        for (char32_t unit = 0; unit < 0x10000; ++unit) {
            start[unit] = quint32(folds.size());
            if (QChar::isSurrogate(unit))
                continue;  // pairs take the long way
            const QString folded = foldWholeText(QString(QChar(char16_t(unit))));
            for (const QChar c : folded)
                folds.push_back(c.unicode());
        }
        start[0x10000] = quint32(folds.size());
    }
};

const FoldTable &foldTable()
{
    static const FoldTable table;
    return table;
}

}  // namespace

QString fold(const QString &text)
{
    const FoldTable &table = foldTable();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype length = text.size();
    thread_local std::vector<char16_t> scratch;
    scratch.clear();
    scratch.reserve(size_t(length) + 16);
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            scratch.push_back(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit);
            continue;
        }
        if (!QChar::isSurrogate(unit)) {
            const quint32 from = table.start[unit];
            const quint32 to = table.start[unit + 1];
            scratch.insert(scratch.end(), table.folds.begin() + from, table.folds.begin() + to);
            continue;
        }
        const qsizetype width = QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(in[i + 1]) ? 2 : 1;
        const QString folded = foldWholeText(QString(reinterpret_cast<const QChar *>(in + i), width));
        const char16_t *units = reinterpret_cast<const char16_t *>(folded.utf16());
        scratch.insert(scratch.end(), units, units + folded.size());
        i += width - 1;
    }
    return QString(reinterpret_cast<const QChar *>(scratch.data()), qsizetype(scratch.size()));
}

}  // namespace Inkbay::SearchFolding
