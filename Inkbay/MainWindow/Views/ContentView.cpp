/*
 * Builds the main window's content and keeps it in step with its controller. Changes in the
 * controller or the store's save error lead to sync, which updates the bars, swaps the page
 * through PageHost and places the overlays. Input goes the other way: buttons call the controller
 * directly, while an application-wide event filter turns wheels and swipes into navigation. The
 * controller reaches the open editor only through the HostedEditor port. On the way out, disappear
 * must hand over typed text while the controller and the editor still exist.
 */
#include "Inkbay/MainWindow/Views/ContentView.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Design/WindowDrag.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/MainWindow/Views/EditorPage.h"
#include "Inkbay/MainWindow/Views/PageHost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <utility>

namespace Inkbay::MainWindow {

namespace {

constexpr double surfaceRadius = 16;
constexpr double windowFontSize = 169.0 / 15.0;
constexpr double bannerFontSize = 143.0 / 15.0;
constexpr double selectionFontSize = 156.0 / 15.0;
constexpr int toastSideInset = 12;

// An empty stretch of the header row. It takes no press of its own: a press there reaches the window's
// drag area, which the whole content lies in.
QWidget *headerStrip(int width, int height, QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setObjectName(QStringLiteral("headerStrip"));
    // A zero leaves that dimension to the layout: (0, 16) makes a strip 16 high of any width.
    if (width > 0)
        strip->setFixedWidth(width);
    if (height > 0)
        strip->setFixedHeight(height);
    return strip;
}

QPushButton *plainButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFlat(true);
    // Clicking the button must not take the keyboard focus away from where the user is typing.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QColor secondary(const QPalette &palette)
{
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

}  // namespace

// --- The hosted editor -----------------------------------------------------------------------------

// The window's editor as the controller reaches it: always the editor of this view's own editor page,
// found through guarded pointers, never one that another window shows for the same note.
class ContentView::HostedEditor final : public EditorPort {
public:
    explicit HostedEditor(ContentView &view) : m_view(view) {}

