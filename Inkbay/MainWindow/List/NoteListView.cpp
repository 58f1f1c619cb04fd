/*
 * Paints a scrolling list of note cards and group headers on one viewport and turns mouse, key and
 * drag input into controller and store changes. Controller changes and setting changes reach
 * refresh(), which makes a new layout when its key differs and otherwise updates the animator.
 * Painting, hit testing and the accessibility objects share the layout, scroll value and pull
 * shift, so they agree on where a card stands. Mouse events pass through a pointer state machine
 * whose actions perform() carries out. A layout must be built around the view before its items are
 * synced with the animator or its frames reported.
 */
#include "Inkbay/MainWindow/List/NoteListView.h"

#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/MainWindow/List/NoteCardRules.h"
#include "Inkbay/MainWindow/List/NoteDrag.h"
#include "Inkbay/MainWindow/List/NoteListActions.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QToolTip>

namespace Inkbay::MainWindow {

namespace {

// One painted card as assistive technology sees it: a button named after what the card shows.
class NoteCardAccessible final : public QAccessibleInterface {
public:
    // Holds the card's identity instead of its index, because a relayout can renumber items. The
    // QPointer lets the object outlive the view without touching it.
    NoteCardAccessible(NoteListView *view, QString identity) : m_view(view), m_identity(std::move(identity)) {}
    bool isValid() const override { return m_view && index() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_view.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    // A card that has left the layout is reported invalid; one still laid out but scrolled wholly
    // outside the viewport is reported offscreen.
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        if (!isValid())
            s.invalid = true;
        else if (!m_view->viewportFrame(m_identity).intersects(QRectF(m_view->viewport()->rect())))
            s.offscreen = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        const NoteCardContent content = m_view->cardContent(index());
        return cardAccessibleName(content.title, content.subtitle, content.spaceName, thumbnailPlan(content.images),
                                  content.selected);
    }
    void setText(QAccessible::Text, const QString &) override {}
    // The frame is widened to whole pixels and then mapped from the viewport to the screen, so it
    // follows scrolling and the pull shift at the time of the call.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_view->viewportFrame(m_identity).toAlignedRect();
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }

private:
public:
    const QString &identity() const { return m_identity; }

private:
    // Looked up afresh on each call; -1 means that the view is gone or the layout has no item with
    // this identity.
    int index() const { return m_view ? m_view->itemIndex(m_identity) : -1; }
    QPointer<NoteListView> m_view;
    QString m_identity;
};

// The list itself: its children are the cards, in list order.
class NoteListAccessible final : public QAccessibleWidget {
public:
    explicit NoteListAccessible(NoteListView *view) : QAccessibleWidget(view, QAccessible::List) {}
    NoteListView *view() const { return static_cast<NoteListView *>(widget()); }
    int childCount() const override { return int(view()->cardItems().size()); }
    // The index counts cards, so it is first translated to an item index, which skips group
    // headers. Interfaces are cached by identity: a card asked for again after a reorder gives the
    // same object. Registering hands the object to QAccessible, so just its id is kept here.
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> &list = view()->cardItems();
        if (index < 0 || index >= list.size())
            return nullptr;
        const QString identity = view()->layout().item(list[index]).identity();
        auto it = m_children.constFind(identity);
        if (it == m_children.cend()) {
            QAccessibleInterface *card = new NoteCardAccessible(view(), identity);
            it = m_children.insert(identity, QAccessible::registerAccessibleInterface(card));
        }
        return QAccessible::accessibleInterface(*it);
    }
    // Binary search works because cardItems() is in ascending order. A card that has left the
    // layout has item index -1; the search then stops at the first entry, which cannot equal -1,
    // and the answer is -1.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *card = dynamic_cast<const NoteCardAccessible *>(child);
        if (!card || QAccessible::accessibleInterface(m_children.value(card->identity())) != child)
            return -1;
        const QList<int> &list = view()->cardItems();
        const auto it = std::lower_bound(list.cbegin(), list.cend(), view()->itemIndex(card->identity()));
        return it != list.cend() && *it == view()->itemIndex(card->identity()) ? int(it - list.cbegin()) : -1;
    }
    // The registered interfaces belong to QAccessible's cache, so they are released through their
    // ids and not with delete.
    ~NoteListAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

private:
    mutable QHash<QString, QAccessible::Id> m_children;
};

// Qt offers this factory other classes too; returning null lets it go on to its other ways of
// finding an interface.
QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("Inkbay::MainWindow::NoteListView") && object && object->isWidgetType())
        return new NoteListAccessible(static_cast<NoteListView *>(object));
    return nullptr;
}

}  // namespace

