/*
 * Lays out the settings window: a searchable sidebar, a scrolling detail pane, and layers above
 * them for the toast, the name sheet, the import sheet and alerts. Data runs in a circle: widgets
 * call the model, the model changes its state and signals, and the handlers here bring the widgets
 * in line with that state. A handler can therefore run when nothing it shows has changed, and
 * compares before it rebuilds or opens anything. Widgets replaced in the sidebar and the detail
 * pane are retired, not deleted on the spot, since one of them may be the sender of the signal
 * being handled.
 */
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/DrawAhead.h"
#include "Inkbay/MainWindow/Header/FeedbackToastView.h"
#include "Inkbay/MainWindow/Header/NameDialogs.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/ScrollCueOverlay.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Core/LibraryTransferFlow.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>

namespace Inkbay {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Sets size, weight and spacing only; the letters keep the case they are given, so capitals have
// to come with the text. Absolute spacing adds the same distance after each letter whatever the
// font size.
QFont smallCaps(double size, double letterSpacing)
{
    QFont font = FontHelper::systemFont(size, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// A rounded glass box: the search field's, and the symbol tiles'.
class GlassBox : public QWidget {
public:
    GlassBox(double radius, QWidget *parent) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-unit inset puts the centre of a one-unit outline on the middle of the edge
        // pixels, so it is drawn sharp and is not clipped by the widget.
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius);
        GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
    }

private:
    double m_radius;
};

// A rounded glass tile with a symbol in it.
class SymbolTile : public GlassBox {
public:
    SymbolTile(const QString &symbol, int side, int iconSize, double radius, QWidget *parent)
        : GlassBox(radius, parent), m_symbol(symbol), m_iconSize(iconSize)
    {
        setFixedSize(side, side);
    }
    void setSymbol(const QString &symbol)
    {
        m_symbol = symbol;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base class's painter is gone when this call returns. That matters because a widget
        // can have only one active painter at a time, and the symbol needs its own on top of the
        // glass.
        GlassBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPixmap icon =
            SymbolCatalog::pixmap(m_symbol, m_iconSize, GlassPainter::primary(palette(), 0.6), devicePixelRatioF());
        // The pixmap is measured in device pixels, the widget in logical units. On a display with
        // ratio 2, a 30-pixel icon is 15 units wide, so in a tile of 29 it starts at (29 - 15) / 2
        // = 7.
        const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), icon);
    }

private:
    QString m_symbol;
    int m_iconSize;
};

// An opaque rounded backing for the dialogs that lie over the window.
class SheetBackdrop : public QWidget {
public:
    SheetBackdrop(QWidget *content, double radius, QWidget *parent) : QWidget(parent), m_radius(radius)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Takes the content over from its former parent, so the content moves and is deleted with
        // this backing. The radius given should match the content's own, or the corners of one
        // show behind the other.
        content->setParent(this);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius);
        painter.fillPath(shape, palette().color(QPalette::Window));
    }

private:
    double m_radius;
};

// One choice of the import sheet: a radio mark, a title and a wrapping explanation.
class ImportChoiceButton : public QAbstractButton {
public:
    // A click does not check this button: nextCheckState() is empty, so the click only emits
    // clicked. The handler tells the model, the resulting state change calls setChecked() from
    // refreshImportSheet(), and toggled redraws the mark. The mark therefore shows what the model
    // accepted, not what was pressed.
    ImportChoiceButton(const QString &title, const QString &detail, QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        setAutoExclusive(false);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        row->setAlignment(Qt::AlignTop);
        m_mark = new QLabel(this);
        row->addWidget(m_mark, 0, Qt::AlignTop);
        row->addLayout(titleAndDetail(title, detail, this, 3), 1);
        connect(this, &QAbstractButton::toggled, this, [this] { refreshMark(); });
        // An unchecked start emits no toggled, so the first mark has to be drawn by hand.
        refreshMark();
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // A narrower button wraps the explanation onto more lines, so the height has to be asked of
    // the layout for the width in question.
    int heightForWidth(int w) const override { return layout()->heightForWidth(w); }

protected:
    void nextCheckState() override {}  // the model decides
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
        GlassPainter::paintTint(painter, shape, GlassPainter::primary(palette(), 1), isChecked() ? 0.075 : 0.025);
        GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
    }

private:
    void refreshMark()
    {
        const QColor colour = isChecked() ? AppDesign::Colours::accent(palette()) : settingsSecondary(this);
        m_mark->setPixmap(SymbolCatalog::pixmap(isChecked() ? QStringLiteral("largecircle.fill.circle") : QStringLiteral("circle"),
                                                16, colour, devicePixelRatioF()));
    }
    QLabel *m_mark;
};

}  // namespace

