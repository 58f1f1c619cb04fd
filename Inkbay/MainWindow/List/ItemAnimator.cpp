/*
 * Works out how each item of the note list is drawn from stored start times and the scheduler's
 * clock, instead of stepping animations frame by frame. The methods sync, scrolled, moved and the
 * setters record changes, and look turns the records into opacity, offset and scale. An item is in
 * m_states while the list has it and in m_departures once it has left with a fade, not in both.
 * The scheduler calls back just for delayed entrances; busyFor extends the time during which
 * isAnimating stays true.
 */
#include "Inkbay/MainWindow/List/ItemAnimator.h"

#include "Inkbay/Design/Motion.h"

#include <algorithm>

namespace Inkbay::MainWindow {

namespace {
const Spring entranceSpring{0.34, 0.86};
const Spring insertionSpring{0.38, 0.86};
}  // namespace

ItemAnimator::ItemAnimator(Scheduler &scheduler) : m_scheduler(scheduler) {}

ItemAnimator::~ItemAnimator()
{
    for (const State &state : std::as_const(m_states))
        state.pending.cancel();
}

// Hides the card and plans its reveal, so index 3 appears after 3 × 42 = 126 ms. A card that is
// not to be animated is shown at once, and the -1 in revealedAt makes look skip the reveal.
void ItemAnimator::startEntrance(const QString &identity, State &state, int generation, bool active, int index)
{
    // A call left from an earlier entrance would reveal the card too soon.
    state.pending.cancel();
    state.inserted = false;
    if (generation >= 1 && active) {
        state.visible = false;
        state.revealedAt = -1;
        std::weak_ptr<bool> alive = m_alive;
        state.pending = m_scheduler.after(index * staggerMs, [this, alive, identity] {
            if (!alive.lock())
                return;
            // Looked up afresh because state was the caller's copy, and sync and scrolled replace
            // the map.
            const auto it = m_states.find(identity);
            if (it == m_states.end())
                return;
            it->visible = true;
            it->revealedAt = now();
            busyFor(Springs::settleTime(entranceSpring));
            if (m_changed)
                m_changed();
        });
        return;
    }
    state.visible = true;
    state.revealedAt = -1;
}

// Known items are taken out of m_states as they are carried into next, so what remains after the
// loop is what the list has lost.
void ItemAnimator::sync(int generation, const QSet<QUuid> &animatedNoteIDs, const QList<NoteListItem> &items,
                        bool animateRemovals)
{
    const bool restart = generation != m_generation;
    m_generation = generation;
    const double t = now();
    const double removalSettle = Springs::settleTime(insertionSpring);
    // Finished fades go first, so an item that returns after its fade counts as inserted rather
    // than resumed.
    m_departures.removeIf([&](const auto &entry) { return t - entry.value().at >= removalSettle; });
    QHash<QString, State> next;
    next.reserve(items.size());
    for (const NoteListItem &item : items) {
        const QString identity = item.identity();
        const bool card = item.kind == NoteListItem::Kind::card;
        const bool active = card && animatedNoteIDs.contains(item.noteID);
        auto known = m_states.find(identity);
        if (known != m_states.end()) {
            State state = *known;
            m_states.erase(known);
            if (restart && card)
                startEntrance(identity, state, generation, active, item.index);
            next.insert(identity, state);
            continue;
        }
        State state;
        const auto leaving = m_departures.constFind(identity);
        if (card && generation >= 1 && active) {
            startEntrance(identity, state, generation, active, item.index);
        } else if (leaving != m_departures.cend()) {
            // Back before it was gone: it turns round from the look it has now.
            const ItemLook current = look(identity);
            state.revealedAt = t;
            state.inserted = true;
            state.resumed = true;
            state.fromOpacity = current.opacity;
            state.fromScale = current.scale;
            busyFor(removalSettle);
        } else if (m_synced) {
            state.revealedAt = t;
            state.inserted = true;
            busyFor(removalSettle);
        }
        // Erased only after look has read it: with the item in neither map, look would report full
        // opacity.
        if (leaving != m_departures.cend())
            m_departures.erase(leaving);
        next.insert(identity, state);
    }
    for (auto gone = m_states.cbegin(); gone != m_states.cend(); ++gone) {
        gone->pending.cancel();
        // A card still waiting for its reveal is hidden, so there is nothing to fade.
        if (!animateRemovals || !gone->visible)
            continue;
        // Read before m_states is replaced. A dragged card otherwise at full opacity starts its
        // fade from 0.55.
        const ItemLook current = look(gone.key());
        m_departures.insert(gone.key(), {t, current.opacity, current.scale});
        busyFor(removalSettle);
    }
    m_states = std::move(next);
    m_synced = true;
}

void ItemAnimator::scrolled(const QList<NoteListItem> &items)
{
    // Items that come into the band show as they are; those that leave it are forgotten, not removed.
    QHash<QString, State> next;
    next.reserve(items.size());
    for (const NoteListItem &item : items) {
        const QString identity = item.identity();
        auto known = m_states.find(identity);
        if (known != m_states.end()) {
            next.insert(identity, *known);
            m_states.erase(known);
        } else {
            m_departures.remove(identity);
            next.insert(identity, State());
        }
    }
    // Without this, an item scrolled out and back before its reveal would show at once, then start
    // its entrance when the old call ran.
    for (const State &gone : std::as_const(m_states))
        gone.pending.cancel();
    m_states = std::move(next);
}

double ItemAnimator::departureProgress(double since) const
{
    // The clamp keeps an overshooting spring from making the fading opacity negative.
    return std::clamp(Springs::position(insertionSpring, std::max(0.0, now() - since)), 0.0, 1.0);
}

bool ItemAnimator::isDeparting(const QString &identity) const
{
    const auto it = m_departures.constFind(identity);
    return it != m_departures.cend() && now() - it->at < Springs::settleTime(insertionSpring);
}

double ItemAnimator::springProgress(double since) const
{
    return Springs::position(entranceSpring, std::max(0.0, now() - since));
}

void ItemAnimator::setHovered(const QString &identity)
{
    if (identity == m_hovered)
        return;
    const double at = now();
    // The card losing the hover fades out from where it is; the new one fades in.
    if (!m_hovered.isEmpty())
        m_hoverOut = {m_hovered, hoverValue(m_hovered), 0, at};
    // A card left for empty space and hovered again is still named by m_hoverOut, so it brightens
    // from the value it had faded to.
    if (!identity.isEmpty())
        m_hoverIn = {identity, hoverValue(identity), 1, at};
    else
        m_hoverIn = {};
    m_hovered = identity;
}

void ItemAnimator::moved(const QString &identity, double distance)
{
    const auto it = m_states.find(identity);
    if (it == m_states.end() || m_reduceMotion || distance == 0)
        return;
    // Keep going from where the item is drawn now.
    const double current = it->movedAt >= 0 ? it->displacement * (1 - Springs::position(insertionSpring, now() - it->movedAt)) : 0;
    // A move from top 100 to 160 gives a displacement of -60, so the item is still drawn at 100.
    // If -30 is left when it moves on to 200, the new value is -30 - 40 = -70, and it goes on from
    // 130 without a jump.
    it->displacement = current - distance;
    it->movedAt = now();
    busyFor(Springs::settleTime(insertionSpring));
}

void ItemAnimator::setPressed(const QString &identity)
{
    m_pressed = identity;
}

void ItemAnimator::setDragged(const QString &identity)
{
    m_dragged = identity;
}

double ItemAnimator::hoverValue(const QString &identity) const
{
    const auto value = [&](const HoverFade &fade) {
        if (m_reduceMotion || fade.at < 0)
            return fade.to;
        const double t = std::clamp((now() - fade.at) / hoverSeconds, 0.0, 1.0);
        return fade.from + (fade.to - fade.from) * AppDesign::Motion::feedback().valueAt(t);
    };
    // The fade in is asked first: after a card is left and hovered again both fades can name it,
    // and this one is newer.
    if (!identity.isEmpty() && m_hoverIn.identity == identity)
        return value(m_hoverIn);
    if (!identity.isEmpty() && m_hoverOut.identity == identity)
        return value(m_hoverOut);
    return 0;
}

bool ItemAnimator::isVisible(const QString &identity) const
{
    const auto it = m_states.constFind(identity);
    return it == m_states.cend() || it->visible;
}

ItemLook ItemAnimator::look(const QString &identity) const
{
    ItemLook look;
    const auto it = m_states.constFind(identity);
    if (it == m_states.cend()) {
        const auto leaving = m_departures.constFind(identity);
        if (leaving != m_departures.cend()) {
            const double p = departureProgress(leaving->at);
            look.opacity = leaving->fromOpacity * (1 - p);
            if (!m_reduceMotion)
                look.scale = leaving->fromScale + (removedScale - leaving->fromScale) * p;
            // Skips the hover, press and drag factors, which are already part of the look the
            // departure started from.
            return look;
        }
    } else if (!it->visible) {
        look.opacity = 0;
        look.offsetY = m_reduceMotion ? 0 : hiddenOffset;
        look.scale = m_reduceMotion ? 1 : hiddenScale;
    } else if (it->revealedAt >= 0) {
        if (it->inserted) {
            const double p = Springs::position(insertionSpring, std::max(0.0, now() - it->revealedAt));
            look.opacity = std::clamp(it->fromOpacity + (1 - it->fromOpacity) * p, 0.0, 1.0);
            if (!m_reduceMotion) {
                // Inserted cards come down from above; one that turns back grows from where it was.
                if (it->resumed)
                    look.scale = it->fromScale + (1 - it->fromScale) * p;
                else
                    look.offsetY = -hiddenOffset * (1 - p);
            }
        } else {
            // Entering cards rise into place.
            const double p = springProgress(it->revealedAt);
            look.opacity = std::clamp(p, 0.0, 1.0);
            if (!m_reduceMotion) {
                // At p = 0.5 the card is 6 too low with a scale of 0.9925. Unlike the opacity,
                // these two are not clamped and may overshoot.
                look.offsetY = hiddenOffset * (1 - p);
                look.scale = hiddenScale + (1 - hiddenScale) * p;
            }
        }
    }
    if (it != m_states.cend() && it->movedAt >= 0 && !m_reduceMotion)
        look.offsetY += it->displacement * (1 - Springs::position(insertionSpring, std::max(0.0, now() - it->movedAt)));
    look.hover = hoverValue(identity);
    if (!m_reduceMotion)
        look.scale *= 1 + 0.008 * look.hover;
    // A pressed card that is fully hovered ends at 1.008 × 0.985, about 0.993 of its scale.
    if (!identity.isEmpty() && identity == m_pressed) {
        look.opacity *= 0.65;
        if (!m_reduceMotion)
            look.scale *= 0.985;
    }
    if (!identity.isEmpty() && identity == m_dragged)
        look.opacity *= draggedOpacity;
    return look;
}

// Hover fades are tested by their own times, as setHovered does not call busyFor. Cards waiting
// for a reveal do not count, which is why the reveal calls m_changed.
bool ItemAnimator::isAnimating() const
{
    const double t = now();
    const auto fading = [&](const HoverFade &fade) { return !m_reduceMotion && fade.at >= 0 && t - fade.at < hoverSeconds; };
    return fading(m_hoverIn) || fading(m_hoverOut) || t < m_busyUntil;
}

}  // namespace Inkbay::MainWindow