    bool hasActiveEditor(const QUuid &noteID) const override
    {
        const EditorPage *page = m_view.editorPage();
        RichEditor *editor = page ? page->editor() : nullptr;
        // An editor that is already retiring counts as inactive although its page is still shown,
        // and so does one whose page holds another note.
        return editor && page->noteID() == noteID && !editor->textView()->isRetiringFromNavigation();
    }
    void flushPendingChange() override
    {
        // The editor is looked up on each call, as the page may have changed since the last one.
        // With no editor page showing there is nothing to flush.
        if (RichEditor *editor = m_view.hostedEditor())
            editor->coordinator().flushPendingChange();
    }
    void retireForNavigation() override
    {
        if (RichEditor *editor = m_view.hostedEditor())
            editor->retireForNavigation();
    }
    QImage windowSnapshot() override
    {
        // A hidden or zero-sized view has nothing to picture, so the caller gets a null image.
        if (!m_view.isVisible() || m_view.size().isEmpty())
            return {};
        // The picture shows the window as it is, without a picture of an earlier slide on top.
        const bool showing = m_view.m_returnPicture->isVisible();
        m_view.m_returnPicture->hide();
        QImage image = m_view.grab().toImage();
        m_view.m_returnPicture->setVisible(showing);
        return image;
    }
    QImage editorSnapshot() override
    {
        const EditorPage *page = m_view.editorPage();
        return page && m_view.isVisible() ? page->editorPicture() : QImage();
    }

private:
    ContentView &m_view;
};

// --- Building --------------------------------------------------------------------------------------

ContentView::ContentView(NoteStore &store, std::shared_ptr<Scheduler> scheduler, ContentPorts ports, MainWindowViewFactory factory,
                         QWidget *parent)
    : QWidget(parent), m_store(store), m_scheduler(std::move(scheduler)), m_factory(std::move(factory))
{
    setObjectName(QStringLiteral("contentView"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The port must exist before the controller, which receives it as a raw pointer, and must
    // outlive it. That is why the destructor resets the controller explicitly.
    m_hosted = std::make_unique<HostedEditor>(*this);
    ports.editor = m_hosted.get();
    m_controller = std::make_unique<ContentController>(store, *m_scheduler, ports);
    // The slot builders receive the controller, so the widgets can only be built once it exists.
    build();
    // Swipes and pulls anywhere in the window, before a scrolling area under the pointer sees them.
    m_swipe = std::make_unique<SwipeGesture>(
        *m_scheduler, [this](int step) { m_controller->handleHorizontalNavigation(step); },
        [this](double distance, bool ended) { return m_controller->handlePullToCreate(distance, ended); });
    // Filtering at the application shows the events of every widget before the widget gets them,
    // including those of other windows, so the filter has to check the window itself.
    qApp->installEventFilter(this);
    connect(m_controller.get(), &ContentController::changed, this, &ContentView::sync);
    connect(&store, &NoteStore::saveErrorChanged, this, [this] { sync(WindowAnimation::none); });
    // Nothing has been shown yet, so the first state is put in place without animation.
    sync(WindowAnimation::none);
}

ContentView::~ContentView()
{
    // Removed first, so that no event is filtered through a view that is partly torn down.
    qApp->removeEventFilter(this);
    disappear();
    // Everything the slots built may hold on to the controller: it goes first.
    QList<QPointer<QWidget>> children;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        children.append(child);
    // Deleting one child may take another along. The guarded pointer is then null, and deleting
    // null does nothing.
    for (const QPointer<QWidget> &child : children)
        delete child.data();
    // The tween's callbacks use m_controller, so it has to go before the controller does.
    m_returnProgress.reset();
    m_controller.reset();
}

// Ends the view's work once; later calls return at once, so the destructor can call it after an
// owner already has. The flush comes before m_gone is set, so changes it causes are still synced.
// From then on sync and takeWheel do nothing.
void ContentView::disappear()
{
    if (m_gone)
        return;
    if (RichEditor *editor = hostedEditor())
        editor->coordinator().flushPendingChange();
    m_gone = true;
    m_swipe.reset();
    m_controller->disappear();
    // Jumping to 1 ends a running slide with the picture fully transparent.
    if (m_returnProgress)
        m_returnProgress->set(1);
}

// Puts content in a named box with its own margins, so that hiding the box also removes the
// margins from the column. Null content gives an empty box, which lets the footer slot exist even
// when no footer was built.
QWidget *ContentView::wrap(QWidget *content, int left, int top, int right, int bottom, const QString &name)
{
    auto *box = new QWidget(this);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(10);
    if (content)
        layout->addWidget(content);
    return box;
}

QWidget *ContentView::buildHeaderRow()
{
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("headerRow"));
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(headerStrip(0, 16, row));
    auto *line = new QHBoxLayout;
    line->setSpacing(0);
    line->addWidget(headerStrip(16, 0, row));
    m_header = m_factory.header ? m_factory.header(*m_controller, m_store) : nullptr;
    if (m_header) {
        m_header->setParent(row);
        line->addWidget(m_header, 1);
    } else {
        // Without a header the stretch fills its place, so the side strips stay at the edges.
        line->addStretch(1);
    }
    line->addWidget(headerStrip(16, 0, row));
    column->addLayout(line);
    m_headerBottomStrip = headerStrip(0, m_controller->headerBottomStripHeight(), row);
    column->addWidget(m_headerBottomStrip);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->installEventFilter(this);
    if (m_factory.headerBackdrop)
        m_headerBackdrop = m_factory.headerBackdrop(*m_controller, m_store);
    if (m_headerBackdrop) {
        m_headerBackdrop->setParent(row);
        m_headerBackdrop->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The backdrop is not part of the layout: lowering it puts it behind the header, and
        // eventFilter gives it the row's rectangle whenever the row is resized.
        m_headerBackdrop->lower();
        m_headerBackdrop->show();
    }
    return row;
}

QWidget *ContentView::buildBanner()
{
    auto *banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("archivedSpaceBanner"));
    const QFont font = AppFontStyles::font(m_store.appFontStyle(), bannerFontSize);
    banner->setFont(font);
    auto *symbol = new QLabel(banner);
    symbol->setObjectName(QStringLiteral("archivedSymbol"));
    auto *label = new QLabel(QStringLiteral("Archived space"), banner);
    label->setObjectName(QStringLiteral("archivedLabel"));
    auto *restore = plainButton(QStringLiteral("Restore"), QStringLiteral("restoreSpace"), banner);
    auto *layout = new QHBoxLayout(banner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbol);
    layout->addWidget(label);
    layout->addStretch(1);
    layout->addWidget(restore);
    connect(restore, &QPushButton::clicked, this, [this] {
        // A library without spaces has no current space to hand over, so the click then does
        // nothing.
        if (!m_store.library().spaces.isEmpty())
            m_controller->changeSpaceArchiveStatus(m_store.currentSpace());
    });
    return banner;
}

QWidget *ContentView::buildSelectionBar()
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("selectionBar"));
    bar->setFont(AppFontStyles::font(m_store.appFontStyle(), selectionFontSize));
    m_selectionText = new QLabel(bar);
    m_selectionText->setObjectName(QStringLiteral("selectionCount"));
    auto *create = plainButton(QStringLiteral("Create group"), QStringLiteral("createGroup"), bar);
    QFont bold = create->font();
    bold.setWeight(QFont::DemiBold);
    create->setFont(bold);
    create->setAccessibleDescription(QStringLiteral("Group the selected notes"));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_selectionText);
    layout->addStretch(1);
    layout->addWidget(create);
    connect(create, &QPushButton::clicked, this, [this] { m_controller->beginGroupCreation(); });
    return bar;
}

