/*
 * Places the cards and group headers of the note list and answers where an entry stands and which
 * entries meet a band of the content. Both make() functions fill the height differences and a
 * Fenwick tree over them; top() sums that tree and lastAtOrBelow() searches it, and frames, hit
 * tests and visible ranges rest on these two. build() later settles the heights of shown cards and
 * updates the tree through add(), so frames read before a build that returned true may be out of
 * date.
 */
#include "Inkbay/MainWindow/List/NoteListLayout.h"

#include "Inkbay/Design/Fonts.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace Inkbay::MainWindow {

// At zoom 100 a design size of 14 comes out at about 12.13, at zoom 150 at 18.2.
double listTextSize(double designSize, qint64 zoom)
{
    return designSize * 0.8666666666666667 * double(zoom) / 100.0;
}

// Follows the pull at about 0.8 of its distance at first, then ever more slowly: a pull of 82
// moves the content about 41.7. A negative pull counts as none.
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
    // Rows with a symbol are never lower than the symbol, so a small zoom shrinks the text without
    // clipping the symbol's row.
    m.taskRow = std::max(line(12, QFont::Normal), 12.0);
    m.linkRow = std::max(line(11.5, QFont::Normal), 11.0);
    m.groupHeader = std::max(line(14, QFont::Normal), 12.0);
    return m;
}

// With the default metrics an excerpt card needs 20 + 16 + 4 + 28 = 68 and is raised to its
// minimum of 78. make() and build() both take card heights from here, so the estimate and the
// settled height differ only where the item's fields do.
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
        // Gaps lie only between rows: three task rows of 14 under a title of 16 give 20 + 16 + 7 +
        // 42 + 10 = 95. No rows at all still take the height of one.
        return 2 * 10 + row + 7 + rows * rowHeight + (rows - 1) * 5;
    }
    case CardLayoutKind::plain:
        break;
    }
    // A card whose subtitle is not read yet is taken to have one: most notes run past their first line.
    if (item.hasSubtitle || !item.subtitleKnown) {
        row = std::max(row, m.title + 3 + m.subtitle);
        return std::max(60.0, 2 * 10 + row);
    }
    return std::max(42.0, row);
}

double NoteListLayout::groupHeaderHeight(const NoteListTextMetrics &m)
{
    return 14 + std::max(m.groupHeader, 12.0) + 5;
}

// The typical height stays nought here, so m_heights holds whole heights and the formulas shared
// with a source layout need no second case.
NoteListLayout NoteListLayout::make(QList<NoteListItem> items, const NoteListLayoutInput &input, SubtitleResolver resolver)
{
    NoteListLayout layout;
    layout.m_items = std::move(items);
    layout.m_count = int(layout.m_items.size());
    layout.m_width = std::max(0.0, input.width - 2 * horizontalPadding);
    layout.m_metrics = input.metrics;
    layout.m_resolver = std::move(resolver);
    const qsizetype n = layout.m_count;
    layout.m_heights.resize(n);
    layout.m_built.resize(n);
    layout.m_tree.assign(n + 1, 0.0);
    const double headerHeight = groupHeaderHeight(input.metrics);
    for (qsizetype i = 0; i < n; ++i) {
        const NoteListItem &item = layout.m_items[i];
        const bool header = item.kind == NoteListItem::Kind::groupHeader;
        layout.m_heights[i] = header ? headerHeight : cardHeight(item, input.metrics);
        // Headers start out as built: their height is final, and build() then counts cards only.
        layout.m_built[i] = header;
        layout.m_tree[i + 1] = layout.m_heights[i];
    }
    // A section runs from its header over the cards of its group that follow it.
    for (qsizetype i = 0; i < n; ++i) {
        if (layout.m_items[i].kind != NoteListItem::Kind::groupHeader)
            continue;
        qsizetype end = i + 1;
        while (end < n && layout.m_items[end].kind == NoteListItem::Kind::card && layout.m_items[end].groupID == layout.m_items[i].groupID)
            ++end;
        // A header with no cards after it, as for a collapsed group, gets the section (i, i + 1),
        // so end - 1 is always a valid entry.
        layout.m_sections.emplace_back(int(i), int(end));
        // The loop's own increment then lands on the first entry after the section.
        i = end - 1;
    }
    // The tree made in one pass: each node adds itself to its parent.
    for (qsizetype k = 1; k <= n; ++k) {
        // k & -k is the lowest set bit of k, the number of entries the node covers. Nodes 2 and 3
        // both add to node 4, which ends up with the sum of entries 1 to 4; going upwards, each
        // node is complete before it is passed on.
        const qsizetype parent = k + (k & -k);
        if (parent <= n)
            layout.m_tree[parent] += layout.m_tree[k];
    }
    return layout;
}