// The pull value starts at the controller's current distance, so a list made in the middle of a
// pull does not animate from zero. Each step of that value repaints the viewport.
NoteListView::NoteListView(ContentController &controller, QWidget *parent)
    : QAbstractScrollArea(parent), m_controller(controller), m_store(controller.store()), m_scheduler(controller.scheduler()),
      m_shownPull(m_scheduler, controller.state().pullDistance, [this](double) { viewport()->update(); })
{
    // A static initialiser runs once for the process, when the first list is made, so later lists
    // share the same factory.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("noteList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    // Without tracking, move events would arrive only while a button is held, and the hover look
    // could not follow the pointer.
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAcceptDrops(true);
    m_animator = std::make_unique<ItemAnimator>(m_scheduler);
    m_animator->setReduceMotion(controller.reduceMotion());
    m_animator->setChangedHandler([this] { viewport()->update(); });
    // The context-menu key, whichever widget of the window has the keyboard.
    qApp->installEventFilter(this);
    // Escape during a card drag, through the window's Escape chain.
    connect(&controller, &ContentController::noteDragCancelRequested, this, [this] { perform(m_pointer.escape(), QCursor::pos()); });
    connect(&controller, &ContentController::changed, this, &NoteListView::stateChanged);
    connect(&m_store, &NoteStore::settingChanged, this, [this] { refresh(); });
    // Makes the first layout, so the list has content before any change is signalled.
    refresh();
}

// The application outlives the list, so the filter is taken off it here, and the pending frame is
// cancelled because its callback uses this object.
NoteListView::~NoteListView()
{
    qApp->removeEventFilter(this);
    m_frame.cancel();
}

// Gathers what a new layout depends on. Outside search the query and filter are replaced by fixed
// values, so a change to them there causes no relayout. With no spaces the index is -1 and the
// store is not asked for one. The viewport width is part of the key, but its height is not.
NoteListView::RebuildKey NoteListView::currentKey() const
{
    const ContentState &s = m_controller.state();
    return {m_store.changeCount(), m_store.library().spaces.isEmpty() ? -1 : m_store.spaceIndex(), m_store.spaceNavigation(),
            s.searching, s.searching ? s.query : QString(), s.searching ? s.searchFilter : SearchFilter::all,
            m_store.noteListZoom(), m_store.appFontStyle(), m_store.showNoteSubtitles(), viewport()->width()};
}

// The animation is kept in m_changeAnimation just for the length of refresh(), where relayout()
// reads it to decide whether items slide and fade. It is put back to none afterwards, so a later
// refresh from a resize or a setting does not animate by mistake.
void NoteListView::stateChanged(WindowAnimation animation)
{
    const double pull = m_controller.state().pullDistance;
    // Compared with the target and not the shown value, so an unrelated state change does not
    // restart a spring that is already on its way there.
    if (pull != m_shownPull.target()) {
        if (animation == WindowAnimation::pullSpringBack)
            m_shownPull.animateTo(pull, AppDesign::Motion::pullSpringBack());
        else
            m_shownPull.animateTo(pull, std::nullopt);
    }
    m_changeAnimation = animation;
    refresh();
    m_changeAnimation = WindowAnimation::none;
}

// Can be called after any change. A different key leads to a full relayout, which records the
// animation generation and ids itself; with the same key, a new generation or id set just needs
// the animator synced with the items already built. The drag and drop looks are updated in both
// cases.
void NoteListView::refresh()
{
    m_animator->setReduceMotion(m_controller.reduceMotion());
    const ContentState &s = m_controller.state();
    const RebuildKey key = currentKey();
    if (key != m_key) {
        m_key = key;
        relayout();
    } else if (s.noteListAnimationGeneration != m_generation || s.animatedNoteCardIDs != m_animatedIDs) {
        m_generation = s.noteListAnimationGeneration;
        m_animatedIDs = s.animatedNoteCardIDs;
        m_animator->sync(m_generation, m_animatedIDs, bandItems());
    }
    m_animator->setDragged(s.draggedNote ? spaceCardIdentity(*s.draggedNote) : QString());
    m_dropHighlight.setTarget(s.noteDropGroupID, m_scheduler.uptime(), m_controller.reduceMotion());
    viewport()->update();
}

// The order matters: old positions are read before the layout is replaced, the scroll range is set
// before the band is built, and the band is built before the animator sees the items, because
// building can change heights. Frames are reported last, from the settled layout.
void NoteListView::relayout()
{
    const ContentState &s = m_controller.state();
    m_empty = !NoteListContent::hasVisibleNotes(m_store, s, m_searchCache);
    // Text is measured again only when the font style or zoom changed, so typing in the search
    // field or changing notes reuses the metrics.
    const std::pair<AppFontStyle, qint64> metricsKey{m_store.appFontStyle(), m_store.noteListZoom()};
    if (m_metricsKey != metricsKey) {
        m_metricsKey = metricsKey;
        m_metrics = NoteListTextMetrics::measure(metricsKey.first, metricsKey.second);
    }
    // Where the built items stood, so those that changed place can slide there.
    QHash<QString, double> tops;
    if (m_changeAnimation != WindowAnimation::none)
        for (int i = m_band.first; i < std::min(m_band.second, m_layout.size()); ++i)
            tops.insert(m_layout.item(i).identity(), m_layout.frame(i).top());
    const NoteListLayoutInput input{double(viewport()->width()), m_metrics};
    m_layout = m_empty ? NoteListLayout::make({}, input) : NoteListContent::layout(m_store, s, m_searchCache, input);
    // The cached card indices belong to the old layout and are worked out again when next asked
    // for.
    m_cardItems.reset();
    m_generation = s.noteListAnimationGeneration;
    m_animatedIDs = s.animatedNoteCardIDs;
    {
        // A scroll the new range forces is part of this change, not a scroll of the user's.
        const QScopedValueRollback<bool> anchoring(m_anchoring, true);
        updateScrollRange();
    }
    buildBand();
    // Items that leave with an animated change fade out where they were last drawn; only drawn ones
    // can be seen leaving, so the others simply go.
    const bool animateRemovals = m_changeAnimation != WindowAnimation::none;
    // The items are taken after buildBand(), since m_band still described the old layout before
    // it.
    const QList<NoteListItem> built = bandItems();
    m_animator->sync(m_generation, m_animatedIDs, built, animateRemovals);
    if (animateRemovals)
        for (const PaintedItem &painted : std::as_const(m_painted))
            if (m_animator->isDeparting(painted.identity)
                && std::none_of(m_departing.cbegin(), m_departing.cend(), [&](const PaintedItem &d) { return d.identity == painted.identity; }))
                m_departing.append(painted);
    // Items that changed place slide there when the change was animated (a reorder, a group opening).
    for (int i = m_band.first; i < m_band.second; ++i) {
        const QString identity = m_layout.item(i).identity();
        const auto old = tops.constFind(identity);
        // An item without an old top was not in the previous band, so it has nowhere to slide
        // from. For the others the distance is new top minus old top: from 120 to 180 gives 60,
        // from 180 to 120 gives -60.
        if (old != tops.cend())
            m_animator->moved(identity, m_layout.frame(i).top() - *old);
    }
    reportFrames();
}

