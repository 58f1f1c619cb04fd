/*
 * Supplies the small widgets that settings pages are put together from: a spinner, buttons, status
 * and notice lines, an empty state, and rows for a count, a slider and a choice. The spinner is
 * shared: it turns while it is on screen, so the action button and the progress line only have to
 * show or hide it. The slider row and the choice menu send the user's change out as a signal, and
 * take the model's value back through a setter.
 */
#include "Inkbay/Settings/Widgets/SettingsControls.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/Settings/Core/SettingsPresentation.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionButton>

namespace Inkbay {

namespace {
// The symbol is decoration, so its accessible name stays blank and the callers carry the meaning
// in text next to it. The tint is a function of a widget, which lets the colour come from a live
// palette instead of a fixed value.
QLabel *symbolLabel(const QString &symbol, int size, SymbolCatalog::Tint tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    SymbolCatalog::showOn(label, symbol, size, std::move(tint));
    label->setFixedSize(size, size);
    label->setAccessibleName(QString());
    return label;
}
}  // namespace

// One turn takes 900 ms, and a loop count of -1 repeats it until stop(). Nothing starts here:
// showEvent() does that, so a spinner that is built hidden asks for no repaints.
BusyIndicator::BusyIndicator(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_rotation.setStartValue(0.0);
    m_rotation.setEndValue(360.0);
    m_rotation.setDuration(900);
    m_rotation.setLoopCount(-1);
    connect(&m_rotation, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(QString());
}

bool BusyIndicator::isSpinning() const
{
    return m_rotation.state() == QAbstractAnimation::Running;
}

// The preference is read at every show, so a change to it counts from the next one. With Reduce
// Motion on, the animation stays stopped and paintEvent() still draws the ring and the arc, at
// rest.
void BusyIndicator::showEvent(QShowEvent *)
{
    if (!AccessibilityPreferences::shared().reduceMotion())
        m_rotation.start();
}

// Every animation step asks for a repaint, so the loop must end with the widget's time on screen;
// the next show starts it again from 0 degrees.
void BusyIndicator::hideEvent(QHideEvent *)
{
    m_rotation.stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is an eighth of the diameter but at least 1.5: a diameter of 14 gives 1.75, while
    // 10 would give 1.25 and is raised. Insetting the circle by a whole stroke keeps the outer
    // half of the line from being cut off at the widget's edge.
    const double pen = std::max(1.5, m_diameter / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(GlassPainter::primary(palette(), 0.15), pen));
    painter.drawEllipse(r);
    painter.setPen(QPen(GlassPainter::primary(palette(), 0.6), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // minus sign makes the arc turn clockwise. At 90 degrees the start is -1440, which is six
    // o'clock, and the arc spans 100 degrees from there.
    const int start = int(-m_rotation.currentValue().toDouble() * 16);
    painter.drawArc(r, start, 100 * 16);
}

SettingsActionButton::SettingsActionButton(const QString &title, Kind kind, bool destructive, QWidget *parent)
    : QPushButton(title, parent), m_kind(kind), m_destructive(destructive)
{
    setFont(AppDesign::TypeStyle::body());
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // No layout manages the spinner: resizeEvent() places it and setWorking() shows it. It is
    // hidden explicitly because a child would otherwise appear together with the button.
    m_spinner = new BusyIndicator(10, this);
    m_spinner->hide();
}

// Showing the spinner is enough to make it turn. The size hint grows by 16 while working, hence
// updateGeometry(). Ending the work enables the button, so a caller with another reason to keep it
// disabled must disable it again afterwards.
void SettingsActionButton::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    setEnabled(!working);
    m_spinner->setVisible(working);
    updateGeometry();
    update();
}

QSize SettingsActionButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 24 is a margin of 12 on both sides, the 16 is the spinner (10) with a gap of 6, and the
    // 18 is the icon (12) with a gap of 6. A title 50 wide needs 74, or 90 while working.
    // paintEvent() and resizeEvent() use the same measures, so change them together.
    const int textWidth = fm.horizontalAdvance(QPushButton::text()) + 24 + (m_working ? 16 : 0) + (icon().isNull() ? 0 : 18);
    return {std::max(textWidth, 60), std::max(fm.height() + 10, 26)};
}

void SettingsActionButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    m_spinner->move(12, (height() - m_spinner->height()) / 2);
}

void SettingsActionButton::paintEvent(QPaintEvent *)
{
    using Emphasis = PopupControlRules::Emphasis;
    QPainter painter(this);
    // The kind decides first: a secondary button stays secondary even when destructive, and only a
    // primary one gets the destructive emphasis. The look paints the background and hands back the
    // title colour that suits it.
    const Emphasis emphasis = m_kind == Kind::secondary ? Emphasis::secondary : m_destructive ? Emphasis::destructive : Emphasis::primary;
    const QRectF r(rect());
    QColor text = ActionButtonLook::paint(painter, r, emphasis, 8, isEnabled(), isDown(), palette());
    // A destructive action without a fill says so in its title.
    if (m_kind == Kind::secondary && m_destructive && isEnabled())
        text = AppDesign::Colours::destructiveOn(palette().color(QPalette::Window));
    painter.setPen(text);
    painter.setFont(font());
    QRectF textRect = r;
    if (m_working)
        textRect.setLeft(textRect.left() + 16);
    // Icon, gap and title are centred as one block. For a button 92 wide with a title of 50, the
    // block is 68 wide and starts at 46 - 34 = 12; the title then starts at 30 and ends at 80,
    // leaving 12 on the right.
    if (!icon().isNull()) {
        const int side = 12;
        const double textWidth = QFontMetricsF(font()).horizontalAdvance(QPushButton::text());
        const double left = textRect.center().x() - (textWidth + side + 6) / 2;
        icon().paint(&painter, QRect(int(left), int(textRect.center().y() - side / 2.0), side, side));
        textRect.setLeft(left + side + 6);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, QPushButton::text());
        return;
    }
    painter.drawText(textRect, Qt::AlignCenter, QPushButton::text());
}