void ContentView::build()
{
    // Everything lies in the drag area, so a press that no part of the window takes moves the window.
    m_dragArea = m_factory.windowDragArea ? m_factory.windowDragArea(*m_controller, m_store) : nullptr;
    if (!m_dragArea)
        m_dragArea = new WindowDragArea;
    // The parts below are created with this view as parent, but adding them to the column moves
    // them under the drag area. The overlays are never added to a layout and stay direct children
    // of the view.
    m_dragArea->setParent(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_dragArea);
    auto *column = new QVBoxLayout(m_dragArea);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_headerRow = buildHeaderRow();
    column->addWidget(m_headerRow);

    // Kept because the first-run cards are inserted into this column long after build has
    // returned.
    m_column = column;
    // A missing builder gives null, so each optional part has to be checked before use.
    const auto slot = [this](const MainWindowViewFactory::Builder &builder) -> QWidget * {
        return builder ? builder(*m_controller, m_store) : nullptr;
    };
    // The first-run cards come below the header once they first show (see showFirstRunCard).
    m_banner = wrap(buildBanner(), 20, 0, 20, 10, QStringLiteral("bannerSlot"));
    column->addWidget(m_banner);
    m_selectionBar = wrap(buildSelectionBar(), 20, 0, 20, 7, QStringLiteral("selectionSlot"));
    column->addWidget(m_selectionBar);

    // Reduced motion is passed as a function, so a change of the setting applies to the next
    // transition without rebuilding the host.
    m_pageHost = new PageHost(*m_scheduler, [this] { return m_controller->reduceMotion(); }, this);
    column->addWidget(m_pageHost, 1);

    m_saveError = new QLabel(this);
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setFont(AppDesign::TypeStyle::caption());
    m_saveError->setWordWrap(true);
    // Lets the user select the message and copy it.
    m_saveError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = m_saveError->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_saveError->setPalette(red);
    m_saveErrorBox = wrap(m_saveError, 12, 12, 12, 12, QStringLiteral("saveErrorSlot"));
    column->addWidget(m_saveErrorBox);

    m_footer = slot(m_factory.footer);
    m_footerBox = wrap(m_footer, 0, 10, 0, 15, QStringLiteral("footerSlot"));
    column->addWidget(m_footerBox);

    // Laid over the column, in this order from below: toast, return picture, dialogs.
    m_toast = slot(m_factory.toast);
    if (m_toast) {
        // The toast lies outside the layouts, so it is placed by hand; the event filter tells when
        // it shows or wants another size.
        m_toast->setParent(this);
        m_toast->installEventFilter(this);
    }
    m_returnPicture = new SnapshotPicture(this);
    m_returnPicture->setObjectName(QStringLiteral("returnPicture"));
    // Progress 1 is the resting state. While it runs, the picture's opacity is 1 - progress, so at
    // 0.25 it is still 0.75 opaque. The pixmap is released at the end only if the controller has
    // dropped its snapshot, since otherwise the slide may still be taken back.
    m_returnProgress = std::make_unique<Tween>(
        *m_scheduler, 1,
        [this](double progress) {
            if (progress >= 1 && m_controller->state().returnSnapshot.isNull())
                m_returnPicture->setPicture(QPixmap());
            m_returnPicture->setOffsetAndOpacity(m_controller->returnPictureOffset(progress), 1 - progress);
        },
        [this] { return m_controller->reduceMotion(); });
    m_dialogs = slot(m_factory.dialogs);
    if (m_dialogs) {
        m_dialogs->setParent(this);
        m_dialogs->installEventFilter(this);
    }
    applyFontAndPalette();
    // Needs the banner and the selection bar to exist, as it recolours their labels.
    followPalette();
    placeOverlays();
}

