#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QUuid>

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

// One entry of the list, in order. Cards of a collapsed group are not entries.
struct NoteListItem {
    enum class Kind { card, groupHeader };
    Kind kind = Kind::card;
    QString identity;  // "space-…"/"search-…" for cards, "group-…" for headers
    QUuid noteID;      // cards
    QUuid spaceID;     // cards: the space the card belongs to
    QUuid groupID;     // headers, and cards inside a group
    int index = 0;     // cards: the entrance index
    CardLayoutKind layout = CardLayoutKind::plain;
    bool hasSubtitle = false;  // plain cards
    bool hasSpaceName = false; // search results
    int previewRows = 0;       // filter-preview cards: task or link rows
    bool linkPreview = false;  // filter-preview cards: rows of links (else tasks)
    bool groupCollapsed = false;
};

struct NoteListLayoutInput {
    double width = 360;
    NoteListTextMetrics metrics;
};

// Frames in the list's coordinate space (the scrolled content, before the pull moves it).
struct NoteListLayout {
    static constexpr double horizontalPadding = 16;
    static constexpr double topPadding = 6;
    static constexpr double bottomPadding = 8;
    static constexpr double spacing = 8;
    static constexpr double cardPadding = 12;
    static constexpr double thumbnailSize = 28;
    static constexpr int excerptLines = 2;

    QList<NoteListItem> items;
    QList<QRectF> frames;               // one per item
    QHash<QUuid, QRectF> noteFrames;    // note id → card frame
    QHash<QUuid, QRectF> groupFrames;   // group id → whole section (header and its visible cards)
    double contentHeight = 0;           // paddings included

    static NoteListLayout make(QList<NoteListItem> items, const NoteListLayoutInput &input);
    static double cardHeight(const NoteListItem &item, const NoteListTextMetrics &metrics);
    static double groupHeaderHeight(const NoteListTextMetrics &metrics);

    // The item under a point, or -1.
    int itemAt(const QPointF &point) const;
    int indexOf(const QString &identity) const;
    // The first and one past the last item that meet the band [top, bottom).
    std::pair<int, int> visibleRange(double top, double bottom) const;
};

}  // namespace Inkbay::MainWindow
