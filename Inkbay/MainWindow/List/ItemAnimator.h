#pragma once

#include "Inkbay/MainWindow/List/NoteListLayout.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>

namespace Inkbay::MainWindow {

// How an item of the list is drawn at one moment.
struct ItemLook {
    double opacity = 1;
    double offsetY = 0;  // moved down (positive) or up
    double scale = 1;    // about the item's centre
    double hover = 0;    // 0…1: the hover border and shadow
    friend bool operator==(const ItemLook &, const ItemLook &) = default;
};

// Per-item motion of the note list, worked out from the scheduler's clock so tests can read every
// look at any virtual time: the staggered entrance (each card hidden, then revealed index × 42 ms
// after the entrance starts with a spring), cards inserted or removed by a change of the list, the
// hover and press looks and the dragged card. The view repaints while `isAnimating()`.
class ItemAnimator {
public:
    static constexpr int staggerMs = 42;
    static constexpr double hiddenOffset = 12;
    static constexpr double hiddenScale = 0.985;
    static constexpr double hoverSeconds = 0.16;
    static constexpr double draggedOpacity = 0.55;
    static constexpr double removedScale = 0.92;

    explicit ItemAnimator(Scheduler &scheduler);
    ~ItemAnimator();
    ItemAnimator(const ItemAnimator &) = delete;
    ItemAnimator &operator=(const ItemAnimator &) = delete;

    void setReduceMotion(bool on) { m_reduceMotion = on; }
    // Called when a delayed reveal starts, so the owner starts repainting.
    void setChangedHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // The list's items after every rebuild. A new generation restarts the entrance of every card;
    // a card that appears during an entrance runs its own; a card that appears otherwise (after the
    // first sync) comes in with the insertion transition. An item missing from `items` leaves with
    // the removal transition (a fade, with a shrink unless Reduce Motion is on) when `animateRemovals`,
    // else at once; one that comes back while it fades out returns from the look it has.
    // `items` are the items the list has built: those in view and a margin around them, so items that
    // a change moves by less than the margin keep their state.
    void sync(int generation, const QSet<QUuid> &animatedNoteIDs, const QList<NoteListItem> &items,
              bool animateRemovals = false);
    // The list scrolled and built the items of a new band: items new to the animator show as they are
    // and those no longer in it are forgotten; neither counts as inserted or removed.
    void scrolled(const QList<NoteListItem> &items);

    // The item moved in the layout by `distance` (new top minus old top): it slides from where it was
    // with the standard spring (live reordering, groups opening and closing); at once under Reduce Motion.
    void moved(const QString &identity, double distance);

    void setHovered(const QString &identity);  // empty: none
    void setPressed(const QString &identity);  // empty: none
    void setDragged(const QString &identity);  // empty: none

    ItemLook look(const QString &identity) const;
    bool isVisible(const QString &identity) const;
    // Whether a removed item is still fading out, so its owner keeps drawing it where it was.
    bool isDeparting(const QString &identity) const;
    bool isAnimating() const;

private:
    struct State {
        bool visible = true;
        double revealedAt = -1;   // uptime of an animated reveal; -1: shown without animation
        bool inserted = false;    // the reveal is the insertion transition
        bool resumed = false;     // came back while fading out: it returns from where it was
        double fromOpacity = 0;   // where the insertion's fade starts
        double fromScale = 1;
        ScheduledCall pending;
        double displacement = 0;  // where the item was, relative to its new place
        double movedAt = -1;
    };
    void startEntrance(const QString &identity, State &state, int generation, bool active, int index);
    double now() const { return m_scheduler.uptime(); }
    double springProgress(double since) const;
    double hoverValue(const QString &identity) const;
    double departureProgress(double since) const;
    void busyFor(double seconds) { m_busyUntil = std::max(m_busyUntil, now() + seconds); }

    struct Departure {
        double at = 0;
        double fromOpacity = 1;  // the look the item had when it left
        double fromScale = 1;
    };

    Scheduler &m_scheduler;
    std::function<void()> m_changed;
    bool m_reduceMotion = false;
    bool m_synced = false;
    int m_generation = 0;
    QHash<QString, State> m_states;
    QHash<QString, Departure> m_departures;
    // Every running transition ends by then, so asking whether anything moves never walks the items.
    double m_busyUntil = -1;
    QString m_hovered;
    QString m_pressed;
    QString m_dragged;
    // The hover of the card that was hovered last and of the one before it, each fading from its
    // value at the change.
    struct HoverFade {
        QString identity;
        double from = 0;
        double to = 0;
        double at = -1;
    };
    HoverFade m_hoverIn;
    HoverFade m_hoverOut;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Inkbay::MainWindow
