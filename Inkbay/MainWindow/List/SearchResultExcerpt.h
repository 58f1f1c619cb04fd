#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/NoteCardPresentation.h"

#include <QList>
#include <QString>
#include <optional>
#include <variant>

namespace Inkbay::MainWindow {

// The excerpt a search result shows under its title, cut into highlighted and plain pieces.
// Characters are user-perceived characters; comparisons ignore case and accents, with no locale.
namespace SearchResultExcerpt {

struct Segment {
    QString text;
    bool isMatch = false;
    friend bool operator==(const Segment &, const Segment &) = default;
};

constexpr int cardMaximumLength = 112;
constexpr int leadingContext = 42;

// None when the trimmed query is empty or does not occur in the note's text.
std::optional<QList<Segment>> segments(const QString &text, const QString &query, int maximumLength = cardMaximumLength);

}  // namespace SearchResultExcerpt

// What a result shows under its title when the query is blank and the tasks or links chip is on.
struct EmptySearchFilterPreview {
    struct Tasks {
        QList<NoteTaskPreview> items;  // at most three
        friend bool operator==(const Tasks &, const Tasks &) = default;
    };
    struct Links {
        QList<QString> items;  // at most two
        friend bool operator==(const Links &, const Links &) = default;
    };
    std::variant<Tasks, Links> value;
    friend bool operator==(const EmptySearchFilterPreview &, const EmptySearchFilterPreview &) = default;
};

std::optional<EmptySearchFilterPreview> emptySearchFilterPreview(const NoteCardPresentation &presentation,
                                                                 const std::optional<QString> &query, SearchFilter filter);

}  // namespace Inkbay::MainWindow
