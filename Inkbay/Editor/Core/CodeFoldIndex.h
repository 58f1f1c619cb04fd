#pragma once

#include "Inkbay/Editor/Core/ChangedSpan.h"
#include "Inkbay/RichText/AttributedString.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace Inkbay {

// The code blocks of a note's display text and the padding and folding that keep them in step with
// edits. A block is named by where it would start with every fold open, its length so and a hash of
// its text, so a name survives folding, and moves with the text before it. After an edit only the
// paragraphs it met (and the blocks reaching into them) are padded and folded again; the rest of the
// text keeps what the last refresh gave it.
class CodeFoldIndex {
public:
    struct Block {
        RichText::Range range;
        QString id;
        qint64 hash = 0;  // of its text with folds expanded
        bool folded = false;
        RichText::AttributedString expanded;  // the block's text with its folds expanded, when folded
    };
    // What changed since the last refresh.
    using Change = ChangedSpan;
    // What an edit leaves to do.
    struct Work {
        enum class Kind {
            inset,           // nothing to pad or fold; only the top inset may follow the first block
            refreshChanged,  // pad and fold again where `change` was
            refreshAll,      // pad and fold the whole text again
            blocksMoved,     // the blocks after the edit only moved: the inset, and their controls follow
        };
        Kind kind = Kind::inset;
        std::optional<Change> change;
    };

    explicit CodeFoldIndex(RichText::MutableAttributedText &text) : m_text(text) {}

    // The text reported an edit: [from, from + removed) became [from, from + added). Edits of a
    // refresh are its own and are not noted.
    void noteEdit(qsizetype from, qsizetype removed, qsizetype added);
    // The blocks as the last refresh left them, or read anew (and kept while the text stays as it is).
    QList<Block> blocks() const;
    // After the text changed: moves and renames what only moved, and says what is left to do.
    // `collapsed` are the names the user folded.
    Work afterEdit(const QSet<QString> &collapsed);

    // A refresh runs between begin and end; begin drops what changed so far and is false when a
    // refresh is already running.
    bool beginRefresh();
    void endRefresh() { m_refreshing = false; }
    bool isRefreshing() const { return m_refreshing; }
    // Pads and folds again (the whole text, or only what `changed` met): the blocks named in
    // `collapsed` are folded and the others opened, and `collapsed` keeps only names that exist.
    // `padded` runs once the text is padded, before anything is folded.
    void refresh(std::optional<Change> changed, QSet<QString> &collapsed, const std::function<void()> &padded = {});
    // Begin, refresh and end.
    void refreshNow(std::optional<Change> changed, QSet<QString> &collapsed);

    // Off: every edit pads and folds the whole text (tests compare the two).
    void setRefreshesOnlyChangedText(bool only) { m_onlyChangedText = only; }
    bool refreshesOnlyChangedText() const { return m_onlyChangedText; }

    // The paragraphs around `changed` (one character more on either side), grown until no code block
    // reaches over its ends.
    RichText::Range foldingWindow(RichText::Range changed) const;

private:
    Block block(RichText::Range range, const QString &string) const;
    // The blocks that lie in `within`, not yet named.
    QList<Block> blocksWithin(RichText::Range within) const;
    // Names the blocks from index `from` on (those before keep their names).
    static void name(QList<Block> &blocks, qsizetype from = 0);

    RichText::MutableAttributedText &m_text;
    bool m_refreshing = false;
    bool m_onlyChangedText = true;
    // What changed since the last refresh, and the blocks that refresh left (or that were read since
    // from the unchanged text).
    std::optional<Change> m_changed;
    mutable std::optional<QList<Block>> m_blocks;
};

}  // namespace Inkbay