SettingsSidebarRow::SettingsSidebarRow(SettingsPage page, QWidget *parent) : QAbstractButton(parent), m_page(page)
{
    setObjectName(QStringLiteral("sidebarRow-") + SettingsPages::rawValue(page));
    // paintEvent() draws text() itself, so the title set here is both what is painted and what the
    // button reports.
    setText(SettingsPages::title(page));
    setAccessibleName(SettingsPages::title(page));
    setFixedHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void SettingsSidebarRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
}

void SettingsSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9);
        GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
        GlassPainter::paintTint(painter, shape, GlassPainter::primary(palette(), 1), 0.11);
    }
    const QColor symbolColour = m_selected ? GlassPainter::primary(palette(), 0.9) : settingsSecondary(this);
    const QPixmap icon = SymbolCatalog::pixmap(SettingsPages::symbol(m_page), 15, symbolColour, devicePixelRatioF());
    const QSizeF logical = QSizeF(icon.size()) / icon.devicePixelRatio();
    // Symbols differ in width, so each is centred in a column 19 wide that starts at 10; one 15
    // wide lands at x = 12. The title starts at 40 (10 + 19 + a gap of 11) in every row, and a
    // right margin of 10 leaves it width - 50.
    painter.drawPixmap(QPointF(10 + (19 - logical.width()) / 2, (height() - logical.height()) / 2), icon);
    QFont font = FontHelper::systemFont(12, m_selected ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(GlassPainter::primary(palette(), 0.9));
    painter.drawText(QRectF(10 + 19 + 11, 0, width() - 40 - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The order of the steps counts. The panes must exist before declareBackdrops(), and
// buildSidebar() creates the search field and the row layout that the handlers and the first
// rebuild use. The three calls at the end bring the view to the model's present state, because no
// signal arrives for what was set before the connections were made.
SettingsView::SettingsView(SettingsWindowModel *model, SettingsPageFactory pages, QWidget *parent)
    : QWidget(parent), m_model(model), m_pages(std::move(pages))
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(smallestSize);
    setFont(AppDesign::TypeStyle::body());
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_sidebar = buildSidebar();
    root->addWidget(m_sidebar);
    auto *hairline = new QWidget(this);
    hairline->setFixedWidth(1);
    hairline->setObjectName(QStringLiteral("settingsHairline"));
    root->addWidget(hairline);

    m_detail = new QScrollArea(this);
    m_detail->setObjectName(QStringLiteral("settingsDetail"));
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setWidgetResizable(true);
    m_detail->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // scrolls, without indicators
    m_detail->viewport()->setAutoFillBackground(false);
    root->addWidget(m_detail, 1);
    declareBackdrops();

    // The toast and the sheet lie over everything, the sheet on top. The toast is the main window's own:
    // it follows the store's undo offer by itself.
    if (NoteStore *store = m_model->store()) {
        m_toast = new MainWindow::LibraryActionFeedbackView(*store, *m_scheduler, this);
        m_toast->setObjectName(QStringLiteral("settingsToast"));
    }

    m_sheet = new QWidget(this);
    m_sheet->setObjectName(QStringLiteral("spaceNameSheet"));
    m_sheet->hide();
    m_importSheet = new QWidget(this);
    m_importSheet->setObjectName(QStringLiteral("importSheetLayer"));
    m_importSheet->hide();

    connect(m_model, &SettingsWindowModel::pageChanged, this, [this] {
        // The rows stay: rebuilding them under the pointer would move the list the user is choosing from.
        showSelectedSidebarRow();
        rebuildDetail();
    });
    // Typing passes through here too: the field calls setSearchText(), and the model answers with
    // this signal. The texts are then equal and the field is left alone, which keeps the cursor in
    // place. They differ when the model changed the text itself, as for a cleared search; the
    // blocker then stops the new text from being sent to the model a second time.
    connect(m_model, &SettingsWindowModel::searchTextChanged, this, [this] {
        if (m_search->text() != m_model->state().searchText) {
            const QSignalBlocker block(m_search);
            m_search->setText(m_model->state().searchText);
        }
        m_searchClear->setVisible(!m_model->state().searchText.isEmpty());
        rebuildSidebarRows();
        // Other rows now: the list starts from its first heading again.
        m_sidebarList->verticalScrollBar()->setValue(0);
        rebuildDetail();
    });
    connect(m_model, &SettingsWindowModel::pendingDeletionChanged, this, &SettingsView::presentDeletionAlert);
    connect(m_model, &SettingsWindowModel::spaceEditorChanged, this, &SettingsView::refreshSpaceSheet);
    // These four run on every state change, whatever its cause. Each must return quickly when its
    // part of the state asks for nothing or is already on screen.
    connect(m_model, &SettingsWindowModel::stateChanged, this, &SettingsView::presentTransferAlert);
    connect(m_model, &SettingsWindowModel::stateChanged, this, &SettingsView::presentDiagnosticsAlert);
    connect(m_model, &SettingsWindowModel::stateChanged, this, &SettingsView::refreshImportSheet);
    connect(m_model, &SettingsWindowModel::stateChanged, this, &SettingsView::presentReplaceConfirmation);
    if (auto *store = m_model->store())
        connect(store, &NoteStore::libraryActionFeedbackChanged, this, &SettingsView::refreshToast);

    rebuildSidebarRows();
    rebuildDetail();
    refreshToast();
}

bool SettingsView::isDark() const
{
    return GlassPainter::isDark(palette());
}

QColor SettingsView::sidebarBackground() const
{
    return isDark() ? rgb(0.105, 0.145, 0.22) : rgb(0.85, 0.89, 0.95);
}

QColor SettingsView::detailBackground() const
{
    return isDark() ? rgb(0.075, 0.079, 0.09) : rgb(0.962, 0.968, 0.979);
}

// paintEvent() of this view fills the areas behind the panes, and the panes do not fill
// themselves. The same two colours are declared for them here, so both places have to take them
// from the same functions.
void SettingsView::declareBackdrops()
{
    AppDesign::Colours::setBackdrop(m_sidebar, sidebarBackground());
    AppDesign::Colours::setBackdrop(m_detail, detailBackground());
}

void SettingsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The colours depend on light or dark, so they are declared again with each new palette. The
    // checks cover a palette change that arrives before the constructor has made both panes.
    if (event->type() == QEvent::PaletteChange && m_sidebar && m_detail)
        declareBackdrops();
}

// The three areas meet without overlap and have to match the layout, which gives the sidebar
// sidebarWidth and the hairline 1. Were the sidebar 200 wide in a view of 767, the line would sit
// at x = 200 and the detail area would run from 201 for 566.
void SettingsView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, sidebarWidth, height()), sidebarBackground());
    painter.fillRect(QRect(sidebarWidth, 0, 1, height()), GlassPainter::primary(palette(), 0.07));
    painter.fillRect(QRect(sidebarWidth + 1, 0, width() - sidebarWidth - 1, height()), detailBackground());
}