SettingsIconButton::SettingsIconButton(const QString &symbol, const QString &label, bool destructive, QWidget *parent)
    : QToolButton(parent)
{
    // The flag is captured by value because the function can be called after the constructor has
    // returned. The button has no text, so the label has to reach the user as tooltip and
    // accessible name.
    SymbolCatalog::showOn(this, symbol, [destructive](const QWidget &w) {
        return destructive ? AppDesign::Colours::destructiveOn(w.palette().color(QPalette::Window))
                           : GlassPainter::primary(w.palette(), 0.75);
    });
    setIconSize(QSize(16, 16));
    setFixedSize(16 + 14, 18 + 8);
    setToolTip(label);
    setAccessibleName(label);
    setAutoRaise(false);
    setCursor(Qt::PointingHandCursor);
}

SettingsStatus::SettingsStatus(const QString &title, const QString &symbol, FeedbackTone tone, QWidget *parent)
    : QWidget(parent), m_tone(tone)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(symbol, 16, [](const QWidget &w) { return settingsSecondary(&w); }, this));
    auto *label = new QLabel(title, this);
    label->setFont(AppDesign::TypeStyle::status());
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    setAccessibleName(title);
}

InlineNotice::InlineNotice(const AppFeedback &feedback, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignTop);
    m_icon = new QLabel(this);
    m_icon->setFixedWidth(16);
    m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    layout->addWidget(m_icon, 0, Qt::AlignTop);
    m_message = new TonedLabel(QString(), TonedLabel::Tone::secondary, this);
    m_message->setFont(AppDesign::TypeStyle::body());
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_message, 1);
    // Comes last because setFeedback() writes into both labels; the constructor and later updates
    // share this one path.
    setFeedback(feedback);
}

void InlineNotice::setFeedback(const AppFeedback &feedback)
{
    m_feedback = feedback;
    const NoticeIcon icon = noticeIcon(feedback.tone);
    const QColor colour = icon.isRed ? QColor(220, 50, 47) : settingsSecondary(this);
    m_icon->setPixmap(SymbolCatalog::pixmap(icon.symbol, 14, colour, devicePixelRatioF()));
    // A pixmap cannot tell which symbol or colour it was made from, so both are kept as properties
    // that can be read back from the label.
    m_icon->setProperty("symbol", icon.symbol);
    m_icon->setProperty("iconColour", colour);
    m_message->setText(feedback.message);
    setAccessibleName(feedback.message);
}

SettingsProgress::SettingsProgress(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new BusyIndicator(14, this));
    auto *label = new TonedLabel(title, TonedLabel::Tone::secondary, this);
    label->setFont(AppDesign::TypeStyle::body());
    layout->addWidget(label, 1);
    setAccessibleName(title);
}

