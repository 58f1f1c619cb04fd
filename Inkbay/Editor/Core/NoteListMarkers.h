#pragma once

#include "Inkbay/RichText/MutableAttributedText.h"

#include <optional>
#include <utility>
#include <vector>

// List markers as text: the numbers of numbered runs and the markers of lists from other programs.
namespace Inkbay::NoteListMarkers {

using RichText::MutableAttributedText;
using RichText::Range;

struct NumberingEdit {
    Range range;  // exactly one number marker
    QString text;
    friend bool operator==(const NumberingEdit &, const NumberingEdit &) = default;
};

// The edits that renumber numbered runs: every run, or with a location only the run holding it.
QList<NumberingEdit> numberedReplacements(const MutableAttributedText &text, std::optional<qsizetype> around = std::nullopt);
// A position moved by numbering edits made before it.
qsizetype adjusted(qsizetype position, const QList<NumberingEdit> &edits, qsizetype length);
// Rewrites "◦\t", "3)\t" and list-styled markers into the note's own "• " and "3. " markers.
void normalizeImportedMarkers(MutableAttributedText &text);

// The column an indentation reaches, a tab counting four.
int numberingColumns(QStringView indentation);

// The numbers of one run of numbered paragraphs, by indentation column: the run's first item keeps
// its own number, the next at the same column counts on, a deeper column starts at 1 and a
// shallower one goes on from where it was.
class NumberCounters {
public:
    qint64 next(int column, qint64 own);
    void clear() { m_open.clear(); }

private:
    std::vector<std::pair<int, qint64>> m_open;  // the deepest last
};

}  // namespace Inkbay::NoteListMarkers