// A returning user sees neither the welcome card nor the tour's card: each is built the first time it
// shows, below the header and the welcome card, and kept from then on.
void ContentView::showFirstRunCard(QWidget *&slot, bool &built, const MainWindowViewFactory::Builder &builder, const QString &name,
                                   bool shown)
{
    // The flag is set on the first showing even if the builder is missing or returns null, so a
    // card that could not be made is not tried again. While shown is false the flag stays
    // untouched.
    if (shown && !std::exchange(built, true) && builder) {
        if (QWidget *card = builder(*m_controller, m_store)) {
            slot = wrap(card, 16, 0, 16, 8, name);
            // With the header at 0, the welcome card goes in at 1 and the tour at 2 when the
            // welcome card exists. If the tour comes first it takes 1, and a later welcome card
            // pushes it down to 2.
            const int below = m_column->indexOf(m_headerRow) + 1 + (&slot == &m_tour && m_welcome ? 1 : 0);
            m_column->insertWidget(below, slot);
        }
    }
    if (slot)
        slot->setVisible(shown);
}

// --- Following the controller ----------------------------------------------------------------------

QWidget *ContentView::currentPage() const
{
    return m_pageHost ? m_pageHost->currentPage() : nullptr;
}

EditorPage *ContentView::editorPage() const
{
    return qobject_cast<EditorPage *>(currentPage());
}

RichEditor *ContentView::hostedEditor() const
{
    const EditorPage *page = editorPage();
    return page ? page->editor() : nullptr;
}

