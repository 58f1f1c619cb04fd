/*
 * Draws the block menu and turns clicks on it into signals. A change of the model's query,
 * selection or page leads to one place that sets the widget's height, builds its accessible
 * buttons anew and asks for a repaint. Painting, hovering and clicking each take a fresh layout
 * from the model, so they share one geometry and no cached copy can go stale. The row under the
 * mouse is kept here and not in the model: hovering tints a row but does not move the highlight.
 */
#include "Inkbay/Editor/Views/SlashCommandMenu.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace Inkbay {

namespace {
QColor accentColour(const QPalette &palette) { return AppDesign::Colours::accent(palette); }
}  // namespace

// One accessible element per row: a button that draws nothing (the menu draws the row) and lets
// clicks through to the menu.
class SlashCommandMenu::RowElement : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves paintEvent pure virtual, so this empty body is what lets the class be
    // created.
    void paintEvent(QPaintEvent *) override {}
};

// The model is held by reference and read at each paint and mouse move, so it must live as long as
// the menu is in use. The closing call lays out the starting state, for which no signal has come.
SlashCommandMenu::SlashCommandMenu(SlashCommandMenuModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // Without tracking, Qt sends moves only while a button is down, and no row would light up
    // under the mouse.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(int(SlashMenuLayout::menuWidth));
    connect(&model, &SlashCommandMenuModel::queryChanged, this, &SlashCommandMenu::modelChanged);
    connect(&model, &SlashCommandMenuModel::selectedChanged, this, &SlashCommandMenu::modelChanged);
    connect(&model, &SlashCommandMenuModel::pageChanged, this, &SlashCommandMenu::modelChanged);
    modelChanged();
}

SlashMenuLayout SlashCommandMenu::currentLayout() const
{
    return SlashMenuLayout::make(m_model.page(), m_model.query(), m_model.choices(), m_model.selected());
}

void SlashCommandMenu::modelChanged()
{
    const SlashMenuLayout layout = currentLayout();
    setFixedHeight(int(std::lround(layout.height)));
    qDeleteAll(m_elements);
    m_elements.clear();
    // Layout frames are in content coordinates, the buttons in the widget's: a row at 200 with a
    // scroll of 60 gets its button at 140.
    const double scroll = layout.scrollOffset();
    auto element = [&](const QString &name, const QRectF &frame, std::function<void()> action) {
        auto *button = new RowElement(this);
        button->setAccessibleName(name);
        // Mouse clicks fall through to mouseReleaseEvent, so clicked comes from assistive tools or
        // code, and one click is not reported twice.
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(frame.translated(0, -scroll).toRect());
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        m_elements.append(button);
    };
    if (layout.headerIsBackButton)
        element(QStringLiteral("Back to block options"), layout.header, [this] { emit backRequested(); });
    for (const SlashMenuLayout::Row &row : layout.rows) {
        // Copied because the row belongs to a local layout that is gone when the button is
        // clicked.
        const NoteBlockCommand command = row.command;
        element(row.title, row.frame, [this, command] { emit chosen(command); });
    }
    update();
}

void SlashCommandMenu::paintEvent(QPaintEvent *)
{
    const SlashMenuLayout layout = currentLayout();
    // Drawn on a layer of its own, so that the edges past which more rows lie can fade out.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels: a menu of 300 by 200 at a ratio of 1.5 needs 450 by 300. With the
    // ratio set on the image, the painters on it still count in logical units.
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    paintContent(layer, layout);
    if (layout.continuesBelow() || layout.continuesAbove()) {
        QPainter mask(&layer);
        // Keeps what is drawn in proportion to the gradient's alpha: black leaves it whole,
        // transparent wipes it. Painted straight on the widget, this would also cut into the
        // parent's pixels beneath.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const double fade = SlashMenuLayout::fadeHeight;
        if (layout.continuesBelow()) {
            QLinearGradient out(0, height() - fade, 0, height());
            out.setColorAt(0, Qt::black);
            out.setColorAt(1, Qt::transparent);
            mask.fillRect(QRectF(0, height() - fade, width(), fade), out);
        }
        if (layout.continuesAbove()) {
            QLinearGradient in(0, 0, 0, fade / 2);
            in.setColorAt(0, Qt::transparent);
            in.setColorAt(1, Qt::black);
            mask.fillRect(QRectF(0, 0, width(), fade / 2), in);
        }
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), layer);
    // The indicator goes on after the layer, in widget coordinates, so it neither scrolls with the
    // rows nor fades at the edges.
    if (const auto indicator = layout.scrollIndicator()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const double radius = SlashMenuLayout::indicatorWidth / 2;
        painter.setBrush(GlassPainter::primary(palette(), 0.08));
        painter.drawRoundedRect(indicator->track, radius, radius);
        // A mark that shows against the surface.
        painter.setBrush(AppDesign::Colours::subduedMark(this, 0.35));
        painter.drawRoundedRect(indicator->thumb, radius, radius);
    }
}

