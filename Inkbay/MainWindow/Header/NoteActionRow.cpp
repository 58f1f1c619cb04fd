/*
 * Draws one row of an action popup from its content, and reports a click by sending that content
 * on after a haptic. The constructor creates the hover feedback, and paintEvent() turns its
 * current value into the surface under the icon and text. One foreground colour is worked out per
 * paint, and the subtitle and submenu arrow use a weaker form of it. The icon painter is shared
 * with the new-space dialog's icon button.
 */
#include "Inkbay/MainWindow/Header/NoteActionRow.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

namespace Inkbay::MainWindow {

namespace {
// Multiplies the alpha instead of setting it, so factors add up: with an opaque text colour, a
// disabled row's subtitle ends at 0.4 * 0.6 = 0.24.
QColor withOpacity(QColor c, double opacity)
{
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
}  // namespace

void paintSpaceIcon(QPainter &painter, const QRectF &frame, const SpaceIcon &icon, double size, const QColor &colour)
{
    if (icon.kind == SpaceIcon::Kind::emoji) {
        painter.save();
        // An emoji is text, so it is sized by its font: 22 gives a font of 19.8.
        painter.setFont(FontHelper::systemFont(size * 0.9));
        painter.setPen(colour);
        painter.drawText(frame, Qt::AlignCenter, icon.value);
        painter.restore();
        return;
    }
    const int px = int(std::lround(size));
    painter.drawPixmap(QPointF(frame.center().x() - px / 2.0, frame.center().y() - px / 2.0),
                       SymbolCatalog::pixmap(icon.value, px, colour, painter.device() ? painter.device()->devicePixelRatioF() : 1.0));
}

// The hover parameters go by position: scale, selected, destructive. The feedback is built from
// them, so the class has to declare them before it.
NoteActionRow::NoteActionRow(const ActionRowContent &content, AppFontStyle fontStyle, QWidget *parent)
    : QAbstractButton(parent), m_content(content), m_fontStyle(fontStyle),
      m_hoverParameters{1.008, false, content.destructive},
      m_feedback(hoverFeedback(this, HoverStyle::popupActionRow, m_hoverParameters))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(NoteActionRowMetrics::height(content.subtitle.has_value()));
    // Tab reaches the row, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    setEnabled(content.enabled);
    setText(content.title);
    setToolTip(content.tooltip());
    setAccessibleName(content.title);
    connect(this, &QAbstractButton::clicked, this, [this] {
        InteractionHaptics::generic();
        emit chosen(m_content);
    });
}

QSize NoteActionRow::sizeHint() const
{
    // The fixed parts come to 2 * 11 + 18 + 10 = 50, and the title's width is added and rounded
    // up. The subtitle is left out because it wraps to the width it gets.
    const QFontMetricsF metrics(AppFontStyles::font(m_fontStyle, 13, QFont::Medium));
    const int width = int(std::ceil(2 * NoteActionRowMetrics::horizontalMargin + NoteActionRowMetrics::iconSlot
                                    + NoteActionRowMetrics::spacing + metrics.horizontalAdvance(m_content.title)));
    return {width, NoteActionRowMetrics::height(m_content.subtitle.has_value())};
}

void NoteActionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    HoverPainter::paint(painter, QRectF(rect()), hoverLook(HoverStyle::popupActionRow, m_hoverParameters, m_feedback->value()), palette());

    const QColor foreground = withOpacity(
        m_content.destructive ? HoverPainter::colour(HoverColour::red, palette(), 1) : palette().color(QPalette::WindowText),
        isEnabled() ? 1.0 : 0.4);
    const QColor secondary = withOpacity(foreground, 0.6);
    const double margin = NoteActionRowMetrics::horizontalMargin;
    const QRectF icon(margin, 0, NoteActionRowMetrics::iconSlot, height());
    if (m_content.spaceIcon) {
        paintSpaceIcon(painter, icon, *m_content.spaceIcon, 16, foreground);
    } else {
        const int size = 14;
        painter.drawPixmap(QPointF(icon.center().x() - size / 2.0, icon.center().y() - size / 2.0),
                           SymbolCatalog::pixmap(m_content.symbol, size, foreground, devicePixelRatioF()));
    }

    // In a row 200 wide the text runs from 39 to 189; a submenu arrow takes 10 and its gap another
    // 10, so it then ends at 169.
    double right = width() - margin;
    if (m_content.showsSubmenu) {
        const int size = 10;
        painter.drawPixmap(QPointF(right - size, height() / 2.0 - size / 2.0),
                           SymbolCatalog::pixmap(QStringLiteral("chevron.right"), size, secondary, devicePixelRatioF()));
        right -= size + NoteActionRowMetrics::spacing;
    }
    const double left = icon.right() + NoteActionRowMetrics::spacing;
    // A row narrower than its fixed parts gets a width of 0, not a negative one.
    const double textWidth = std::max(0.0, right - left);
    const QFont titleFont = AppFontStyles::font(m_fontStyle, 13, QFont::Medium);
    const QFontMetricsF titleMetrics(titleFont);
    const QString title = titleMetrics.elidedText(m_content.title, Qt::ElideRight, textWidth);
    painter.setFont(titleFont);
    painter.setPen(foreground);
    if (!m_content.subtitle) {
        painter.drawText(QRectF(left, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        return;
    }
    const QFont subtitleFont = AppFontStyles::font(m_fontStyle, 10.5);
    const QFontMetricsF subtitleMetrics(subtitleFont);
    // The 1000 is just room to wrap in; the result has the height of the wrapped lines. Drawing
    // uses the same width and wrapping, so the lines break alike.
    const QRectF subtitleBounds = subtitleMetrics.boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, *m_content.subtitle);
    const double total = titleMetrics.height() + 2 + subtitleBounds.height();
    // Title, gap and subtitle are centred as one block: 40 together in a row of 60 start at 10.
    const double top = (height() - total) / 2;
    painter.drawText(QRectF(left, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.setFont(subtitleFont);
    painter.setPen(secondary);
    painter.drawText(QRectF(left, top + titleMetrics.height() + 2, textWidth, subtitleBounds.height()),
                     Qt::TextWordWrap | Qt::AlignLeft, *m_content.subtitle);
}

}  // namespace Inkbay::MainWindow