QList<NoteListItem> NoteListView::bandItems() const
{
    return m_layout.items(m_band.first, m_band.second);
}

// Covers the view plus a margin above and below it. With a viewport 900 high, half of it is 450,
// so the margin is 450 unless buildMargin is larger. The pull shift is subtracted because it moves
// the content without changing the scroll value.
std::pair<int, int> NoteListView::bandRange() const
{
    const double top = verticalScrollBar()->value() - contentShift();
    const double margin = std::max(buildMargin, viewport()->height() / 2.0);
    return m_layout.visibleRange(top - margin, top + viewport()->height() + margin);
}

void NoteListView::buildBand()
{
    // Cards settle their heights as they are built; the first item in view keeps its place on the
    // screen while cards above it settle.
    const QScopedValueRollback<bool> anchoring(m_anchoring, true);
    // Building can change heights, which moves other items into the range, so the range is worked
    // out and built again until build() returns false. The limit of 8 rounds bounds the work if it
    // does not settle sooner.
    for (int round = 0; round < 8; ++round) {
        const double scroll = verticalScrollBar()->value();
        const int anchor = m_layout.visibleRange(scroll, scroll + 1).first;
        const bool anchored = anchor < m_layout.size();
        // The offset is how far the view's top edge lies below the anchor's top. With scroll 1040
        // and the anchor at 1000 it is 40; if the cards above grow by 60, the anchor moves to 1060
        // and the scroll becomes 1100, so the card stays put on screen.
        const double offset = anchored ? scroll - m_layout.frame(anchor).top() : 0;
        const auto [first, last] = bandRange();
        if (!m_layout.build(first, last))
            break;
        // The range has to grow before the value is set, or the scroll bar would clamp the new
        // value to the old range.
        updateScrollRange();
        // At scroll 0 the list is left at its top, so no correction can push the first items out
        // of view.
        if (anchored && scroll > 0)
            verticalScrollBar()->setValue(int(std::lround(m_layout.frame(anchor).top() + offset)));
    }
    // The last scroll correction can have moved the range, so the band is taken once more and
    // built before others use it.
    m_band = bandRange();
    m_layout.build(m_band.first, m_band.second);
}

void NoteListView::reportFrames()
{
    // Drags hit-test the frames the list last reported, in the list's own coordinates.
    const ContentState &s = m_controller.state();
    // Drags hit-test the cards the list has built (those in view and a margin), as a lazy stack reports them.
    const QHash<QUuid, QRectF> notes = m_layout.noteFrames(m_band.first, m_band.second);
    // Group frames are taken for the whole layout, while note frames cover just the built band.
    const QHash<QUuid, QRectF> groups = m_layout.groupFrames();
    // Equal frames cause no edit, so scrolling within the same band leaves the controller's state
    // untouched.
    if (s.noteRowFrames == notes && s.noteGroupFrames == groups)
        return;
    m_controller.edit([&](ContentState &state) {
        state.noteRowFrames = notes;
        state.noteGroupFrames = groups;
    });
}

// The range is the content height, rounded up, less the viewport height: 2300.2 in a view 800 high
// gives 1501, so the last fraction of a pixel can be reached. Content shorter than the view gives
// 0. Setting the range clamps the current value, which can itself cause a scroll.
void NoteListView::updateScrollRange()
{
    const int range = std::max(0, int(std::ceil(m_layout.contentHeight())) - viewport()->height());
    verticalScrollBar()->setRange(0, range);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(24);
}

// The distance the content is drawn below its scrolled place during a pull. Code that converts
// between viewport and list coordinates has to include it, or clicks would miss the cards as
// drawn.
double NoteListView::contentShift() const
{
    return pullRubberBand(m_shownPull.value());
}

// The inverse of the shift in viewportFrame(). With scroll 500 and shift 20, viewport y 100 is
// list y 580, and 580 + 20 - 500 leads back to 100.
QPointF NoteListView::toList(const QPointF &p) const
{
    return {p.x(), p.y() + verticalScrollBar()->value() - contentShift()};
}

