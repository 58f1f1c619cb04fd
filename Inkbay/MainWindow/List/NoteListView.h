#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/Design/WindowDrag.h"
#include "Inkbay/MainWindow/List/ItemAnimator.h"
#include "Inkbay/MainWindow/List/ListPointer.h"
#include "Inkbay/MainWindow/List/NoteCardPainter.h"
#include "Inkbay/MainWindow/List/NoteDrag.h"
#include "Inkbay/MainWindow/List/NoteListContent.h"
#include "Inkbay/MainWindow/List/PullToCreate.h"

#include <QAbstractScrollArea>

class QMenu;
#include <memory>

namespace Inkbay::MainWindow {

// The note list page: the current space's cards and group sections, or the search results, painted
// from one layout; only the items that meet the viewport are drawn. Clicks, hovers and the accessible
// cards all use the same frames. Empty pages show the empty-space or empty-search state.
class NoteListView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Beyond the view, at least this much of the list is built above and below (half a view when larger).
    static constexpr double buildMargin = 160;

    NoteListView(ContentController &controller, QWidget *parent = nullptr);
    ~NoteListView() override;

    const NoteListLayout &layout() const { return m_layout; }
    ItemAnimator &animator() { return *m_animator; }
    const ListPointer &pointer() const { return m_pointer; }
    SearchResultsCache &searchCache() { return m_searchCache; }
    const DropHighlight &dropHighlight() const { return m_dropHighlight; }
    // The frame of an item in viewport coordinates (scrolling and pull applied); null when absent.
    QRectF viewportFrame(const QString &identity) const;
    // What a card shows, as painted.
    NoteCardContent cardContent(int itemIndex) const;
    // The layout index of an item, or -1; and the layout indexes of the cards, in order. Both are
    // worked out once per layout, on first use, so assistive technology walking a long list stays linear.
    int itemIndex(const QString &identity) const;
    const QList<int> &cardItems() const;
    bool showsEmptyState() const { return m_empty; }
    // The titles of the cards, in list order.
    QStringList titles() const;
    // Removed items still fading out where they were last drawn.
    QStringList departingItems() const;
    QRectF emptySpaceButtonRect() const;
    // The card of a note in viewport coordinates (the one of the search results while searching); null
    // when the list shows none.
    QRect cardRect(const QUuid &noteID) const;
    // What lies under a point of the viewport.
    ListPointerTarget targetAt(const QPointF &viewportPoint) const;
    // Brings the list up to date with the controller and the store (done on every change).
    void refresh();
    // Paints the page into `painter` as the viewport would (snapshots, tests).
    void render(QPainter &painter);
    // The group menu of a section's header, as shown on a secondary click.
    QMenu *groupMenu(const QUuid &groupID, QWidget *parent);
    // Drag and drop of the view, for tests: the group drag as the header starts it (the platform's
    // drag runs inside), and a platform drag over the list at a point.
    void dragGroup(const QUuid &groupID) { startGroupDrag(groupID); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct RebuildKey {
        quint64 revision = 0;
        int spaceIndex = 0;
        SpaceNavigation navigation = SpaceNavigation::active;
        bool searching = false;
        QString query;
        SearchFilter filter = SearchFilter::all;
        qint64 zoom = 100;
        AppFontStyle fontStyle = AppFontStyle::system;
        bool subtitles = true;
        int width = 0;
        friend bool operator==(const RebuildKey &, const RebuildKey &) = default;
    };
    // An item as the last paint drew it: enough to keep drawing it after it left the list, when its
    // note may be gone from the store.
    struct PaintedItem {
        QString identity;
        NoteListItem::Kind kind = NoteListItem::Kind::card;
        QRectF frame;
        NoteCardContent content;  // cards
        QString groupName;        // headers
        bool groupCollapsed = false;
    };
    void paintItem(QPainter &painter, const PaintedItem &item, const ItemLook &look, bool dimmed,
                   const NoteListPaintStyle &style) const;
    RebuildKey currentKey() const;
    void stateChanged(WindowAnimation animation);
    void relayout();
    // Builds the cards in view and a margin around them (see bandRange()), keeping the first item in
    // view in its place on the screen while cards above it settle their heights.
    void buildBand();
    // The view scrolled or changed its size: the band follows.
    void viewMoved();
    std::pair<int, int> bandRange() const;
    QList<NoteListItem> bandItems() const;
    void updateScrollRange();
    void scheduleFrame();
    NoteListPaintStyle paintStyle() const;
    double contentShift() const;  // rubber band of the pull, in viewport pixels
    QPointF toList(const QPointF &viewportPoint) const;
    int itemAt(const QPointF &viewportPoint) const;
    void reportFrames();
    void startGroupDrag(const QUuid &groupID);
    void showGroupMenu(const QUuid &groupID, const QPoint &globalPosition);
    QString cardIdentity(const QUuid &noteID) const;
    // The card the context-menu key means: the one under the pointer, else the first selected one.
    std::optional<ListPointerTarget> keyboardMenuTarget() const;
    void openContextMenuFromKeyboard();
    // Carries out what the pointer rule decided; `global` is where the pointer is on the screen.
    void perform(const QList<ListPointerAction> &actions, const QPoint &global);

    ContentController &m_controller;
    NoteStore &m_store;
    Scheduler &m_scheduler;
    mutable SearchResultsCache m_searchCache;
    NoteListLayout m_layout;
    std::optional<RebuildKey> m_key;
    std::optional<std::pair<AppFontStyle, qint64>> m_metricsKey;
    NoteListTextMetrics m_metrics;
    std::unique_ptr<ItemAnimator> m_animator;
    std::pair<int, int> m_band{0, 0};  // the built items, first and one past the last
    bool m_anchoring = false;
    mutable std::optional<QList<int>> m_cardItems;
    QList<PaintedItem> m_painted;    // by the last paint, in list order
    QList<PaintedItem> m_departing;  // removed, fading out
    Tween m_shownPull;
    bool m_empty = false;
    WindowAnimation m_changeAnimation = WindowAnimation::none;  // of the change being applied
    int m_generation = 0;
    QSet<QUuid> m_animatedIDs;
    ListPointer m_pointer;
    WindowMover m_mover;
    std::optional<QUuid> m_dropSection;  // the section a platform drag is over
    DropHighlight m_dropHighlight;
    ScheduledCall m_frame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Inkbay::MainWindow
