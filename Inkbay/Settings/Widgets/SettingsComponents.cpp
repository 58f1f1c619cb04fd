/*
 * Builds the parts that settings pages are put together from: toned text, glass surfaces, titled
 * sections and rows with a label and a control. A section stacks its rows on one surface, and each
 * row gives its label and control to SettingsRowLayout. That layout wraps both as measurable
 * children and leaves the arithmetic to SettingsRowMetrics, so that height queries and final
 * placement rest on the same measurements. Text colours are worked out from the surrounding
 * palette and backdrop, and TonedLabel works them out again when its palette or parent changes or
 * it is shown.
 */
#include "Inkbay/Settings/Widgets/SettingsComponents.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Settings/Core/SettingsPresentation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QPainter>
#include <QStyle>

namespace Inkbay {

namespace M = SettingsRowMetrics;

QColor settingsForeground(const QWidget *widget, double opacity)
{
    return GlassPainter::primary(widget->palette(), opacity);
}

namespace {
// Dark surroundings get the higher opacity for both tones: secondary text has 0.62 there against
// 0.55 on light.
double toneOpacity(TonedLabel::Tone tone, bool dark)
{
    return tone == TonedLabel::Tone::secondary ? (dark ? 0.62 : 0.55) : (dark ? 0.42 : 0.35);
}
}  // namespace

// The colour fits the widget's palette at the time of the call; a caller that stores it has to ask
// again after a palette change.
QColor settingsSecondary(const QWidget *widget)
{
    return AppDesign::Colours::subduedText(widget, toneOpacity(TonedLabel::Tone::secondary, GlassPainter::isDark(widget->palette())));
}

QColor settingsTertiary(const QWidget *widget)
{
    return AppDesign::Colours::subduedText(widget, toneOpacity(TonedLabel::Tone::tertiary, GlassPainter::isDark(widget->palette())));
}

SettingsSurfaceFrame::SettingsSurfaceFrame(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
}

void SettingsSurfaceFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the antialiased edge inside the widget, where it is not cut off.
    const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius);
    // Read at each paint, so a changed glass setting shows with the next repaint.
    const GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    GlassPainter::paint(painter, shape, look, palette());
    GlassPainter::paintTint(painter, shape, GlassPainter::primary(palette(), 1), 0.025);
}

TonedLabel::TonedLabel(const QString &text, Tone tone, QWidget *parent) : QLabel(text, parent), m_tone(tone)
{
    applyTone();
}

void TonedLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyTone();
}

// The constructor may run before the label has its final place, so the ink is worked out again
// against the backdrop it is shown on.
void TonedLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    applyTone();
}

void TonedLabel::applyTone()
{
    // setPalette() below sends a PaletteChange, which leads through changeEvent() back to here;
    // without this guard the two would call each other endlessly.
    if (m_applying)
        return;
    m_applying = true;
    // Starts from the parent's palette, not the label's own: that one already holds the toned ink,
    // and reading it would fade the text further with each call.
    const QPalette around = parentWidget() ? parentWidget()->palette() : QPalette();
    const double opacity = toneOpacity(m_tone, GlassPainter::isDark(around));
    // Read over what the label lies on (the sidebar, a card), which need not be the window colour.
    const QColor ink = AppDesign::Colours::subduedText(around.color(QPalette::WindowText), opacity,
                                                       AppDesign::Colours::backdrop(parentWidget() ? parentWidget() : this));
    QPalette p = palette();
    // Inside a button the label draws with the button's text role: tone both.
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        p.setColor(role, ink);
    setPalette(p);
    m_applying = false;
}

// Takes a widget out of its parent at once but deletes it on a later turn of the event loop, so a
// widget can be retired from within its own signal handler. Null is accepted because clearLayout()
// passes it for items without a widget, such as spacers.
void retireWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        retireWidget(item->widget());
        // takeAt() has passed ownership of the item to this loop; deleting it leaves the widget to
        // retireWidget().
        delete item;
    }
}