int NoteListView::itemIndex(const QString &identity) const
{
    return m_layout.indexOf(identity);
}

// Filled on first use and kept until relayout() clears it. The indices are ascending, which the
// binary search in the accessibility code relies on.
const QList<int> &NoteListView::cardItems() const
{
    if (!m_cardItems) {
        m_cardItems.emplace();
        m_cardItems->reserve(m_layout.size());
        // A layout whose entries are made on demand holds cards only: none is made to be counted.
        for (int i = 0; i < m_layout.size(); ++i)
            if (m_layout.madeOnDemand() || m_layout.item(i).kind == NoteListItem::Kind::card)
                m_cardItems->append(i);
    }
    return *m_cardItems;
}

// Gives an empty rectangle for an unknown identity, so callers can test the result instead of
// looking up the index first.
QRectF NoteListView::viewportFrame(const QString &identity) const
{
    const int index = itemIndex(identity);
    if (index < 0)
        return {};
    return m_layout.frame(index).translated(0, contentShift() - verticalScrollBar()->value());
}

// While an empty state is shown there is nothing to hit, so the layout is not asked.
int NoteListView::itemAt(const QPointF &viewportPoint) const
{
    if (m_empty)
        return -1;
    return m_layout.itemAt(toList(viewportPoint));
}

// Collects what a card shows when it is asked for, so the layout need not hold titles or previews.
// An index out of range gives default content; a note that cannot be found gives content with just
// the layout kind and selection set.
NoteCardContent NoteListView::cardContent(int itemIndex) const
{
    NoteCardContent content;
    if (itemIndex < 0 || itemIndex >= m_layout.size())
        return content;
    const NoteListItem &item = m_layout.item(itemIndex);
    const ContentState &s = m_controller.state();
    content.layout = item.layout;
    content.selected = s.selectedNotes.contains(item.noteID);
    const Note *note = nullptr;
    if (s.searching) {
        // The entry must be in range and still be the note that was laid out at this place;
        // otherwise a card could show another note's text. The range test comes first because
        // reading the entry depends on it.
        if (item.index >= 0 && item.index < m_searchCache.count(m_store, s.query, s.searchFilter)
            && m_searchCache.entry(m_store, item.index).result.note().id == item.noteID) {
            const SearchResultEntry &entry = m_searchCache.entry(m_store, item.index);
            note = &entry.result.note();
            content.spaceName = entry.result.space().name;
            content.excerpt = m_searchCache.excerpt(m_store, item.index);
            content.filterPreview = entry.filterPreview;
        }
    } else {
        note = NoteListContent::spaceNote(m_store, item.noteID, item.index);
    }
    if (!note)
        return content;
    content.title = NoteTitles::title(*note);
    if (item.layout == CardLayoutKind::plain && m_store.showNoteSubtitles())
        content.subtitle = NoteTitles::subtitle(*note);
    const NoteCardPresentation presentation = m_store.cardPresentation(*note);
    content.indicators = presentation.indicators;
    content.images = presentation.imagePreviews;
    return content;
}

// Entries stay in m_departing until the next paint prunes them, so those whose fade has ended are
// filtered out here.
QStringList NoteListView::departingItems() const
{
    QStringList identities;
    for (const PaintedItem &item : m_departing)
        if (m_animator->isDeparting(item.identity))
            identities.append(item.identity);
    return identities;
}

QStringList NoteListView::titles() const
{
    QStringList list;
    for (int i = 0; i < m_layout.size(); ++i)
        if (m_layout.item(i).kind == NoteListItem::Kind::card)
            list.append(cardContent(i).title);
    return list;
}

// Made anew for each paint, so a change of palette, zoom or screen scale takes effect with the
// next repaint and needs no cached style to be cleared.
NoteListPaintStyle NoteListView::paintStyle() const
{
    NoteListPaintStyle style;
    style.fontStyle = m_store.appFontStyle();
    style.zoom = m_store.noteListZoom();
    style.palette = palette();
    style.glass = GlassPainter::look(GlassEnvironment::current(), false);
    style.devicePixelRatio = devicePixelRatioF();
    style.surface = AppDesign::Colours::backdrop(this);
    return style;
}

QRectF NoteListView::emptySpaceButtonRect() const
{
    return NoteCardPainter::emptySpaceButtonRect(QRectF(viewport()->rect()));
}