// Besides returning the sidebar, this sets the members for the search field, its clear button, the
// scrolling list, and the rows' host and layout. It has to run before anything that rebuilds or
// searches rows.
QWidget *SettingsView::buildSidebar()
{
    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *brand = new QHBoxLayout();
    brand->setContentsMargins(18, 57, 18, 22);
    brand->setSpacing(9);
    brand->addWidget(new SymbolTile(QStringLiteral("note.text"), 29, 15, 8, sidebar));
    auto *name = new QLabel(QStringLiteral("Quillnest"), sidebar);
    name->setFont(AppDesign::TypeStyle::section());
    brand->addWidget(name, 1);
    column->addLayout(brand);

    auto *searchBox = new GlassBox(11, sidebar);
    searchBox->setFixedHeight(36);
    auto *search = new QHBoxLayout(searchBox);
    search->setContentsMargins(11, 0, 11, 0);
    search->setSpacing(8);
    auto *glass = new QLabel(searchBox);
    SymbolCatalog::showOn(glass, QStringLiteral("magnifyingglass"), 13, [](const QWidget &w) { return settingsSecondary(&w); });
    search->addWidget(glass);
    m_search = new QLineEdit(searchBox);
    m_search->setObjectName(QStringLiteral("settingsSearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search settings"));
    m_search->setAccessibleName(QStringLiteral("Search settings"));
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A line edit fills itself with the Base colour, which would hide the glass box around it; a
    // transparent Base lets the glass show.
    QPalette transparent = m_search->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(transparent);
    search->addWidget(m_search, 1);
    m_searchClear = new QToolButton(searchBox);
    m_searchClear->setObjectName(QStringLiteral("settingsSearchClear"));
    m_searchClear->setAutoRaise(true);
    SymbolCatalog::showOn(m_searchClear, QStringLiteral("xmark.circle.fill"), [](const QWidget &w) { return settingsSecondary(&w); });
    m_searchClear->setAccessibleName(QStringLiteral("Clear settings search"));
    m_searchClear->setCursor(Qt::PointingHandCursor);
    m_searchClear->hide();
    search->addWidget(m_searchClear);
    // Typing and the clear button both go to the model and change nothing else here. The clear
    // button's visibility and the filtered rows follow when searchTextChanged comes back.
    connect(m_search, &QLineEdit::textChanged, m_model, &SettingsWindowModel::setSearchText);
    connect(m_searchClear, &QToolButton::clicked, m_model, &SettingsWindowModel::clearSearch);
    auto *searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(14, 0, 14, 22);
    searchRow->addWidget(searchBox);
    column->addLayout(searchRow);

    auto *list = m_sidebarList = new QScrollArea(sidebar);
    list->setFrameShape(QFrame::NoFrame);
    list->setWidgetResizable(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setObjectName(QStringLiteral("settingsSidebarList"));
    list->viewport()->setAutoFillBackground(false);
    m_rowsHost = new QWidget(list);
    m_rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(12, 0, 12, 0);
    m_rowsLayout->setSpacing(5);
    list->setWidget(m_rowsHost);
    m_rowsHost->setAutoFillBackground(false);  // setWidget() turned it on
    // The list's bar stays hidden at rest: the cue says that rows lie past its edges.
    new AppDesign::ScrollCueOverlay(list);
    column->addWidget(list, 1);
    column->addSpacing(8);

    auto *footer = new TonedLabel(QStringLiteral("LOCAL-FIRST NOTES"), TonedLabel::Tone::tertiary, sidebar);
    footer->setFont(smallCaps(9, 1.1));
    auto *footerRow = new QHBoxLayout();
    footerRow->setContentsMargins(20, 0, 20, 18);
    footerRow->addWidget(footer);
    column->addLayout(footerRow);
    return sidebar;
}

// Filters each group by the search text and drops a group's heading together with its last row.
// With nothing left in any group, a single line says so. An open stretch at the end keeps a short
// list at the top.
void SettingsView::rebuildSidebarRows()
{
    clearLayout(m_rowsLayout);  // a row can be the sender of the click that got us here
    const QString query = m_model->state().searchText;
    bool anything = false;
    for (const auto &group : SettingsPages::sidebarGroups()) {
        const QList<SettingsPage> kept = SettingsPages::visiblePages(group, query);
        if (kept.isEmpty())
            continue;
        anything = true;
        auto *heading = new TonedLabel(group.heading, TonedLabel::Tone::tertiary, m_rowsHost);
        heading->setObjectName(QStringLiteral("sidebarHeading-") + group.heading);
        heading->setFont(smallCaps(9, 1.2));
        heading->setContentsMargins(9, 13, 9, 6);
        m_rowsLayout->addWidget(heading);
        for (SettingsPage page : kept) {
            auto *row = new SettingsSidebarRow(page, m_rowsHost);
            row->setSelected(page == m_model->state().page);
            // The page is captured by value because the loop variable is gone by the time of the
            // click. The model then signals pageChanged, and showSelectedSidebarRow() moves the
            // mark.
            connect(row, &QAbstractButton::clicked, this, [this, page] {
                // The selection moves without animation here; the page itself is rebuilt either way.
                m_model->selectPage(page);
            });
            m_rowsLayout->addWidget(row);
        }
    }
    if (!anything) {
        auto *none = new TonedLabel(QStringLiteral("No matching settings"), TonedLabel::Tone::secondary, m_rowsHost);
        none->setObjectName(QStringLiteral("noMatchingSettings"));
        none->setFont(AppDesign::TypeStyle::caption());
        none->setContentsMargins(14, 12, 14, 0);
        m_rowsLayout->addWidget(none);
    }
    m_rowsLayout->addStretch(1);
}

// Moves the mark between existing rows without rebuilding them. If the search has filtered out the
// current page, no row matches and none is marked. The zero margins scroll just far enough to
// bring the row fully into view, and not at all if it already is.
void SettingsView::showSelectedSidebarRow()
{
    const SettingsPage page = m_model->state().page;
    for (SettingsSidebarRow *row : m_rowsHost->findChildren<SettingsSidebarRow *>()) {
        if (row->isHidden())
            continue;  // retired by the last rebuild, not yet gone
        row->setSelected(row->page() == page);
        if (row->page() == page)
            m_sidebarList->ensureWidgetVisible(row, 0, 0);
    }
}

// Builds the header and the page, or the empty state, and swaps it into the scroll area. While the
// same page is showing, a change of the search text only updates the subtitle, so the page keeps
// its scroll position and whatever the user has begun there. The empty state leaves m_pageContent
// null, so the shortcut does not apply to it and it is built anew on every call.
void SettingsView::rebuildDetail()
{
    const bool empty = m_model->searchMatchesNothing();
    const SettingsPage page = m_model->state().page;
    if (m_pageContent && m_shownPage == page && m_shownEmpty == empty) {
        // Same page: only the header's search text can have changed.
        if (auto *subtitle = m_detail->widget()->findChild<QLabel *>(QStringLiteral("settingsHeaderSubtitle")))
            subtitle->setText(m_model->header().subtitle);
        return;
    }
    m_shownPage = page;
    m_shownEmpty = empty;

    auto *content = new QWidget();
    content->setObjectName(QStringLiteral("settingsDetailContent"));
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(30, 47, 30, 32);
    auto *column = new QWidget(content);
    // In a viewport 900 wide the side margins leave 840; the column stops at 740 and the other 100
    // stay free on its right.
    column->setMaximumWidth(740);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(24);
    outer->addWidget(column, 1);
    outer->addStretch(0);  // past 740 points the column stays at the leading edge

    const SettingsHeader header = m_model->header();
    auto *headerRow = new QHBoxLayout();
    auto *titles = new QVBoxLayout();
    titles->setSpacing(6);
    auto *title = new QLabel(header.title, column);
    title->setObjectName(QStringLiteral("settingsHeaderTitle"));
    QFont titleFont = AppDesign::TypeStyle::title();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    title->setFont(titleFont);
    titles->addWidget(title);
    auto *subtitle = new TonedLabel(header.subtitle, TonedLabel::Tone::secondary, column);
    subtitle->setObjectName(QStringLiteral("settingsHeaderSubtitle"));
    subtitle->setFont(AppDesign::TypeStyle::body());
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(new SymbolTile(header.symbol, 38, 16, 11, column), 0, Qt::AlignTop);
    stack->addLayout(headerRow);

    if (empty) {
        stack->addWidget(new AppEmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No settings found"),
                                           QStringLiteral("Try a different word, such as glass, backup or keyboard."),
                                           column));
        auto *clear = new SettingsActionButton(QStringLiteral("Clear search"), SettingsActionButton::Kind::secondary,
                                               false, column);
        clear->setObjectName(QStringLiteral("clearSearchButton"));
        connect(clear, &QPushButton::clicked, m_model, &SettingsWindowModel::clearSearch);
        stack->addWidget(clear, 0, Qt::AlignHCenter);
        m_pageContent = nullptr;
    } else {
        // Both a missing factory and one that returns null end in a blank page, so the lines below
        // can rely on a widget.
        QWidget *pageWidget = m_pages ? m_pages(page, *m_model, column) : nullptr;
        if (!pageWidget)
            pageWidget = new QWidget(column);
        pageWidget->setObjectName(QStringLiteral("settingsPage-") + SettingsPages::rawValue(page));
        stack->addWidget(pageWidget);
        m_pageContent = pageWidget;
    }
    stack->addStretch(1);
    // setWidget() would delete the former content at once, and with it perhaps the button whose
    // click led here, such as the clear button of the empty state. Taking it out first leaves the
    // deletion to retireWidget(). On the first build there is nothing to take, and null is
    // accepted there.
    QWidget *old = m_detail->takeWidget();
    m_detail->setWidget(content);
    // setWidget() switches the fill on; left so, the content would cover the background painted by
    // this view.
    content->setAutoFillBackground(false);
    m_detail->verticalScrollBar()->setValue(0);
    retireWidget(old);
}