AppEmptyState::AppEmptyState(const QString &symbol, const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appEmptyState"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 52, 18, 52);
    layout->setSpacing(8);
    layout->addWidget(symbolLabel(symbol, 30, [](const QWidget &w) { return settingsSecondary(&w); }, this), 0, Qt::AlignHCenter);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setFont(AppDesign::TypeStyle::status());
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    layout->addWidget(titleLabel);
    auto *detailLabel = new TonedLabel(detail, TonedLabel::Tone::secondary, this);
    detailLabel->setFont(AppDesign::TypeStyle::body());
    detailLabel->setAlignment(Qt::AlignCenter);
    detailLabel->setWordWrap(true);
    detailLabel->setObjectName(QStringLiteral("emptyStateDetail"));
    layout->addWidget(detailLabel);
}

SettingsStatisticRow::SettingsStatisticRow(const QString &title, qint64 value, const std::optional<QString> &detail,
                                           QWidget *parent)
    : SettingsRow(title, detail, new QLabel(), parent), m_titleText(title)
{
    // valueLabel() casts control() to QLabel without a check, so the control handed to SettingsRow
    // above has to remain a QLabel.
    valueLabel()->setFont(AppDesign::TypeStyle::label());
    // setValue() returns early for an equal value. For a count of 0, m_value would already be 0
    // and the label would stay empty; starting from 1 lets the 0 through.
    m_value = value + 1;  // force the first update
    setValue(value);
}

void SettingsStatisticRow::setValue(qint64 value)
{
    if (m_value == value)
        return;
    m_value = value;
    // The new number replaces the old at once; a rolling transition would need per-digit animation
    // that the widget toolkit does not offer, and Reduce Motion asks for none anyway.
    valueLabel()->setText(SettingsFormat::groupedInteger(value));
    valueLabel()->setAccessibleName(SettingsFormat::statisticAccessibleText(m_titleText, value));
}

SettingsSliderRow::SettingsSliderRow(const QString &title, const QString &detail, double lower, double upper,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 15, 18, 15);
    layout->setSpacing(9);
    auto *header = new QHBoxLayout();
    header->setSpacing(12);
    header->addLayout(titleAndDetail(title, detail, this, 4), 1);
    header->addSpacing(8);
    m_value = new TonedLabel(QString(), TonedLabel::Tone::secondary, this);
    m_value->setFont(AppDesign::TypeStyle::caption());
    m_value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_value->setObjectName(QStringLiteral("sliderValueLabel"));
    header->addWidget(m_value, 0, Qt::AlignTop);
    layout->addLayout(header);
    m_slider = new GlassValueSlider(this);
    m_slider->setRange(lower, upper);
    m_slider->setTitle(title);
    m_slider->setFixedHeight(28);
    layout->addWidget(m_slider);
    // Only the slider's committed value leaves the row. The row formats nothing itself: the text
    // beside the title changes when the owner answers with setValue().
    connect(m_slider, &GlassValueSlider::valueCommitted, this, &SettingsSliderRow::valueChanged);
}

// The texts follow the model even during a drag, while the thumb is left alone until the drag is
// over. The blocker keeps a value pushed from the model from coming back out as valueChanged, as
// if the user had set it.
void SettingsSliderRow::setValue(double value, const QString &valueLabel)
{
    m_value->setText(valueLabel);
    m_slider->setValueLabel(valueLabel);
    if (m_slider->isDragging())
        return;  // never move a thumb under the user's pointer
    const QSignalBlocker block(m_slider);
    m_slider->setValue(value);
}

void SettingsSliderRow::setDisabledRow(bool disabled)
{
    setEnabled(!disabled);
    if (disabled) {
        // A widget owns its graphics effect and deletes the former one when another is set, so
        // repeated calls leave at most one, and null below removes it. The effect dims title,
        // value and slider together.
        auto *effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.45);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

SettingsChoiceMenu::SettingsChoiceMenu(const QStringList &titles, int selected, const std::optional<QString> &label,
                                       QWidget *parent)
    : GlassChoiceMenu(parent)
{
    // The choices are the indices 0 to n - 1, and the titles are looked up when needed from a copy
    // held by the function. An index outside the list yields an empty title through value().
    QList<QVariant> choices;
    for (int i = 0; i < titles.size(); ++i)
        choices << i;
    setChoices(choices, [titles](const QVariant &choice) { return titles.value(choice.toInt()); });
    setSelection(selected);
    if (label)
        setAccessibilityTitle(*label);
    // The selection is updated before chosen goes out, so a receiver that asks this menu already
    // finds the new one.
    connect(this, &GlassChoiceMenu::selectionChosen, this, [this](const QVariant &choice) {
        setSelection(choice);
        emit chosen(choice.toInt());
    });
}

void SettingsChoiceMenu::setSelected(int index)
{
    if (selection() != QVariant(index))
        setSelection(index);
}

}  // namespace Inkbay