// Besides drawing, this records in m_painted what was drawn and where. relayout() needs that
// record to fade out items which the new layout no longer holds.
void NoteListView::render(QPainter &painter)
{
    const NoteListPaintStyle style = paintStyle();
    const QRectF page(viewport()->rect());
    painter.setRenderHint(QPainter::Antialiasing);
    const ContentState &s = m_controller.state();
    m_painted.clear();
    // Items whose fade has ended are dropped here, so the list of leaving items does not grow with
    // each animated change.
    m_departing.removeIf([&](const PaintedItem &item) { return !m_animator->isDeparting(item.identity); });
    if (m_empty) {
        if (s.searching)
            NoteCardPainter::paintEmptySearch(painter, page, style);
        else
            NoteCardPainter::paintEmptySpace(painter, page, m_shownPull.value(), style);
        return;
    }
    NoteCardPainter::paintPullIndicator(painter, PullIndicatorGeometry::at(m_shownPull.value(), page.width()), style);
    const double scroll = verticalScrollBar()->value();
    const double shift = contentShift();
    painter.save();
    // From here on the painter works in list coordinates, so layout frames are used as they are.
    painter.translate(0, shift - scroll);
    // A little margin, so cards moving in from below are drawn as they enter.
    const double bandTop = scroll - shift - ItemAnimator::hiddenOffset;
    const double bandBottom = scroll - shift + page.height() + ItemAnimator::hiddenOffset;
    const auto [first, last] = m_layout.visibleRange(bandTop, bandBottom);
    // Names are gathered once per paint instead of searching the groups for each header. The
    // current space is not asked for when there are no spaces.
    QHash<QUuid, QString> groupNames;
    if (!s.searching && !m_store.library().spaces.isEmpty())
        for (const NoteGroup &group : m_store.currentSpace().groups)
            groupNames.insert(group.id, group.name);
    // The section a dragged note would join, and one still fading after the drag left it.
    const QList<DropHighlight::Look> highlights = m_dropHighlight.looks(m_scheduler.uptime());
    const QHash<QUuid, QRectF> groupFrames = highlights.isEmpty() ? QHash<QUuid, QRectF>() : m_layout.groupFrames();
    for (const DropHighlight::Look &highlight : highlights) {
        const auto frame = groupFrames.constFind(highlight.groupID);
        if (frame == groupFrames.cend())
            continue;
        painter.fillPath(GlassPainter::roundedRect(*frame, 12), style.accent(0.08 * highlight.strength));
        // The inset of 0.75 is half the pen width of 1.5, which keeps the line inside the section;
        // the corner radius shrinks by the same amount, from 12 to 11.25. Strength scales both
        // colours: at 0.5 the fill is at 0.04 and the line at 0.4.
        painter.strokePath(GlassPainter::roundedRect(frame->adjusted(0.75, 0.75, -0.75, -0.75), 11.25),
                           QPen(style.accent(0.8 * highlight.strength), 1.5));
    }
    // Leaving items go under the ones that stay.
    for (const PaintedItem &item : std::as_const(m_departing))
        if (item.frame.bottom() > bandTop && item.frame.top() < bandBottom)
            paintItem(painter, item, m_animator->look(item.identity), false, style);
    for (int i = first; i < last; ++i) {
        const NoteListItem &item = m_layout.item(i);
        PaintedItem painted{item.identity(), item.kind, m_layout.frame(i), {}, {}, item.groupCollapsed};
        if (item.kind == NoteListItem::Kind::groupHeader)
            painted.groupName = groupNames.value(item.groupID);
        else
            painted.content = cardContent(i);
        const ItemLook look = m_animator->look(painted.identity);
        // The section of a dragged group is dimmed as a whole.
        const bool dimmed = s.draggedGroup && !item.groupID.isNull() && item.groupID == *s.draggedGroup;
        // A fully transparent item is not drawn, but it is still recorded below with the others in
        // the range.
        if (look.opacity > 0)
            paintItem(painter, painted, look, dimmed, style);
        m_painted.append(std::move(painted));
    }
    painter.restore();
}

// Leaving and staying items share this path, so it works from the recorded item and not from the
// layout, where a leaving item no longer exists.
void NoteListView::paintItem(QPainter &painter, const PaintedItem &item, const ItemLook &look, bool dimmed,
                             const NoteListPaintStyle &style) const
{
    painter.save();
    painter.setOpacity(look.opacity * (dimmed ? ItemAnimator::draggedOpacity : 1.0));
    const QPointF centre = item.frame.center();
    // Moving to the centre, scaling and moving back makes the item shrink about its middle. With
    // centre x 100 and scale 0.9, a left edge at 0 is drawn at 10. The vertical offset comes
    // before the scale, so it is not scaled itself.
    painter.translate(centre.x(), centre.y() + look.offsetY);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    if (item.kind == NoteListItem::Kind::groupHeader)
        NoteCardPainter::paintGroupHeader(painter, item.frame, item.groupName, item.groupCollapsed, style);
    else
        NoteCardPainter::paintCard(painter, item.frame, item.content, style, look.hover);
    painter.restore();
}

// Each paint asks for the next frame, which keeps an animation going: paint, wait, update, paint.
// The chain ends at the first paint that finds nothing animating.
void NoteListView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    render(painter);
    scheduleFrame();
}

void NoteListView::scheduleFrame()
{
    // A frame already waiting is enough, so several repaints close together do not start several
    // timers.
    if (m_frame.isPending() || !(m_animator->isAnimating() || m_dropHighlight.isAnimating(m_scheduler.uptime())))
        return;
    // The weak pointer lets the callback see that the list has gone and do nothing.
    m_frame = m_scheduler.after(16, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            viewport()->update();
    });
}

// A new width changes the layout key, so refresh() lays out again. A change of height alone does
// not, which is why the scroll range and the band are updated here as well.
void NoteListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    refresh();
    updateScrollRange();
    viewMoved();
}

// The items are painted and not child widgets, so the viewport is repainted instead of being
// moved. Scrolls made while m_anchoring is set come from buildBand() or relayout(); handling them
// here would start buildBand() again from inside itself.
void NoteListView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (!m_anchoring)
        viewMoved();
}