// The returned layout has no parent yet, so the caller has to add it to one; the labels already
// belong to `parent`.
QVBoxLayout *titleAndDetail(const QString &title, const QString &detail, QWidget *parent, int spacing)
{
    auto *texts = new QVBoxLayout();
    texts->setSpacing(spacing);
    auto *titleLabel = new QLabel(title, parent);
    titleLabel->setFont(AppDesign::TypeStyle::label());
    texts->addWidget(titleLabel);
    auto *detailLabel = new TonedLabel(detail, TonedLabel::Tone::secondary, parent);
    detailLabel->setFont(AppDesign::TypeStyle::caption());
    detailLabel->setWordWrap(true);
    texts->addWidget(detailLabel);
    return texts;
}

SettingsSectionHeading::SettingsSectionHeading(const QString &title, QWidget *parent)
    : TonedLabel(title, Tone::secondary, parent)
{
    setFont(AppDesign::TypeStyle::section());
    setContentsMargins(2, 0, 0, 0);
}

SettingsDivider::SettingsDivider(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The line is inset by the rows' horizontal padding so that it starts level with their text. A
    // width below twice that padding gives an empty line instead of a negative one.
    painter.fillRect(QRectF(M::horizontalPadding, 0, std::max(0, width() - 2 * int(M::horizontalPadding)), 1),
                     settingsForeground(this, 0.08));
}

SettingsSection::SettingsSection(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    layout->addWidget(new SettingsSectionHeading(title, this));
    m_surface = new SettingsSurfaceFrame(this);
    m_rowsLayout = new QVBoxLayout(m_surface);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    layout->addWidget(m_surface);
}

void SettingsSection::addRow(QWidget *row)
{
    // A divider goes before each row except the first, so three rows get two dividers and none
    // trails at the bottom.
    if (m_rows > 0)
        m_rowsLayout->addWidget(new SettingsDivider(m_surface));
    m_rowsLayout->addWidget(row);
    ++m_rows;
}

SettingsCard::SettingsCard(QWidget *parent) : SettingsSurfaceFrame(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(18, 18, 18, 18);
    m_layout->setSpacing(12);
}

void SettingsCard::addWidget(QWidget *widget)
{
    // Text takes the card's width so that it wraps there; buttons keep their own width at the leading edge.
    const bool button = qobject_cast<QAbstractButton *>(widget) != nullptr;
    m_layout->addWidget(widget, 0, button ? Qt::AlignLeft : Qt::Alignment());
}

SettingsFormSection::SettingsFormSection(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    layout->addWidget(new SettingsSectionHeading(title, this));
    m_card = new SettingsCard(this);
    layout->addWidget(m_card);
}

// --- Row layout ---------------------------------------------------------------------------------

namespace {
// Wraps a layout item for the row arithmetic. The function keeps the bare item pointer, so the
// result must not outlive the item. It reports the hinted width, cut to the whole pixels
// available: a hint of 120 stays 120 at width 200 and becomes 80 at 80.4.
M::Child childOf(QLayoutItem *item)
{
    const QSize hint = item->sizeHint();
    return {QSizeF(hint), [item](double width) {
                const int w = int(std::floor(width));
                const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
                return QSizeF(std::min<double>(width, item->sizeHint().width() > w ? w : item->sizeHint().width()), h);
            }};
}

// A label measures to the width it is given when its text wraps.
M::Child labelChild(QLayoutItem *item)
{
    M::Child child = childOf(item);
    child.sizeForWidth = [item](double width) {
        // Space left for the label can come out negative in a narrow row; it counts as 0 here.
        const int w = std::max(0, int(std::floor(width)));
        const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
        return QSizeF(std::min<double>(w, item->sizeHint().width()), h);
    };
    return child;
}

// Expects the label first and the control second. Any other number of items gives default metrics,
// and without a width the two are measured unconstrained.
M::Metrics metricsFor(const QList<QLayoutItem *> &items, std::optional<double> width)
{
    if (items.size() != 2)
        return {};
    return M::metrics(width, {labelChild(items[0]), childOf(items[1])});
}
}  // namespace