// Brings every part in line with the controller and the store. It reads the whole state each time
// instead of tracking what changed, so calling it too often costs work but does no harm.
void ContentView::sync(WindowAnimation animation)
{
    if (m_gone || !m_pageHost)
        return;
    // A sync may cause another (an editor handing over its text changes the library): run them in turn.
    if (m_syncing) {
        // The nested call only leaves a request behind. Its own animation is dropped: the extra
        // round runs with the one the outer call was given.
        m_syncAgain = true;
        return;
    }
    m_syncing = true;
    do {
        m_syncAgain = false;
        applyFontAndPalette();
        const ContentController &c = *m_controller;
        m_headerBottomStrip->setFixedHeight(c.headerBottomStripHeight());
        showFirstRunCard(m_welcome, m_welcomeBuilt, m_factory.welcomeCard, QStringLiteral("welcomeSlot"), c.showsWelcomeCard());
        showFirstRunCard(m_tour, m_tourBuilt, m_factory.tourCard, QStringLiteral("tourSlot"), c.showsTourCard());
        m_banner->setVisible(c.showsArchivedSpaceBanner());
        drawArchivedSymbol();
        m_selectionBar->setVisible(c.showsSelectionBar());
        m_selectionText->setText(c.selectionBarText());
        const auto saveError = m_store.saveError();
        m_saveError->setText(saveError.value_or(QString()));
        m_saveErrorBox->setVisible(saveError.has_value());
        m_footerBox->setVisible(c.showsFooter() && m_footer);
        // Pulling to create a note works only on the plain list: no note open, no search running
        // and no overview showing.
        if (m_swipe)
            m_swipe->setPullEnabled(!m_store.note() && !c.state().searching && !m_store.isShowingSpaceOverview());
        syncPage(animation);
        syncReturnPicture(animation);
        placeOverlays();
        // The background reads the store's surface opacity while painting, so it must be repainted
        // even if no widget has changed.
        update();
    } while (m_syncAgain);
    m_syncing = false;
}

void ContentView::syncPage(WindowAnimation animation)
{
    const Page page = m_controller->page();
    // The page is rebuilt only when its identity changes; otherwise the existing one stays and an
    // editor page is merely synced below.
    if (m_pageHost->currentIdentity() != page) {
        // Whatever took the note away, what was typed in it reaches the store before its editor goes.
        if (RichEditor *editor = hostedEditor())
            editor->coordinator().flushPendingChange();
        // The page is captured by value, so the builder does not depend on this call's local
        // variable.
        const std::function<QWidget *()> build = [this, page]() -> QWidget * {
            switch (page.kind) {
            case Page::Kind::spaceOverview:
                return m_factory.overviewPage ? m_factory.overviewPage(*m_controller, m_store) : nullptr;
            case Page::Kind::noteList:
                return m_factory.listPage ? m_factory.listPage(*m_controller, m_store) : nullptr;
            case Page::Kind::editor:
                return new EditorPage(*m_controller, m_scheduler);
            }
            return nullptr;
        };
        m_pageHost->show(page, build, m_controller->pageTransition(), windowMotion(animation));
    }
    if (EditorPage *editor = editorPage()) {
        editor->sync(animation);
        // A note that opens, and an editor built afresh, take the keyboard: the user writes at once.
        if (RichEditor *hosted = editor->editor(); hosted && hosted != m_focusedEditor) {
            // Remembered so that later syncs of the same editor neither attach it again nor pull
            // the focus back from wherever the user has moved it.
            m_focusedEditor = hosted;
            if (m_factory.editorAttachment)
                m_factory.editorAttachment(*hosted);
            hosted->textView()->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Handles three cases: no snapshot clears the picture, a new token puts up a new picture at its
// starting progress without animation, and a known token animates to the progress the controller
// asks for.
void ContentView::syncReturnPicture(WindowAnimation animation)
{
    const auto &state = m_controller->state();
    if (state.returnSnapshot.isNull()) {
        // A null token makes the next snapshot count as new even if it carries the token of the
        // last one.
        m_returnToken = QUuid();
        m_returnPicture->setPicture(QPixmap());
        m_returnProgress->set(1);
        return;
    }
    if (m_returnToken != state.returnToken) {
        m_returnToken = state.returnToken;
        m_returnPicture->setPicture(state.returnSnapshot);
        m_returnPicture->raise();
        // Raising the picture puts it above everything, so the dialogs must be raised again to
        // stay on top.
        if (m_dialogs)
            m_dialogs->raise();
        m_returnProgress->set(state.returnProgress);
        return;
    }
    m_returnProgress->animateTo(state.returnProgress, windowMotion(animation));
}

// Sets the geometry and stacking of the parts outside the layouts. Each raise goes above the one
// before, so the order of these blocks is the stacking order.
void ContentView::placeOverlays()
{
    if (m_toast && m_toast->isVisible()) {
        const int height = m_toast->sizeHint().height();
        const int bottom = m_controller->toastBottomInset();
        // In a view 400 wide and 600 high, a toast 50 high with a bottom inset of 40 lies at y 510
        // and is 376 wide.
        m_toast->setGeometry(toastSideInset, this->height() - bottom - height, width() - 2 * toastSideInset, height);
        m_toast->raise();
    }
    m_returnPicture->setGeometry(rect());
    if (m_returnPicture->hasPicture())
        m_returnPicture->raise();
    if (m_dialogs) {
        m_dialogs->setGeometry(rect());
        m_dialogs->raise();
    }
}

void ContentView::applyFontAndPalette()
{
    const AppFontStyle style = m_store.appFontStyle();
    // The extra flag lets the first call through even if the store's style equals the member's
    // initial value.
    if (m_fontApplied && style == m_appliedFontStyle)
        return;
    m_fontApplied = true;
    m_appliedFontStyle = style;
    setFont(AppFontStyles::font(style, windowFontSize));
    // The banner and the selection bar have fonts of their own, which setFont on the view does not
    // replace, so both are set again here. Either may still be missing.
    if (QWidget *banner = m_banner ? m_banner->findChild<QWidget *>(QStringLiteral("archivedSpaceBanner")) : nullptr)
        banner->setFont(AppFontStyles::font(style, bannerFontSize));
    if (QWidget *bar = m_selectionBar ? m_selectionBar->findChild<QWidget *>(QStringLiteral("selectionBar")) : nullptr)
        bar->setFont(AppFontStyles::font(style, selectionFontSize));
}

// --- Widget events ---------------------------------------------------------------------------------

void ContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor surface = palette().color(QPalette::Window);
    // setAlphaF takes values from 0 to 1, so a stored opacity outside that range is clamped first.
    surface.setAlphaF(float(std::clamp(m_store.surfaceOpacity(), 0.0, 1.0)));
    const GlassLook look = GlassPainter::look(GlassEnvironment::current(), true);
    // Lists what the drawing depends on besides size and pixel ratio. Anything new that the lambda
    // draws with belongs here too, or a change of it could go unnoticed.
    const QVariantList signature{int(look.rendition), look.fillAlpha, look.outlineOpacity, palette().color(QPalette::WindowText), surface};
    m_glass.paint(painter, size(), devicePixelRatioF(), signature, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), surfaceRadius);
        GlassPainter::fillPath(p, shape, surface);
        GlassPainter::paint(p, shape, look, palette());
    });
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_copyingPalette)
        followPalette();
}

