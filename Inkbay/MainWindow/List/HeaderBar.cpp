/*
 * Builds the header and keeps it in step with the controller and the note store. Typing and chip
 * clicks edit the controller's state; its changed signal, like a changed setting, runs
 * HeaderBar::sync. That one method picks the variant, makes or drops the search row, shows the
 * matching header or the plain title, and updates the chips. The chips and the search row do not
 * decide what is selected or shown: they report input and are given their look.
 */
#include "Inkbay/MainWindow/List/HeaderBar.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/List/SearchInputField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace Inkbay::MainWindow {

namespace {
constexpr int rowHeight = 38;

// The close button of the search row: an "xmark" in a 28-point square with a hover tint.
class CloseSearchButton final : public QAbstractButton {
public:
    explicit CloseSearchButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("closeSearch"));
        setFixedSize(28, 28);
        setToolTip(SearchFieldText::closeHelp());
        setAccessibleName(SearchFieldText::closeAccessibleName());
        // Makes Qt repaint the button when the pointer enters or leaves, which the underMouse()
        // test in paintEvent depends on.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown())
            GlassPainter::paintTint(painter, GlassPainter::circle(QRectF(rect())), palette().color(QPalette::WindowText),
                                    isDown() ? 0.14 : 0.08);
        const QPixmap glyph = SymbolCatalog::pixmap(QStringLiteral("xmark"), 11, GlassPainter::primary(palette(), 0.6),
                                                    devicePixelRatioF());
        // Centres the glyph as an 11-point square: (28 - 11) / 2 = 8.5 from the left and the top.
        painter.drawPixmap(QPointF((width() - 11) / 2.0, (height() - 11) / 2.0), glyph);
    }
};
}  // namespace

// --- FilterChip ---------------------------------------------------------------------------------

FilterChip::FilterChip(const FilterChipLook &look, AppFontStyle fontStyle, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_fontStyle(fontStyle)
{
    // Set once and not renewed by setLook, so a chip has to keep its filter for life; the click
    // handler made in makeChips holds on to the filter too.
    setObjectName(QStringLiteral("filterChip-") + Enums::rawValue(look.filter));
    setCursor(Qt::PointingHandCursor);
    setLook(look, fontStyle);
}

void FilterChip::setLook(const FilterChipLook &look, AppFontStyle fontStyle)
{
    m_look = look;
    m_fontStyle = fontStyle;
    setText(look.title);
    setAccessibleName(look.accessibleName);
    // Comes before setChecked, which does nothing on a button that is not checkable.
    setCheckable(true);
    setChecked(look.selected);  // the selected trait
    // Needs the new look and font style in place, because sizeHint measures the title with
    // chipFont, and the weight changes with the selection.
    setFixedSize(sizeHint());
    update();
}

QFont FilterChip::chipFont() const
{
    return AppFontStyles::font(m_fontStyle, m_look.fontSize, m_look.mediumWeight ? QFont::Medium : QFont::Normal);
}

QSize FilterChip::sizeHint() const
{
    const double width = QFontMetricsF(chipFont()).horizontalAdvance(m_look.title) + 2 * m_look.horizontalPadding;
    // Rounds up so that the title is not cut short: a title 21.3 wide with a padding of 9 gives
    // 39.3, so the chip is 40 wide.
    return {int(std::ceil(width)), int(m_look.height)};
}

void FilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    const QPainterPath capsule = GlassPainter::capsule(bounds);
    // Worked out at each paint, so a new palette or backdrop is picked up by the next repaint.
    const FilterChipColours colours =
        filterChipColours(m_look, palette().color(QPalette::WindowText), AppDesign::Colours::backdrop(this));
    painter.fillPath(capsule, colours.fill);
    // A pen of width 1 is centred on its path; the half-point inset puts the left edge at 0.5, so
    // the line covers 0 to 1 and stays inside the widget.
    painter.strokePath(GlassPainter::capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)), QPen(colours.border, 1));
    painter.setFont(chipFont());
    painter.setPen(colours.title);
    painter.drawText(bounds, Qt::AlignCenter, m_look.title);
}

// --- SearchRow ----------------------------------------------------------------------------------

SearchRow::SearchRow(ContentController &controller, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchRow"));
    setFixedHeight(rowHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 5, 0);
    layout->setSpacing(10);
    auto *glyph = new QLabel(this);
    glyph->setFixedSize(16, 16);
    glyph->setPixmap(SymbolCatalog::pixmap(QStringLiteral("magnifyingglass"), 16, GlassPainter::primary(palette(), 0.6),
                                           devicePixelRatioF()));
    layout->addWidget(glyph);
    m_input = new SearchInputField(controller.scheduler(), this);
    m_input->setFont(AppFontStyles::nsFont(controller.store().appFontStyle(), SearchFieldText::fontSize));
    m_input->setFocusDelay(0);
    // This callback is not a signal connection that ends with the controller, so the QPointer is
    // what tells it that the controller is gone.
    QPointer<ContentController> owner(&controller);
    m_input->setOnClose([owner] {
        if (owner)
            owner->closeSearch();
    });
    m_input->showQuery(controller.state().query);
    // textEdited is sent for the user's typing and not for setText, so text set by the program
    // does not come back as an edit.
    connect(m_input, &QLineEdit::textEdited, this, [&controller](const QString &text) {
        controller.edit([&](ContentState &s) { s.query = text; });
    });
    layout->addWidget(m_input, 1);
    m_close = new CloseSearchButton(this);
    connect(m_close, &QAbstractButton::clicked, &controller, &ContentController::closeSearch);
    layout->addWidget(m_close);
}

void SearchRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = GlassPainter::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
}