void SlashCommandMenu::paintContent(QPaintDevice &device, const SlashMenuLayout &layout)
{
    QPainter p(&device);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPalette pal = palette();
    const QColor primary = pal.color(QPalette::WindowText);
    const QColor secondary = AppDesign::Colours::subduedText(this, 0.55);
    // From here on frames can be used as the layout gives them; rows scrolled out of view fall
    // outside the layer and are clipped.
    p.translate(0, -layout.scrollOffset());

    // Header.
    QFont caption = FontHelper::systemFont(11, QFont::Medium);
    p.setFont(caption);
    p.setPen(secondary);
    if (layout.headerIsBackButton) {
        const QPixmap chevron = SymbolCatalog::pixmap(QStringLiteral("chevron.left"), 10, secondary, devicePixelRatioF());
        const QRectF header = layout.header;
        p.drawPixmap(QPointF(header.left(), header.center().y() - 5), chevron);
        p.drawText(header.adjusted(17, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, layout.headerText);
    } else {
        p.drawText(layout.header, Qt::AlignVCenter | Qt::AlignLeft, layout.headerText);
    }

    if (layout.separator) {
        p.fillRect(*layout.separator, GlassPainter::primary(pal, 0.12));
    }

    if (layout.isEmpty) {
        const QRectF r = layout.emptyState;
        p.drawPixmap(QPointF(r.left() + 3, r.top()), SymbolCatalog::pixmap(QStringLiteral("magnifyingglass"), 16, secondary, devicePixelRatioF()));
        p.setPen(primary);
        p.setFont(FontHelper::systemFont(12, QFont::Medium));
        p.drawText(QRectF(r.left() + 32, r.top(), r.width() - 32, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No matching blocks"));
        p.setPen(secondary);
        p.setFont(FontHelper::systemFont(10));
        p.drawText(QRectF(r.left() + 32, r.top() + 19, r.width() - 32, 26), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("Try another keyword or press Esc."));
    }

    const QColor surface = AppDesign::Colours::backdrop(this);
    const GlassLook highlight = GlassPainter::look(GlassEnvironment::current(), false);
    for (qsizetype i = 0; i < layout.rows.size(); ++i) {
        const SlashMenuLayout::Row &row = layout.rows[i];
        // An unset hover equals no row, and an index past the last row matches none, as it is only
        // compared.
        const bool hovered = m_hovered == i;
        // The hint and the chevron read against the row as it is drawn: its highlight over the surface.
        // The chevron's lines are thinner than a pixel: medium weight, in a text's colour, it shows.
        QColor under = surface;
        if (row.selected || hovered) {
            // Selection wins over hover: a row that is both gets the accent at 0.11, without the
            // plain 0.055 on top.
            const QColor tint = row.selected ? accentColour(pal) : primary;
            const double strength = row.selected ? 0.11 : 0.055;
            const QPainterPath shape = GlassPainter::roundedRect(row.frame, 8);
            GlassPainter::paint(p, shape, highlight, pal);
            GlassPainter::paintTint(p, shape, tint, strength);
            // Takes the look, tint and strength just painted; if they differed, the text colours
            // below would be reckoned against a background that is not there.
            under = GlassPainter::surfaceOver(surface, highlight, pal, tint, strength);
        }
        if (!row.glyph.isEmpty()) {
            QFont f = FontHelper::systemFont(14, QFont::DemiBold);
            p.setFont(f);
            p.setPen(primary);
            p.drawText(row.glyphFrame, Qt::AlignCenter, row.glyph);
        } else {
            const QPixmap symbol = SymbolCatalog::pixmap(row.symbol, 16, primary, devicePixelRatioF());
            p.drawPixmap(QPointF(row.glyphFrame.center().x() - 8, row.glyphFrame.center().y() - 8), symbol);
        }
        const auto line = [&p](const QRectF &frame, const QFont &font, const QColor &colour, const QString &text) {
            p.setPen(colour);
            p.setFont(font);
            p.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetricsF(font).elidedText(text, Qt::ElideRight, frame.width()));
        };
        line(row.titleFrame, FontHelper::systemFont(row.titleSize, QFont::DemiBold), primary, row.title);
        line(row.hintFrame, FontHelper::systemFont(10), AppDesign::Colours::subduedText(primary, 0.55, under), row.hint);
        if (row.disclosureFrame)
            p.drawPixmap(row.disclosureFrame->topLeft(),
                         SymbolCatalog::pixmap(QStringLiteral("chevron.right"), 10, AppDesign::Colours::subduedText(primary, 0.3, under),
                                               devicePixelRatioF(), SymbolCatalog::Weight::medium));
    }
}

void SlashCommandMenu::mouseMoveEvent(QMouseEvent *event)
{
    const auto row = currentLayout().rowAt(event->position());
    if (row != m_hovered) {
        m_hovered = row;
        update();
    }
}

void SlashCommandMenu::leaveEvent(QEvent *)
{
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
}

void SlashCommandMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event->position());
}

// The back button is tried first and ends the search; a point on neither it nor a row does
// nothing.
void SlashCommandMenu::clickAt(const QPointF &point)
{
    const SlashMenuLayout layout = currentLayout();
    if (layout.backButtonContains(point)) {
        emit backRequested();
        return;
    }
    if (const auto row = layout.rowAt(point))
        emit chosen(layout.rows[*row].command);
}

}  // namespace Inkbay
