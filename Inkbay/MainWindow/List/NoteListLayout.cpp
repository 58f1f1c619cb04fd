#include "Inkbay/MainWindow/List/NoteListLayout.h"

#include "Inkbay/Design/Fonts.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

double listTextSize(double designSize, qint64 zoom)
{
    return designSize * 0.8666666666666667 * double(zoom) / 100.0;
}

double pullRubberBand(double pullDistance)
{
    return 66.0 * (1.0 - std::exp(-std::max(pullDistance, 0.0) / 82.0));
}

NoteListTextMetrics NoteListTextMetrics::measure(AppFontStyle style, qint64 zoom)
{
    const auto line = [&](double design, QFont::Weight weight) {
        return QFontMetricsF(AppFontStyles::font(style, listTextSize(design, zoom), weight)).height();
    };
    NoteListTextMetrics m;
    m.title = line(14, QFont::Normal);
    m.subtitle = line(11, QFont::Normal);
    m.spaceName = line(10, QFont::Medium);
    m.excerpt = line(12, QFont::Normal);
    m.taskRow = std::max(line(12, QFont::Normal), 12.0);
    m.linkRow = std::max(line(11.5, QFont::Normal), 11.0);
    m.groupHeader = std::max(line(14, QFont::Normal), 12.0);
    return m;
}

double NoteListLayout::cardHeight(const NoteListItem &item, const NoteListTextMetrics &m)
{
    // The primary row: the title block beside the space name and the 10-point symbols. Thumbnails
    // (28) never decide the height: each layout's minimum height less its padding is taller, which
    // is why the space list can be laid out without reading any card presentation.
    double row = std::max({m.title, item.hasSpaceName ? m.spaceName : 0.0, 10.0});
    switch (item.layout) {
    case CardLayoutKind::excerpt:
        return std::max(78.0, 2 * 10 + row + 4 + excerptLines * m.excerpt);
    case CardLayoutKind::filterPreview: {
        const double rowHeight = item.linkPreview ? m.linkRow : m.taskRow;
        const int rows = std::max(item.previewRows, 1);
        return 2 * 10 + row + 7 + rows * rowHeight + (rows - 1) * 5;
    }
    case CardLayoutKind::plain:
        break;
    }
    if (item.hasSubtitle) {
        row = std::max(row, m.title + 3 + m.subtitle);
        return std::max(60.0, 2 * 10 + row);
    }
    return std::max(42.0, row);
}

double NoteListLayout::groupHeaderHeight(const NoteListTextMetrics &m)
{
    return 14 + std::max(m.groupHeader, 12.0) + 5;
}

NoteListLayout NoteListLayout::make(QList<NoteListItem> items, const NoteListLayoutInput &input)
{
    NoteListLayout layout;
    layout.items = std::move(items);
    layout.frames.reserve(layout.items.size());
    layout.noteFrames.reserve(layout.items.size());
    const double x = horizontalPadding;
    const double width = std::max(0.0, input.width - 2 * horizontalPadding);
    const double headerHeight = groupHeaderHeight(input.metrics);
    double y = topPadding;
    QUuid openGroup;
    QRectF groupFrame;
    const auto closeGroup = [&] {
        if (!openGroup.isNull())
            layout.groupFrames.insert(openGroup, groupFrame);
        openGroup = QUuid();
    };
    for (qsizetype i = 0; i < layout.items.size(); ++i) {
        const NoteListItem &item = layout.items[i];
        if (i > 0)
            y += spacing;
        const double height = item.kind == NoteListItem::Kind::groupHeader ? headerHeight : cardHeight(item, input.metrics);
        const QRectF frame(x, y, width, height);
        layout.frames.append(frame);
        if (item.kind == NoteListItem::Kind::groupHeader) {
            closeGroup();
            openGroup = item.groupID;
            groupFrame = frame;
        } else {
            layout.noteFrames.insert(item.noteID, frame);
            if (!openGroup.isNull() && item.groupID == openGroup)
                groupFrame = groupFrame.united(frame);
            else
                closeGroup();
        }
        y += height;
    }
    closeGroup();
    layout.contentHeight = y + bottomPadding;
    return layout;
}

int NoteListLayout::itemAt(const QPointF &point) const
{
    const auto [first, last] = visibleRange(point.y(), point.y() + 1);
    for (int i = first; i < last; ++i)
        if (frames[i].contains(point))
            return i;
    return -1;
}

int NoteListLayout::indexOf(const QString &identity) const
{
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].identity == identity)
            return int(i);
    return -1;
}

std::pair<int, int> NoteListLayout::visibleRange(double top, double bottom) const
{
    // Frames are in increasing y order.
    const auto first = std::lower_bound(frames.cbegin(), frames.cend(), top, [](const QRectF &f, double y) { return f.bottom() <= y; });
    const auto last = std::lower_bound(first, frames.cend(), bottom, [](const QRectF &f, double y) { return f.top() < y; });
    return {int(first - frames.cbegin()), int(last - frames.cbegin())};
}

}  // namespace Inkbay::MainWindow