// The animator and the reported frames depend on which items are built, so a scroll that leaves
// the band the same needs neither updated.
void NoteListView::viewMoved()
{
    const std::pair<int, int> band = m_band;
    buildBand();
    if (m_band != band) {
        m_animator->scrolled(bandItems());
        reportFrames();
    }
}

// Turns a viewport point into what lies under it. On an empty page the create button is the sole
// target, and not during a search. Blank space gives a default target.
ListPointerTarget NoteListView::targetAt(const QPointF &viewportPoint) const
{
    ListPointerTarget target;
    if (m_empty) {
        if (!m_controller.state().searching && emptySpaceButtonRect().contains(viewportPoint))
            target.kind = ListPointerTarget::Kind::emptyStateButton;
        return target;
    }
    const int index = itemAt(viewportPoint);
    if (index < 0)
        return target;
    const NoteListItem &item = m_layout.item(index);
    if (item.kind == NoteListItem::Kind::groupHeader) {
        target.kind = ListPointerTarget::Kind::groupHeader;
        target.groupID = item.groupID;
    } else {
        target.kind = ListPointerTarget::Kind::card;
        target.noteID = item.noteID;
        target.spaceID = item.spaceID;
    }
    return target;
}

// Gives an empty string for a note that is not laid out, which the animator also receives for "no
// card".
QString NoteListView::cardIdentity(const QUuid &noteID) const
{
    const int index = m_layout.indexOfNote(noteID);
    return index < 0 ? QString() : m_layout.item(index).identity();
}

QRect NoteListView::cardRect(const QUuid &noteID) const
{
    const QString identity = cardIdentity(noteID);
    return identity.isEmpty() ? QRect() : viewportFrame(identity).toAlignedRect();
}

namespace {
ListPointer::Button pointerButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return ListPointer::Button::left;
    case Qt::RightButton:
        return ListPointer::Button::right;
    default:
        return ListPointer::Button::other;
    }
}
}  // namespace

// The pointer state machine gets the press in list coordinates, while targetAt() takes the
// viewport point and converts it itself. The window mover is told of a left press first, because a
// later move action relies on where the press began.
void NoteListView::mousePressEvent(QMouseEvent *event)
{
    ListPointer::Press press;
    press.button = pointerButton(event->button());
    press.control = event->modifiers().testFlag(Qt::ControlModifier);
    press.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    press.point = toList(event->position());
    press.target = targetAt(event->position());
    if (press.button == ListPointer::Button::left)
        m_mover.press(viewport(), event->position().toPoint(), event->globalPosition().toPoint());
    perform(m_pointer.press(press), event->globalPosition().toPoint());
    event->accept();
}

// Both the place of the release and what lies under it are handed on, since the pointer may have
// left the item it was pressed on.
void NoteListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QList<ListPointerAction> actions = m_pointer.release(pointerButton(event->button()), toList(event->position()),
                                                               targetAt(event->position()),
                                                               event->modifiers().testFlag(Qt::ShiftModifier));
    perform(actions, event->globalPosition().toPoint());
    event->accept();
}

void NoteListView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton) {
        perform(m_pointer.move(toList(event->position())), event->globalPosition().toPoint());
        // While a card or the window is being dragged the hover look is left as it is, so cards
        // passed on the way do not light up.
        if (m_pointer.isDraggingNote() || m_pointer.isMovingWindow())
            return;
    }
    const int index = itemAt(event->position());
    // Headers and blank space clear the hover look; it belongs to cards alone.
    const bool card = index >= 0 && m_layout.item(index).kind == NoteListItem::Kind::card;
    m_animator->setHovered(card ? m_layout.item(index).identity() : QString());
    viewport()->update();
    QAbstractScrollArea::mouseMoveEvent(event);
}

// Carries out the actions in the order given. The pointer state machine decides what a gesture
// means and this method applies it, so the Escape paths, which have no mouse event, can use it
// too.
void NoteListView::perform(const QList<ListPointerAction> &actions, const QPoint &global)
{
    using Kind = ListPointerAction::Kind;
    for (const ListPointerAction &action : actions) {
        switch (action.kind) {
        case Kind::pressCard:
            m_animator->setPressed(cardIdentity(action.noteID));
            viewport()->update();
            break;
        case Kind::releaseCard:
            m_animator->setPressed(QString());
            viewport()->update();
            break;
        case Kind::activateNote:
            NoteListActions::activateNote(m_controller, action.noteID, action.spaceID, action.shift);
            break;
        case Kind::openContextMenu:
            NoteListActions::secondaryClick(m_controller, action.noteID, action.spaceID);
            break;
        case Kind::openGroupMenu:
            showGroupMenu(action.groupID, global);
            break;
        case Kind::toggleGroup:
            if (const auto space = m_controller.currentSpaceID()) {
                // The scope must stay alive around the store change, so that the change it causes
                // is made with the standard animation and the cards below the group slide.
                ContentController::ChangeScope scope(m_controller, m_controller.standardAnimation());
                m_store.toggleGroup(action.groupID, *space);
            }
            break;
        case Kind::clearSelection:
            // A click on blank space does not clear the selection during a search, and an empty
            // selection causes no edit.
            if (!m_controller.state().searching && !m_controller.state().selectedNotes.isEmpty())
                m_controller.edit([](ContentState &state) { state.selectedNotes.clear(); }, m_controller.standardAnimation());
            break;
        case Kind::newNote:
            m_controller.newNote(false);
            break;
        // The points of the drag actions are in list coordinates, the same as the frames given out
        // by reportFrames().
        case Kind::dragNote:
            NoteDrag::changed(m_controller, action.noteID, action.spaceID, action.point);
            break;
        case Kind::dropNote:
            NoteDrag::ended(m_controller, action.noteID, action.spaceID, action.point);
            break;
        case Kind::cancelNoteDrag:
            NoteDrag::cancelled(m_controller, action.noteID, action.spaceID);
            break;
        case Kind::startGroupDrag:
            startGroupDrag(action.groupID);
            break;
        // Uses the screen position, because the viewport's own coordinates move along with the
        // window.
        case Kind::moveWindow:
            m_mover.move(global);
            break;
        case Kind::endWindowMove:
            m_mover.release();
            break;
        }
    }
}

