#include "Inkbay/Library/SearchFolding.h"

#include <array>
#include <atomic>
#include <memory>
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
// its characters one after another. The folds of the Basic Multilingual Plane are worked out a page of
// 256 characters at a time, the first time a text holds a character of that page: a library in a few
// scripts pays for those pages only, and a first start with a handful of notes for almost none.
struct FoldPage {
    std::array<quint16, 257> start{};  // unit's low byte -> offset into folds; start[b + 1] - start[b] units
    std::vector<char16_t> folds;

    explicit FoldPage(char16_t high)
    {
        folds.reserve(272);
        for (unsigned low = 0; low < 256; ++low) {
            start[low] = quint16(folds.size());
            const char16_t unit = char16_t(high << 8 | low);
            if (QChar::isSurrogate(unit))
                continue;  // pairs take the long way
            const QString folded = foldWholeText(QString(QChar(unit)));
            for (const QChar c : folded)
                folds.push_back(c.unicode());
        }
        start[256] = quint16(folds.size());
    }
};

// Pages are made by whichever thread first needs one; one that loses the race to publish its page
// drops it. Published pages stay for the life of the program.
class FoldTable {
public:
    const FoldPage &page(char16_t unit)
    {
        std::atomic<const FoldPage *> &slot = m_pages[unit >> 8];
        if (const FoldPage *page = slot.load(std::memory_order_acquire))
            return *page;
        auto made = std::make_unique<const FoldPage>(char16_t(unit >> 8));
        const FoldPage *expected = nullptr;
        if (slot.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            return *made.release();
        return *expected;
    }

private:
    std::array<std::atomic<const FoldPage *>, 256> m_pages{};
};

FoldTable &foldTable()
{
    static FoldTable table;
    return table;
}

}  // namespace

QString fold(const QString &text)
{
    FoldTable &table = foldTable();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype length = text.size();
    thread_local std::vector<char16_t> scratch;
    scratch.clear();
    scratch.reserve(size_t(length) + 16);
    const FoldPage *page = nullptr;
    char16_t pageHigh = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            scratch.push_back(unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit);
            continue;
        }
        if (!QChar::isSurrogate(unit)) {
            // Text in one script stays on one page: it is looked up again only when the page changes.
            if (!page || char16_t(unit >> 8) != pageHigh) {
                page = &table.page(unit);
                pageHigh = char16_t(unit >> 8);
            }
            const unsigned low = unit & 0xFF;
            scratch.insert(scratch.end(), page->folds.begin() + page->start[low], page->folds.begin() + page->start[low + 1]);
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