NoteListLayout NoteListLayout::make(int count, ItemSource source, const NoteListItem &typical, const NoteListLayoutInput &input,
                                    SubtitleResolver resolver, NoteFinder finder)
{
    NoteListLayout layout;
    layout.m_count = std::max(count, 0);
    layout.m_source = std::move(source);
    layout.m_finder = std::move(finder);
    layout.m_width = std::max(0.0, input.width - 2 * horizontalPadding);
    layout.m_metrics = input.metrics;
    layout.m_resolver = std::move(resolver);
    // Only this one card is measured up front, so the cost of making the layout does not include a
    // call to the source.
    layout.m_typical = cardHeight(typical, input.metrics);
    // Every entry at the typical height: all differences nought, and nothing read.
    layout.m_heights.assign(size_t(layout.m_count), 0.0);
    layout.m_built.assign(size_t(layout.m_count), 0);
    layout.m_tree.assign(size_t(layout.m_count) + 1, 0.0);
    return layout;
}

// The index must be within range, as it is not checked here. With a source, the entry made is
// kept, so later reads see the same object and what build() wrote into it.
const NoteListItem &NoteListLayout::item(int index) const
{
    if (!m_source)
        return m_items[index];
    auto made = m_made.find(index);
    if (made == m_made.end())
        made = m_made.emplace(index, m_source(index)).first;
    return made->second;
}

NoteListItem &NoteListLayout::mutableItem(int index)
{
    if (!m_source)
        return m_items[index];
    // The entry lives in a map that is itself not const, so writing through the cast is well
    // defined.
    return const_cast<NoteListItem &>(item(index));
}

QList<NoteListItem> NoteListLayout::items(int first, int last) const
{
    if (last < 0 || last > size())
        last = size();
    first = std::max(first, 0);
    if (!m_source)
        return m_items.mid(first, std::max(0, last - first));
    QList<NoteListItem> list;
    list.reserve(std::max(0, last - first));
    for (int i = first; i < last; ++i)
        list.append(item(i));
    return list;
}

// Adds the difference to each node that covers the entry, climbing by the lowest set bit; entries
// below it move without being touched.
void NoteListLayout::add(int index, double delta)
{
    for (qsizetype k = index + 1; k < qsizetype(m_tree.size()); k += k & -k)
        m_tree[k] += delta;
}

// Sums the entries before `index`: for 3 it reads nodes 3 and 2. Typical height and spacing are
// multiplied in, not stored in the tree, so an unbuilt source layout can hold zeros throughout.
double NoteListLayout::top(int index) const
{
    double sum = 0;
    for (qsizetype k = index; k > 0; k -= k & -k)
        sum += m_tree[k];
    return topPadding + index * (m_typical + spacing) + sum;
}

// Walks down the tree by halving steps, which needs every slot to be positive. With three entries
// of 60 and spacing 8, an offset of 140 takes node 2 (136), leaves 4, and cannot take another 68,
// so the answer is 2. An offset past the end gives n, not a valid index.
int NoteListLayout::lastAtOrBelow(double offset) const
{
    const qsizetype n = qsizetype(m_tree.size()) - 1;
    qsizetype step = 1;
    while (step * 2 <= n)
        step *= 2;
    qsizetype position = 0;
    // A node covers `step` entries: their typical slots and the sum of their differences.
    const double slot = m_typical + spacing;
    for (; step > 0; step /= 2)
        if (position + step <= n && m_tree[position + step] + double(step) * slot <= offset) {
            position += step;
            offset -= m_tree[position] + double(step) * slot;
        }
    return int(position);
}

QRectF NoteListLayout::frame(int index) const
{
    if (index < 0 || index >= size())
        return {};
    return QRectF(m_x, top(index), m_width, height(index));
}

double NoteListLayout::contentHeight() const
{
    if (m_count == 0)
        return topPadding + bottomPadding;
    // No spacing follows the last entry: a single card of 60 gives 6 + 60 + 8 = 74.
    return top(size() - 1) + height(size() - 1) + bottomPadding;
}

bool NoteListLayout::build(int first, int last)
{
    bool changed = false;
    first = std::max(first, 0);
    last = std::min(last, size());
    for (int i = first; i < last; ++i) {
        if (m_built[i])
            continue;
        // Marked before anything is read, so each card is built and counted once, however often
        // its range is asked for.
        m_built[i] = 1;
        ++m_builtCount;
        NoteListItem &item = mutableItem(i);
        if (!item.subtitleKnown) {
            // Without a resolver the card counts as having no subtitle, so its height may shrink,
            // from 60 to 42 with the default metrics.
            item.hasSubtitle = m_resolver && m_resolver(item);
            item.subtitleKnown = true;
        } else if (!m_source) {
            continue;  // made from a list: its height is known already
        }
        // Stored as a difference: a card settling at 60 where the typical height is 78 keeps -18,
        // and the tree receives only the change from what it held before.
        const double settled = cardHeight(item, m_metrics) - m_typical;
        if (settled != m_heights[size_t(i)]) {
            add(i, settled - m_heights[size_t(i)]);
            m_heights[size_t(i)] = settled;
            changed = true;
        }
    }
    return changed;
}