void NoteListView::leaveEvent(QEvent *event)
{
    m_animator->setHovered(QString());
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

std::optional<ListPointerTarget> NoteListView::keyboardMenuTarget() const
{
    // The card under the pointer, else the selected card that comes first in the list.
    const ListPointerTarget under = targetAt(viewport()->mapFromGlobal(QCursor::pos()));
    if (under.kind == ListPointerTarget::Kind::card)
        return under;
    const ContentState &s = m_controller.state();
    // During a search the selection is not used, so the key then works just for a card under the
    // pointer.
    if (m_empty || s.searching)
        return std::nullopt;
    // The selection is not searched in list order, so the lowest index is kept: selected cards at
    // 7, 3 and 12 give 3. Selected notes that are not laid out are skipped.
    int first = -1;
    for (const QUuid &id : s.selectedNotes) {
        const int index = m_layout.indexOfNote(id);
        if (index >= 0 && (first < 0 || index < first))
            first = index;
    }
    if (first < 0)
        return std::nullopt;
    ListPointerTarget target;
    target.kind = ListPointerTarget::Kind::card;
    target.noteID = m_layout.item(first).noteID;
    target.spaceID = m_layout.item(first).spaceID;
    return target;
}

void NoteListView::openContextMenuFromKeyboard()
{
    const std::optional<ListPointerTarget> target = keyboardMenuTarget();
    if (!target)
        return;
    // The menu opens beside its card: a selected card scrolled away comes into view first.
    const QRect card = cardRect(target->noteID);
    // Scrolls when the card is cut off at the top or bottom and puts its centre in the middle of
    // the view. With scroll 200, a view 800 high and the card's centre at 1000, the new value is
    // 800 and the centre lands at 400. The scroll bar clamps the value near the ends.
    if (!card.isNull() && (card.top() < 0 || card.bottom() >= viewport()->height()))
        verticalScrollBar()->setValue(verticalScrollBar()->value() + card.center().y() - viewport()->height() / 2);
    // Takes the same way as a right click, so both open the menu under the same rules.
    NoteListActions::secondaryClick(m_controller, target->noteID, target->spaceID);
}

void NoteListView::contextMenuEvent(QContextMenuEvent *event)
{
    // A secondary click is taken at its press; the keyboard's request acts on the card under the
    // pointer or the selected one.
    if (event->reason() == QContextMenuEvent::Keyboard)
        openContextMenuFromKeyboard();
    // Accepted for a mouse request as well, so it does not go on to a parent widget and open a
    // second menu.
    event->accept();
}

// The filter sits on the application and sees the events of all its widgets, so it first narrows
// them to key events sent to widgets in this list's own window while the list is visible.
bool NoteListView::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || !watched->isWidgetType() || !isVisible()
        || static_cast<QWidget *>(watched)->window() != window())
        return QAbstractScrollArea::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Escape while a card is dragged puts it back here and now: the window's Escape chain runs on a
    // later turn, by which time a release that followed the key could already have dropped the card.
    if (key->key() == Qt::Key_Escape && m_pointer.isDraggingNote()) {
        // Qt sends ShortcutOverride before the key press. Accepting it keeps the key from being
        // taken as a shortcut, and acting on the press alone makes the cancel happen once.
        if (type == QEvent::KeyPress)
            perform(m_pointer.escape(), QCursor::pos());
        event->accept();
        return true;
    }
    const bool menuKey = key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    // Without a card to act on, or during a pointer gesture, the key is passed on to the widget
    // that has the keyboard.
    if (menuKey && m_pointer.isIdle() && keyboardMenuTarget()) {
        if (type == QEvent::KeyPress)
            openContextMenuFromKeyboard();
        event->accept();
        return true;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool NoteListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // The create button is painted and has no widget to carry a tooltip, so its rectangle is
        // tested here.
        if (m_empty && !m_controller.state().searching && emptySpaceButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Create a note in this space"), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void NoteListView::startGroupDrag(const QUuid &groupID)
{
    // Recorded before the drag begins, so the first enter event and repaint already see which
    // group is moving.
    GroupDrag::start(m_controller, groupID);
    auto *drag = new QDrag(this);
    // QDrag takes ownership of the data. The text also matters for the list's own drop tests,
    // which look for it.
    auto *data = new QMimeData;
    data->setText(uuidText(groupID).toUpper());
    drag->setMimeData(data);
    // Does not return until the drag ends, but events are still handled meanwhile, so the list's
    // own drag and drop handlers run during this call.
    drag->exec(Qt::MoveAction);
    // However the drag ended (dropped outside, refused, Escape), nothing stays recorded: the section is
    // no longer dimmed and the list stops taking drops.
    GroupDrag::finished(m_controller);
    m_dropSection.reset();
}

// The menu belongs to the given parent. If there is no current space, or the group is not in it,
// the menu comes back without entries.
QMenu *NoteListView::groupMenu(const QUuid &groupID, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("groupMenu"));
    const std::optional<QUuid> spaceID = m_controller.currentSpaceID();
    if (!spaceID)
        return menu;
    std::optional<NoteGroup> group;
    for (const NoteGroup &g : m_store.currentSpace().groups)
        if (g.id == groupID)
            group = g;
    if (!group)
        return menu;
    const QUuid space = *spaceID;
    // The actions run after this method has returned, so they capture the group and ids by value
    // and not by reference.
    menu->addAction(QStringLiteral("Rename group"), this, [this, g = *group, space] {
        m_controller.edit([&](ContentState &s) {
            s.groupName = g.name;
            s.groupDialog = GroupDialog::rename(g.id, space);
        });
    });
    menu->addAction(QStringLiteral("Ungroup notes"), this, [this, groupID, space] { m_store.deleteGroup(groupID, space); });
    // The ids are taken when the menu is made, so the move acts on the notes the group held at
    // that time.
    QSet<QUuid> noteIDs;
    for (const Note &note : m_store.notes(*group))
        noteIDs.insert(note.id);
    const MoveNotesMenu move = MoveNotesMenu::make(m_store, noteIDs, space);
    QMenu *moveMenu = menu->addMenu(QStringLiteral("Move Notes"));
    moveMenu->setObjectName(QStringLiteral("moveNotesMenu"));
    moveMenu->setEnabled(move.enabled);
    for (const Space &destination : move.destinations)
        moveMenu->addAction(destination.name, this, [this, noteIDs, space, to = destination.id] {
            moveNotes(m_controller, noteIDs, space, to);
        });
    // Choosing this deletes nothing yet; it records the group in the state as the one being
    // deleted.
    QAction *remove = menu->addAction(QStringLiteral("Delete entire group"), this, [this, g = *group] {
        m_controller.edit([&](ContentState &s) { s.deletingGroup = g; });
    });
    remove->setObjectName(QStringLiteral("deleteGroup"));
    AppDesign::MenuLook::setDestructive(remove);
    AppDesign::MenuLook::apply(menu);
    return menu;
}

void NoteListView::showGroupMenu(const QUuid &groupID, const QPoint &globalPosition)
{
    QMenu *menu = groupMenu(groupID, this);
    // popup() returns at once, so the menu has to outlive this call and free itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void NoteListView::dragEnterEvent(QDragEnterEvent *event)
{
    // Forgetting the last section makes the first move of a new drag report its section again,
    // even if it is the same one.
    m_dropSection.reset();
    if (event->mimeData()->hasText() || GroupDrag::backgroundAccepts(m_controller.state()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NoteListView::dragMoveEvent(QDragMoveEvent *event)
{
    const std::optional<QUuid> section = m_empty || m_controller.state().searching
                                             ? std::nullopt
                                             : noteGroupAt(toList(event->position()), m_layout.groupFrames());
    // Move events come in great numbers over the same section, so the controller is told only when
    // the section changes. Leaving a section for blank space updates the record but reports no
    // entry.
    if (section != m_dropSection) {
        m_dropSection = section;
        if (section && m_controller.currentSpaceID())
            GroupDrag::entered(m_controller, *section, *m_controller.currentSpaceID());
    }
    // Over a section the drag must carry text; elsewhere the background rule decides. This is
    // tested on each move, so the cursor shows whether a drop would be taken at that point.
    if ((section && event->mimeData()->hasText()) || GroupDrag::backgroundAccepts(m_controller.state())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NoteListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dropSection.reset();
    QAbstractScrollArea::dragLeaveEvent(event);
}

void NoteListView::dropEvent(QDropEvent *event)
{
    // The section is worked out again from the drop point and not taken from the last move event.
    const std::optional<QUuid> section = m_empty || m_controller.state().searching
                                             ? std::nullopt
                                             : noteGroupAt(toList(event->position()), m_layout.groupFrames());
    m_dropSection.reset();
    bool performed = false;
    // A section goes before the background. If neither takes the drop, performed stays false and
    // the event is ignored, which tells the drag's source that nothing was moved.
    if (section)
        performed = GroupDrag::dropOnGroup(m_controller);
    else if (GroupDrag::backgroundAccepts(m_controller.state()) && m_controller.currentSpaceID())
        performed = GroupDrag::dropOnBackground(m_controller, *m_controller.currentSpaceID());
    if (performed) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void NoteListView::changeEvent(QEvent *event)
{
    // Colours are read from the palette during painting, so a repaint is enough and no relayout is
    // needed.
    if (event->type() == QEvent::PaletteChange)
        viewport()->update();
    QAbstractScrollArea::changeEvent(event);
}

}  // namespace Inkbay::MainWindow