// Runs at each show, so the model also hears of a window that is hidden and shown again.
void SettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_model->cameOnScreen();
}

// The sheets and the toast are in no layout, so they have to be fitted to the new size by hand.
void SettingsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_sheet->setGeometry(rect());
    m_importSheet->setGeometry(rect());
    refreshToast();
}

// Without a store there is no toast to place. The name sheet is raised after the toast, as raising
// the toast alone would put it above an open sheet.
void SettingsView::refreshToast()
{
    if (!m_toast)
        return;
    m_toast->placeIn(rect(), 12);
    m_toast->raise();
    m_sheet->raise();
}

// Covers three cases: close the sheet, update the name in an open one, or build and open it.
// Closing only hides the layer. The dialog stays alive until the next opening, so the button whose
// click closed it can finish its signal.
void SettingsView::refreshSpaceSheet()
{
    const auto &state = m_model->state();
    if (!state.showingSpaceEditor) {
        m_sheet->hide();
        return;
    }
    if (m_sheet->isVisible() && m_sheetField) {
        // Already open: the name changed, from the field itself or from the model.
        if (m_sheetField->text() != state.spaceName) {
            // Text typed here is already equal to the model's, so only a name changed by the model
            // gets this far. The blocker keeps it from being reported as an edit.
            const QSignalBlocker block(m_sheetField);
            m_sheetField->setText(state.spaceName);
        }
        return;
    }
    // Rebuilt on every opening: the texts depend on creating or renaming.
    delete m_sheet->layout();
    // Direct children only: deleting them takes their descendants along, and a list that held
    // those too would delete them twice.
    qDeleteAll(m_sheet->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *dim = new QPushButton(m_sheet);  // a click on the dark layer closes the sheet
    dim->setObjectName(QStringLiteral("spaceNameSheetBackdrop"));
    dim->setFlat(true);
    // The backdrop is created before the dialog, and later siblings lie on top, so it receives
    // only the clicks beside the dialog. It is sized by hand, as the layer has no layout.
    dim->setGeometry(m_sheet->rect());
    dim->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 61); border: none;"));
    connect(dim, &QPushButton::clicked, m_model, &SettingsWindowModel::cancelSpaceEditor);

    // The main window's own name dialog, on the settings window's model.
    auto *dialog = new MainWindow::SpaceNameDialog(
        {m_model->spaceEditorTitle(), m_model->spaceEditorMessage(), m_model->spaceEditorAction()}, state.spaceName, m_sheet);
    m_sheetField = dialog->nameField();
    m_sheetField->setObjectName(QStringLiteral("spaceNameField"));
    m_sheetField->setMinimumWidth(260);
    dialog->cancelButton()->setObjectName(QStringLiteral("spaceNameCancel"));
    dialog->confirmButton()->setObjectName(QStringLiteral("spaceNameCommit"));
    connect(dialog, &MainWindow::NameDialogBase::nameEdited, m_model, &SettingsWindowModel::setSpaceName);
    connect(dialog, &MainWindow::NameDialogBase::commit, m_model, &SettingsWindowModel::commitSpaceEditor);
    connect(dialog, &MainWindow::NameDialogBase::cancel, m_model, &SettingsWindowModel::cancelSpaceEditor);
    // The dialog has to get its final size before the centring below uses it: at 300 wide in a
    // view of 767 it is placed at x = 233.
    dialog->adjustSize();
    dialog->move((width() - dialog->width()) / 2, (height() - dialog->height()) / 2);
    dialog->show();
    m_sheet->setGeometry(rect());
    m_sheet->show();
    m_sheet->raise();
    m_sheetField->setFocus();
}