// --- HeaderBar ----------------------------------------------------------------------------------

HeaderBar::HeaderBar(ContentController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("headerBar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    auto *rowWidget = new QWidget(this);
    rowWidget->setFixedHeight(rowHeight);
    // rowWidget is not kept in a member; later code reaches it as m_row->parentWidget().
    m_row = new QHBoxLayout(rowWidget);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(8);
    m_fallbackTitle = new QLabel(rowWidget);
    m_fallbackTitle->setObjectName(QStringLiteral("headerTitle"));
    m_fallbackTitle->setFont(AppFontStyles::nsFont(controller.store().appFontStyle(), 15.600000000000001, QFont::Medium));
    m_row->addWidget(m_fallbackTitle, 1);
    column->addWidget(rowWidget);

    m_chipRow = new QWidget(this);
    m_chipRow->setObjectName(QStringLiteral("filterChips"));
    auto *chips = new QHBoxLayout(m_chipRow);
    chips->setContentsMargins(2, 0, 0, 0);
    chips->setSpacing(6);
    m_chipRow->hide();
    column->addWidget(m_chipRow);

    connect(&controller, &ContentController::changed, this, &HeaderBar::sync);
    connect(&controller.store(), &NoteStore::settingChanged, this, &HeaderBar::sync);
    // Has to come last: sync uses the title and the chip row without checking that they exist.
    sync();
}

// Run by sync while m_chips is empty, so once. The chips are kept in the order of filterChips,
// which sync relies on when it matches them by index.
void HeaderBar::makeChips()
{
    auto *chips = static_cast<QHBoxLayout *>(m_chipRow->layout());
    for (const FilterChipLook &look : filterChips(m_controller.state().searchFilter)) {
        auto *chip = new FilterChip(look, m_controller.store().appFontStyle(), m_chipRow);
        // Copied for the handler, as look refers to a list that is gone after the loop.
        const SearchFilter filter = look.filter;
        connect(chip, &QAbstractButton::clicked, this, [this, filter] {
            if (m_controller.state().searchFilter == filter)
                return;
            m_controller.edit([filter](ContentState &s) { s.searchFilter = filter; }, m_controller.standardAnimation());
        });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    // Takes up the spare width, so the chips stay packed at the start of the row.
    chips->addStretch(1);
}

void HeaderBar::setSpaceHeader(QWidget *header) { replaceHeader(m_spaceHeader, header); }

void HeaderBar::setOverviewHeader(QWidget *header) { replaceHeader(m_overviewHeader, header); }

// The bar owns the header it is given, and null brings back the plain title. Pass a widget other
// than the one already held, since that one is scheduled for deletion. If a header is destroyed
// elsewhere, the QPointer turns null and the next sync falls back to the title.
void HeaderBar::replaceHeader(QPointer<QWidget> &slot, QWidget *header)
{
    if (slot)
        slot->deleteLater();
    slot = header;
    if (header) {
        header->setParent(m_row->parentWidget());
        m_row->addWidget(header, 1);
    }
    // setParent leaves a widget hidden, so this is also what shows the new header when its variant
    // is current.
    sync();
}

void HeaderBar::sync()
{
    const ContentState &s = m_controller.state();
    NoteStore &store = m_controller.store();
    m_variant = headerVariant(s.searching, store.isShowingSpaceOverview());
    const bool searching = m_variant == HeaderVariant::search;
    // The input is made anew each time the search opens, and takes the focus then.
    if (searching && !m_searchRow) {
        m_searchRow = new SearchRow(m_controller, m_row->parentWidget());
        m_row->addWidget(m_searchRow, 1);
        // A child added to a parent that is already on screen stays hidden until it is shown
        // explicitly.
        m_searchRow->show();
    } else if (!searching && m_searchRow) {
        // Hidden at once but deleted later, because the row's own close button may be what led
        // here. Clearing the pointer lets a search that opens before the deletion build a new row.
        m_searchRow->hide();
        m_searchRow->deleteLater();
        m_searchRow = nullptr;
    }
    // Brings the input in line with query changes that did not come from typing.
    if (m_searchRow)
        m_searchRow->input()->showQuery(s.query);
    if (m_spaceHeader)
        m_spaceHeader->setVisible(m_variant == HeaderVariant::space);
    if (m_overviewHeader)
        m_overviewHeader->setVisible(m_variant == HeaderVariant::spaceOverview);
    const bool fallback = (m_variant == HeaderVariant::space && !m_spaceHeader)
                          || (m_variant == HeaderVariant::spaceOverview && !m_overviewHeader);
    m_fallbackTitle->setVisible(fallback);
    if (fallback) {
        const bool overview = m_variant == HeaderVariant::spaceOverview;
        // With no spaces in the library there is no name to show, so currentSpace is not asked.
        m_fallbackTitle->setText(overview || store.library().spaces.isEmpty() ? QStringLiteral("Spaces") : store.currentSpace().name);
    }
    // The chips are made when the search first opens: measuring their titles loads a font that the
    // panel does not otherwise show at start.
    if (searching && m_chips.isEmpty())
        makeChips();
    m_chipRow->setVisible(searching);
    if (m_chips.isEmpty())
        return;
    // The number and order of the looks do not depend on the selection, so index i is the same
    // filter in both lists. Going from all to links changes two looks, and the other two chips are
    // left alone.
    const QList<FilterChipLook> looks = filterChips(s.searchFilter);
    for (qsizetype i = 0; i < m_chips.size(); ++i)
        if (m_chips[i]->look() != looks[i])
            m_chips[i]->setLook(looks[i], store.appFontStyle());
}

}  // namespace Inkbay::MainWindow