QHash<QUuid, QRectF> NoteListLayout::noteFrames(int first, int last) const
{
    if (last < 0 || last > size())
        last = size();
    QHash<QUuid, QRectF> frames;
    frames.reserve(std::max(0, last - first));
    for (int i = std::max(first, 0); i < last; ++i)
        if (item(i).kind == NoteListItem::Kind::card)
            frames.insert(item(i).noteID, frame(i));
    return frames;
}

// The last entry of a section is the lowest, so uniting it with the header covers the cards
// between. A layout over a source has no sections and returns an empty hash.
QHash<QUuid, QRectF> NoteListLayout::groupFrames() const
{
    QHash<QUuid, QRectF> frames;
    frames.reserve(m_sections.size());
    for (const auto &[header, end] : m_sections)
        frames.insert(item(header).groupID, frame(header).united(frame(end - 1)));
    return frames;
}

// The band one unit high narrows the search; the frame check then rejects points in the side
// margins or in the spacing.
int NoteListLayout::itemAt(const QPointF &point) const
{
    const auto [first, last] = visibleRange(point.y(), point.y() + 1);
    for (int i = first; i < last; ++i)
        if (frame(i).contains(point))
            return i;
    return -1;
}

int NoteListLayout::indexOf(const QString &identity) const
{
    const auto after = [&](QLatin1StringView prefix) { return QUuid::fromString(QStringView(identity).mid(prefix.size())); };
    int index = -1;
    if (identity.startsWith(QLatin1StringView("group-")))
        index = indexOfGroup(after(QLatin1StringView("group-")));
    else if (identity.startsWith(QLatin1StringView("space-")))
        index = indexOfNote(after(QLatin1StringView("space-")));
    else if (identity.startsWith(QLatin1StringView("search-")))
        index = indexOfNote(after(QLatin1StringView("search-")));
    // The lookup goes by note id alone, so a "space-" identity could find a search card of the
    // same note; comparing the whole identity turns that into -1.
    return index >= 0 && item(index).identity() == identity ? index : -1;
}

int NoteListLayout::indexOfNote(const QUuid &noteID) const
{
    if (m_source) {
        // The cards made so far are those in view and near it, which is where a note is asked for;
        // any other is looked for through the finder or the source, without keeping what it makes.
        for (const auto &[index, made] : m_made)
            if (made.noteID == noteID)
                return index;
        if (m_finder) {
            const int index = m_finder(noteID);
            // The finder's answer is held to the layout's own count, so callers can pass the
            // result straight to item().
            return index >= 0 && index < m_count ? index : -1;
        }
        for (int i = 0; i < m_count; ++i)
            if (!m_made.contains(i) && m_source(i).noteID == noteID)
                return i;
        return -1;
    }
    // Can be kept once made, since build() changes only subtitle fields and heights, never ids or
    // order.
    if (!m_noteIndex) {
        m_noteIndex.emplace();
        m_noteIndex->reserve(m_items.size());
        for (int i = 0; i < size(); ++i)
            if (m_items[i].kind == NoteListItem::Kind::card)
                m_noteIndex->insert(m_items[i].noteID, i);
    }
    return m_noteIndex->value(noteID, -1);
}

int NoteListLayout::indexOfGroup(const QUuid &groupID) const
{
    if (!m_groupIndex) {
        m_groupIndex.emplace();
        for (const auto &[header, end] : m_sections)
            m_groupIndex->insert(m_items[header].groupID, header);
    }
    return m_groupIndex->value(groupID, -1);
}

std::pair<int, int> NoteListLayout::visibleRange(double top, double bottom) const
{
    const int n = size();
    if (n == 0)
        return {0, 0};
    // The entry whose slot (its frame and the spacing after it) holds `top`; past it when the band
    // starts in the spacing.
    int first = top < topPadding ? 0 : std::min(lastAtOrBelow(top - topPadding), n);
    // With cards of 60, a band starting at 66 finds entry 0, whose frame ends exactly there, and
    // moves on to entry 1.
    if (first < n && this->top(first) + height(first) <= top)
        ++first;
    if (bottom <= topPadding)
        return {first, first};
    int last = std::min(lastAtOrBelow(bottom - topPadding) + 1, n);
    // An entry starting exactly at `bottom` lies outside the half-open band: for [66, 74) entry 1
    // starts at 74 and is dropped, leaving the empty range {1, 1}.
    if (last > 0 && this->top(last - 1) >= bottom)
        --last;
    return {first, std::max(first, last)};
}

}  // namespace Inkbay::MainWindow