// Opens an alert over the view and returns at once; the answer comes later through the callback.
// With a destructive title it is a question with two buttons, otherwise a message with OK. The
// caller keeps the returned pointer to see that an alert is open, while the sheet deletes itself
// on closing.
AlertSheet *SettingsView::openAlert(const QString &title, const QString &message, const QString &objectName,
                                   const std::optional<QString> &destructiveTitle, std::function<void(bool)> answered)
{
    AlertContent content{title, message, {}, 0};
    if (destructiveTitle) {
        content.buttons = {{QStringLiteral("Cancel"), AlertButton::Role::cancel, QStringLiteral("cancelButton")},
                           {*destructiveTitle, AlertButton::Role::destructive, QStringLiteral("destructiveButton")}};
    } else {
        content.buttons = {{QStringLiteral("OK"), AlertButton::Role::normal, QStringLiteral("okButton")}};
    }
    auto *sheet = new AlertSheet(content, this);
    sheet->setObjectName(objectName);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const bool asks = destructiveTitle.has_value();
    connect(sheet, &QDialog::finished, this, [sheet, asks, answered = std::move(answered)] {
        // Index 1 is the destructive button, second in the list above, so the order there must not
        // change. Every other way of closing reports false, and so does the single OK button.
        answered(asks && sheet->clickedIndex() == 1);
    });
    sheet->open();
    return sheet;
}

