#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace Inkbay::MainWindow {

// Text on cards, results and group headers follows the list zoom: a design size b is drawn at
// b × 0.8666… × zoom ÷ 100.
double listTextSize(double designSize, qint64 zoom);

// How far the list content moves down while the user pulls: a rubber band that approaches 66.
double pullRubberBand(double pullDistance);

// Line heights of the list's text styles for one zoom and interface font, measured once per layout
// instead of once per card.
struct NoteListTextMetrics {
    double title = 16;        // list 14, regular
    double subtitle = 13;     // list 11
    double spaceName = 12;    // list 10, medium
    double excerpt = 14;      // list 12
    double taskRow = 14;      // list 12 beside a 12-point symbol
    double linkRow = 14;      // list 11.5 beside an 11-point symbol
    double groupHeader = 16;  // list 14 beside a 12-point symbol

    // Measured with the interface font of `style` (needs a GUI application).
    static NoteListTextMetrics measure(AppFontStyle style, qint64 zoom);
};

// The three arrangements of a card's content.
enum class CardLayoutKind { plain, excerpt, filterPreview };

// One entry of the list, in order. Cards of a collapsed group are not entries. An entry is a few
// plain fields; what needs the note's text (whether a plain card has a subtitle) is read only when
// the card is built, which the list does for the cards it shows.
struct NoteListItem {
    enum class Kind { card, groupHeader };
    Kind kind = Kind::card;
    bool searchResult = false; // cards of the search results (named "search-…", else "space-…")
    QUuid noteID;      // cards
    QUuid spaceID;     // cards: the space the card belongs to
    QUuid groupID;     // headers, and cards inside a group
    int index = 0;     // cards: the entrance index (the note's place in its space, or the result's)
    CardLayoutKind layout = CardLayoutKind::plain;
    bool subtitleKnown = true; // plain cards: false until the card is built
    bool hasSubtitle = false;  // plain cards, once known
    bool hasSpaceName = false; // search results
    int previewRows = 0;       // filter-preview cards: task or link rows
    bool linkPreview = false;  // filter-preview cards: rows of links (else tasks)
    bool groupCollapsed = false;

    // "space-…"/"search-…" for cards, "group-…" for headers.
    QString identity() const;
};

struct NoteListLayoutInput {
    double width = 360;
    NoteListTextMetrics metrics;
};

// Frames in the list's coordinate space (the scrolled content, before the pull moves it). Heights
// are kept in a prefix-sum tree, so the frame of any entry and the entry at any height are found in
// logarithmic time. A card whose subtitle is not known yet stands at the height it would have with
// one until it is built; building it (build()) reads what it shows through the resolver and settles
// its height, and the entries below it move by the difference.
//
// A layout made over a source holds cards only, and makes an entry when it is first read: the first
// letter of a search matches most of the library, and the list must not make a hundred thousand
// entries to show ten. Until an entry is built it stands at the height of a typical card; the tree
// then holds each entry's difference from that height, all nought at first.
class NoteListLayout {
public:
    static constexpr double horizontalPadding = 16;
    static constexpr double topPadding = 6;
    static constexpr double bottomPadding = 8;
    static constexpr double spacing = 8;
    static constexpr double cardPadding = 12;
    static constexpr double thumbnailSize = 28;
    static constexpr int excerptLines = 2;

    // Whether a plain card has a subtitle, read when the card is built.
    using SubtitleResolver = std::function<bool(const NoteListItem &)>;
    // The card at a position of a layout made over a source.
    using ItemSource = std::function<NoteListItem(int)>;
    // The position of a note's card in a layout made over a source, or -1.
    using NoteFinder = std::function<int(const QUuid &)>;

    NoteListLayout() = default;
    // Items whose subtitle is unknown are built through `resolver` when asked (none: they keep their
    // estimated height and count as having no subtitle).
    static NoteListLayout make(QList<NoteListItem> items, const NoteListLayoutInput &input, SubtitleResolver resolver = {});
    // `count` cards made by `source` when first read, each standing at the height of `typical` until
    // it is built. A note whose card is not made yet is looked for through `finder` (none: through the
    // source, each card made and let go).
    static NoteListLayout make(int count, ItemSource source, const NoteListItem &typical, const NoteListLayoutInput &input,
                               SubtitleResolver resolver = {}, NoteFinder finder = {});
    static double cardHeight(const NoteListItem &item, const NoteListTextMetrics &metrics);
    static double groupHeaderHeight(const NoteListTextMetrics &metrics);

    int size() const { return m_count; }
    // The entry at `index` (made now when the layout has a source and has not made it yet). The
    // reference stays valid for as long as the layout.
    const NoteListItem &item(int index) const;
    // The entries of [first, last), in order.
    QList<NoteListItem> items(int first = 0, int last = -1) const;
    // Whether the entries are made as they are read (and are all cards).
    bool madeOnDemand() const { return bool(m_source); }
    // How many entries a layout over a source has made so far.
    int madeItems() const { return int(m_made.size()); }
    QRectF frame(int index) const;
    double contentHeight() const;  // paddings included
    // Builds the cards of [first, last): their subtitles are read and their heights settle. Returns
    // whether any height changed.
    bool build(int first, int last);
    // How many cards have been built since the layout was made.
    int builtCards() const { return m_builtCount; }

    // Card frames by note, for the cards of [first, last); all cards without arguments.
    QHash<QUuid, QRectF> noteFrames(int first = 0, int last = -1) const;
    // Each group's whole section (its header and its visible cards), by group id.
    QHash<QUuid, QRectF> groupFrames() const;

    // The item under a point, or -1.
    int itemAt(const QPointF &point) const;
    int indexOf(const QString &identity) const;
    // The card of a note or the header of a group, or -1 (an index over the entries is made on first use).
    int indexOfNote(const QUuid &noteID) const;
    int indexOfGroup(const QUuid &groupID) const;
    // The first and one past the last item that meet the band [top, bottom).
    std::pair<int, int> visibleRange(double top, double bottom) const;

private:
    double top(int index) const;
    // An entry's height is the typical height plus its own difference from it (a layout made from a
    // list has a typical height of nought: its differences are the heights).
    double height(int index) const { return m_typical + m_heights[size_t(index)]; }
    NoteListItem &mutableItem(int index);
    void add(int index, double delta);
    int lastAtOrBelow(double offset) const;  // the largest k with prefix(k) <= offset

    double m_x = horizontalPadding;
    double m_width = 0;
    NoteListTextMetrics m_metrics;
    SubtitleResolver m_resolver;
    int m_count = 0;
    QList<NoteListItem> m_items;  // made from a list
    ItemSource m_source;          // else made on demand
    NoteFinder m_finder;
    mutable std::unordered_map<int, NoteListItem> m_made;  // node-based: references to entries stay valid
    double m_typical = 0;         // the height of an entry not built yet, of a layout over a source
    std::vector<double> m_heights;  // each entry's height less the typical height
    std::vector<double> m_tree;  // Fenwick tree over those differences, 1-based; a slot is typical + spacing + difference
    std::vector<char> m_built;
    std::vector<std::pair<int, int>> m_sections;  // each group's header and one past its last card
    int m_builtCount = 0;
    mutable std::optional<QHash<QUuid, int>> m_noteIndex;
    mutable std::optional<QHash<QUuid, int>> m_groupIndex;
};

}  // namespace Inkbay::MainWindow