void ContentView::followPalette()
{
    {
        // Controls are drawn as in the active window even while the panel is not the active one.
        QPalette copied = palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = QPalette::ColorRole(role);
            copied.setColor(QPalette::Inactive, r, copied.color(QPalette::Active, r));
        }
        if (copied != palette()) {
            // setPalette sends a PaletteChange straight back to changeEvent; the flag keeps that
            // from starting followPalette again inside itself.
            m_copyingPalette = true;
            setPalette(copied);
            m_copyingPalette = false;
        }
        // The symbol's colour is fixed in its pixmap, so a new palette calls for a new drawing.
        // While the banner is hidden the mark simply stays set until a sync shows the banner.
        m_archivedSymbolStale = true;
        drawArchivedSymbol();
        if (QWidget *label = findChild<QWidget *>(QStringLiteral("archivedLabel"))) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, secondary(palette()));
            label->setPalette(p);
        }
        if (m_selectionText) {
            QPalette p = m_selectionText->palette();
            p.setColor(QPalette::WindowText, secondary(palette()));
            m_selectionText->setPalette(p);
        }
    }
}

// The banner's symbol is drawn in the window's colours while the banner shows: a panel that shows no
// archived space does not draw it before its first frame.
void ContentView::drawArchivedSymbol()
{
    if (!m_archivedSymbolStale || !m_controller->showsArchivedSpaceBanner())
        return;
    if (auto *symbol = findChild<QLabel *>(QStringLiteral("archivedSymbol")))
        symbol->setPixmap(SymbolCatalog::pixmap(QStringLiteral("archivebox"), 13, secondary(palette()), devicePixelRatioF()));
    m_archivedSymbolStale = false;
}