// Shares m_alert with the transfer and diagnostics alerts: while one of the three is open, the
// others return without opening. The model is told of a refusal as well as of a consent, so that
// it can settle the pending deletion either way.
void SettingsView::presentDeletionAlert()
{
    const auto pending = m_model->state().pendingDeletion;
    if (!pending || m_alert)
        return;
    m_alert = openAlert(pending->alertTitle(), pending->alertMessage(), QStringLiteral("deletionAlert-") + pending->id(),
                        pending->destructiveButton(), [this](bool confirmed) { m_model->answerDeletion(confirmed); });
}

void SettingsView::presentTransferAlert()
{
    if (!m_model->state().backupError || m_alert)
        return;
    // Closing the alert clears the error. If it stayed in the state, the next state change would
    // open the same alert again.
    m_alert = openAlert(QStringLiteral("Library transfer failed"), m_model->backupErrorMessage(),
                        QStringLiteral("transferAlert"), std::nullopt,
                        [this](bool) { m_model->setBackupError(std::nullopt); });
}

void SettingsView::presentDiagnosticsAlert()
{
    const auto &error = m_model->state().diagnosticsError;
    if (!error || m_alert)
        return;
    // The message is taken from the state when the alert opens, and the error is cleared on
    // closing for the same reason as in presentTransferAlert().
    m_alert = openAlert(QStringLiteral("Diagnostics cannot be shown"), *error, QStringLiteral("diagnosticsAlert"), std::nullopt,
                        [this](bool) { m_model->setDiagnosticsError(std::nullopt); });
}