SettingsRowLayout::SettingsRowLayout(QWidget *parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// A layout owns its items, so they are deleted here; the widgets they refer to belong to their
// parent widget.
SettingsRowLayout::~SettingsRowLayout()
{
    while (!m_items.isEmpty())
        delete m_items.takeFirst();
}

void SettingsRowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

// The caller owns the returned item. Null past the end is what stops loops such as the one in
// clearLayout().
QLayoutItem *SettingsRowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

QSize SettingsRowLayout::sizeHint() const
{
    return M::size(metricsFor(m_items, std::nullopt)).toSize();
}

QSize SettingsRowLayout::minimumSize() const
{
    // A minimum width of 0 lets the window narrow freely. The height is measured at the control's
    // hinted width, so it allows for a label wrapped that tightly.
    if (m_items.size() != 2)
        return {0, 0};
    return {0, heightForWidth(int(m_items[1]->sizeHint().width()))};
}

int SettingsRowLayout::heightForWidth(int width) const
{
    // Rounded up so that a fraction of a pixel does not clip the last line: 43.2 becomes 44.
    return int(std::ceil(M::size(metricsFor(m_items, width)).height()));
}

bool SettingsRowLayout::isStackedAt(int width) const
{
    return metricsFor(m_items, width).isStacked;
}

void SettingsRowLayout::setGeometry(const QRect &rect)
{
    // The base class stores the rectangle, which geometry() returns afterwards.
    QLayout::setGeometry(rect);
    if (m_items.size() != 2)
        return;
    const M::Metrics m = metricsFor(m_items, rect.width());
    const M::Frames frames = M::place(QRectF(rect), m);
    // The label's frame grows outward to whole pixels so that wrapped text keeps its full height:
    // a span from 4.5 to 37.7 becomes 4 to 38. The control is rounded to the nearest pixels.
    m_items[0]->setGeometry(frames.label.toAlignedRect());
    m_items[1]->setGeometry(frames.control.toRect());
}

SettingsRow::SettingsRow(const QString &title, const std::optional<QString> &detail, QWidget *control, QWidget *parent)
    : QWidget(parent), m_control(control)
{
    auto *outer = new QVBoxLayout(this);
    const int vertical = int(M::verticalPadding(detail));
    outer->setContentsMargins(int(M::horizontalPadding), vertical, int(M::horizontalPadding), vertical);
    setMinimumHeight(int(M::minimumRowHeight));

    // Title and detail share one widget because the row layout measures exactly two items, this
    // label and the control.
    auto *label = new QWidget(this);
    auto *labelLayout = new QVBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(4);
    m_title = new QLabel(title, label);
    m_title->setFont(AppDesign::TypeStyle::label());
    m_title->setWordWrap(true);
    m_title->setObjectName(QStringLiteral("settingsRowTitle"));
    labelLayout->addWidget(m_title);
    if (detail) {
        m_detail = new TonedLabel(*detail, TonedLabel::Tone::secondary, label);
        m_detail->setFont(AppDesign::TypeStyle::caption());
        m_detail->setWordWrap(true);
        m_detail->setObjectName(QStringLiteral("settingsRowDetail"));
        labelLayout->addWidget(m_detail);
    }

    // Made without a parent; addLayout() below attaches it, and only then does the control become
    // a child of this row.
    m_rowLayout = new SettingsRowLayout();
    m_rowLayout->addWidget(label);
    if (control)
        m_rowLayout->addWidget(control);
    outer->addLayout(m_rowLayout);
    outer->addStretch(0);
    setAccessibleName(title);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Changes the text only of a row built with a detail; on one built without, the call has no
// effect, since the label and the padding were settled in the constructor.
void SettingsRow::setDetail(const QString &detail)
{
    if (m_detail)
        m_detail->setText(detail);
}

}  // namespace Inkbay