// Feeds a wheel event to the swipe gesture and returns true if the gesture took it, which keeps it
// from the widget. Events for other windows, or while this view is hidden or finished, are left
// alone.
bool ContentView::takeWheel(QWidget *target, QWheelEvent *event)
{
    if (m_gone || !m_swipe || !target || target->window() != window() || !isVisible())
        return false;
    // An event that no widget takes is passed on (as a copy) to parents and scroll bars; it counts once.
    const WheelKey key{event->timestamp(), event->pixelDelta(), event->angleDelta(), event->phase()};
    // The same key at another widget is a passed-on copy and gets the earlier answer. The same key
    // at the same widget counts as a new event, since equal wheel steps can follow each other.
    if (m_lastWheelReceiver && target != m_lastWheelReceiver && key == m_lastWheel)
        return m_lastWheelTaken;
    m_lastWheel = key;
    m_lastWheelReceiver = target;
    m_lastWheelTaken = false;
    ScrollInput input;
    // Trackpads give points; a wheel notch (120) counts as 40 points.
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 3.0;
    input.deltaX = delta.x();
    input.deltaY = delta.y();
    switch (event->phase()) {
    case Qt::NoScrollPhase:
        input.phase = ScrollInput::Phase::none;
        break;
    case Qt::ScrollBegin:
        m_inMomentum = false;
        input.phase = ScrollInput::Phase::began;
        break;
    case Qt::ScrollUpdate:
        input.phase = ScrollInput::Phase::changed;
        break;
    case Qt::ScrollMomentum:
        m_inMomentum = true;
        input.momentum = true;
        break;
    case Qt::ScrollEnd:
        // An end can close either the finger's scroll or the coasting after it. Begin, update, end
        // gives momentumEnded false; with a momentum event before the end it is true, and the flag
        // is cleared for the next scroll.
        input.momentum = input.momentumEnded = std::exchange(m_inMomentum, false);
        input.phase = ScrollInput::Phase::ended;
        break;
    }
    // The nearest scroll area around the pointer's widget decides whether the list is at its top.
    // If there is none below this view, atTopOfList keeps its default.
    for (QWidget *w = target; w && w != this; w = w->parentWidget())
        if (auto *area = qobject_cast<QAbstractScrollArea *>(w)) {
            const QScrollBar *bar = area->verticalScrollBar();
            // One unit of tolerance: with a minimum of 0, the values 0 and 1 both count as the
            // top.
            input.atTopOfList = bar->value() <= bar->minimum() + 1;
            break;
        }
    m_lastWheelTaken = m_swipe->scroll(input);
    return m_lastWheelTaken;
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel event the gesture does not take goes on to its widget, so normal scrolling keeps
    // working.
    if (event->type() == QEvent::Wheel && watched->isWidgetType())
        return takeWheel(static_cast<QWidget *>(watched), static_cast<QWheelEvent *>(event)) || QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::NativeGesture && watched->isWidgetType() && m_swipe && !m_gone && isVisible() &&
        static_cast<QWidget *>(watched)->window() == window()) {
        const auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::SwipeNativeGesture && m_swipe->swipe(gesture->delta().x(), gesture->delta().y()))
            return true;
    }
    if (watched == m_headerRow && event->type() == QEvent::Resize && m_headerBackdrop)
        m_headerBackdrop->setGeometry(m_headerRow->rect());
    if (watched == m_headerRow && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_controller->setHeaderHovered(event->type() == QEvent::Enter);
    } else if ((watched == m_toast || watched == m_dialogs)
               && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)) {
        // Showing the toast or changing its content can alter its size hint, and its top edge is
        // computed from that height, so it has to be placed again.
        placeOverlays();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Inkbay::MainWindow