// Hides the sheet when there is no preview, updates the choices when the preview is the one
// already shown, and builds everything for a new one. Keeping the sheet for a known preview is
// needed because a click on a choice leads back here, and a rebuild would delete the button that
// is still sending its signal.
void SettingsView::refreshImportSheet()
{
    const auto &preview = m_model->state().importPreview;
    if (!preview) {
        m_importSheet->hide();
        // Forgetting the id makes the next preview count as new, even if it carried the same one.
        m_shownPreview.reset();
        return;
    }
    const bool fresh = m_shownPreview != preview->id;
    if (!fresh) {
        // The same preview: only the selected choice can have changed.
        for (auto *choice : m_importSheet->findChildren<QAbstractButton *>(QStringLiteral("importChoice"))) {
            const bool selected = choice->property("mode").toInt() == int(m_model->state().importMode);
            choice->setChecked(selected);
            choice->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        }
        return;
    }
    m_shownPreview = preview->id;
    delete m_importSheet->layout();
    qDeleteAll(m_importSheet->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    // A plain widget, unlike the button behind the name sheet: a click beside the card does not
    // cancel the import.
    auto *dim = new QWidget(m_importSheet);
    dim->setStyleSheet(QStringLiteral("background-color: rgba(0, 0, 0, 61);"));
    dim->setGeometry(m_importSheet->rect());

    auto *card = new SettingsCard(m_importSheet);
    card->setObjectName(QStringLiteral("importSheet"));
    card->setFixedWidth(460);
    card->contentLayout()->setContentsMargins(24, 24, 24, 24);
    card->contentLayout()->setSpacing(18);
    auto *header = new QWidget(card);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    headerRow->addWidget(new SymbolTile(QStringLiteral("square.and.arrow.down"), 44, 20, 12, header));
    auto *titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto *title = new QLabel(QStringLiteral("Import a library"), header);
    title->setFont(FontHelper::systemFont(18, QFont::DemiBold));
    titles->addWidget(title);
    auto *file = new TonedLabel(preview->filename, TonedLabel::Tone::secondary, header);
    file->setFont(AppDesign::TypeStyle::caption());
    titles->addWidget(file);
    headerRow->addLayout(titles, 1);
    card->addWidget(header);
    auto *counts = new TonedLabel(LibraryTransferFlow::countsLine(*preview), TonedLabel::Tone::secondary, card);
    counts->setObjectName(QStringLiteral("importCounts"));
    counts->setFont(AppDesign::TypeStyle::body());
    card->addWidget(counts);

    // One entry for each choice, in the order shown. The mode is what links a button to the model;
    // the texts are for display only.
    const struct {
        LibraryImportMode mode;
        const char *title;
        const char *detail;
    } choices[] = {
        {LibraryImportMode::merge, "Merge with current library",
         "Add missing notes and spaces. Existing notes keep their current content."},
        {LibraryImportMode::replace, "Replace current library",
         "Use this file as the entire library. A copy of your current library is saved first."},
    };
    for (const auto &choice : choices) {
        auto *button = new ImportChoiceButton(QString::fromUtf8(choice.title), QString::fromUtf8(choice.detail), card);
        button->setObjectName(QStringLiteral("importChoice"));
        button->setProperty("mode", int(choice.mode));
        const bool selected = choice.mode == m_model->state().importMode;
        // The initial mark is set directly from the model's mode. Later ones arrive through the
        // update branch above, after a click has changed the mode.
        button->setChecked(selected);
        button->setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        // The lambda needs its own copy, because the table is local and gone once this method
        // returns.
        const LibraryImportMode mode = choice.mode;
        connect(button, &QAbstractButton::clicked, m_model, [this, mode] { m_model->setImportMode(mode); });
        card->addWidget(button);
    }
    auto *buttons = new QWidget(card);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    auto *cancel = new PopupActionButton(QStringLiteral("Cancel"), PopupActionButton::Emphasis::secondary, 34, 10, buttons);
    cancel->setObjectName(QStringLiteral("importCancel"));
    cancel->setFixedWidth(104);
    // The sheet is an ordinary widget and not a dialog, so Escape has to be tied to the cancel
    // button explicitly.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancel, &QPushButton::clicked, m_model, [this] { LibraryTransferFlow::cancelImport(*m_model); });
    buttonRow->addWidget(cancel);
    buttonRow->addStretch(1);
    auto *import = new PopupActionButton(QStringLiteral("Import library"), PopupActionButton::Emphasis::primary, 34, 10, buttons);
    import->setObjectName(QStringLiteral("importConfirm"));
    import->setFixedWidth(128);
    import->setDefault(true);
    connect(import, &QPushButton::clicked, m_model, [this] { LibraryTransferFlow::confirmImport(*m_model); });
    buttonRow->addWidget(import);
    card->addWidget(buttons);
    // The card is made first and then moved into the backing, which uses the card's radius so that
    // the corners coincide. With the card fixed at 460, a view 767 wide places the backing at x =
    // 153.
    auto *backdrop = new SheetBackdrop(card, SettingsSurfaceFrame::radius, m_importSheet);
    backdrop->adjustSize();
    m_importSheet->setGeometry(rect());
    backdrop->move((width() - backdrop->width()) / 2, (height() - backdrop->height()) / 2);
    m_importSheet->show();
    m_importSheet->raise();
    import->setFocus();
}

// Has a pointer of its own, apart from m_alert, so this question can open even while one of the
// other alerts is showing. The pointer also keeps repeated state changes from opening it twice.
void SettingsView::presentReplaceConfirmation()
{
    if (!m_model->state().showReplaceConfirmation || m_replaceAlert)
        return;
    m_replaceAlert = openAlert(QStringLiteral("Replace your library?"),
                               QStringLiteral("Your current notes and Trash will be replaced. Quillnest will save a "
                                              "backup of your current library first."),
                               QStringLiteral("replaceConfirmation"), QStringLiteral("Replace Library"),
                               [this](bool confirmed) {
                                   // The flag goes down for either answer, and before the import
                                   // begins. Left up, it would bring the question back with a
                                   // later state change; a refusal does nothing more.
                                   m_model->setShowReplaceConfirmation(false);
                                   if (confirmed)
                                       LibraryTransferFlow::completeImport(*m_model);
                               });
}

// The model has to come before the view, whose constructor already reads its state and connects to
// it. Both are children of the window and go with it.
SettingsWindow::SettingsWindow(NoteStore *store, const std::optional<QString> &section, AccountPage accountPage,
                               SettingsPageFactory pages, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Quillnest Settings"));
    setObjectName(QStringLiteral("settingsWindow"));
    m_model = new SettingsWindowModel(store, section, accountPage, this);
    m_view = new SettingsView(m_model, std::move(pages), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setMinimumSize(SettingsView::smallestSize);
    resize(767, 592);
    m_drawAhead = new DrawAhead(this);
}

// The show event reaches a window before the system puts it on screen, which is the moment
// beforeMap() is given here.
void SettingsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_drawAhead->beforeMap(event);
}

}  // namespace Inkbay
