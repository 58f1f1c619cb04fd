/*
 * Builds and paints the small controls used in popups. The setters store a value and then ask for
 * whatever depends on it: a repaint, a new layout or new accessible texts. The paint methods read
 * that state afresh, drawing glass and tints through GlassPainter and taking many of their numbers
 * from PopupControlRules. The disclosure row and the stepper only report clicks and wait for their
 * owner to push the new state, whereas the choice menu takes over a picked choice itself before
 * announcing it. Size hints add up the same distances that the paint methods use, so the two have
 * to change together.
 */
#include "Inkbay/Design/PopupControls.h"

#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/InteractionHaptics.h"
#include "Inkbay/Design/SymbolCatalog.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace Inkbay {

namespace {
// Scales the alpha the palette colour already has instead of replacing it, so a translucent colour
// stays in proportion: alpha 0.5 with opacity 0.72 gives 0.36.
QColor secondary(const QPalette &palette, double opacity = 1.0)
{
    QColor c = palette.color(QPalette::PlaceholderText);
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}

void drawSymbol(QPainter &painter, const QString &symbol, const QRectF &frame, int size, const QColor &colour,
                qreal ratio)
{
    const QPixmap pixmap = SymbolCatalog::pixmap(symbol, size, colour, ratio);
    // Dividing by 2.0 keeps the half point of odd sizes: an 11-point symbol in a 25-point button
    // starts at 12.5 − 5.5 = 7.
    const QPointF topLeft(frame.center().x() - size / 2.0, frame.center().y() - size / 2.0);
    painter.drawPixmap(topLeft, pixmap);
}
}  // namespace

// ---- PopupDisclosureRow

PopupDisclosureRow::PopupDisclosureRow(QWidget *parent)
    : QAbstractButton(parent), m_angle(0, [this](double) { update(); }),
      m_feedback(new ControlFeedback(
          this, 0,
          [this](const ControlFeedback::State &s) { return PopupControlRules::disclosureHoverOpacity(s.hovered, m_dimmed); },
          AppDesign::Motion::hover()))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(39);
    // Reached with Tab only, so a click on the row leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
    // Connected first, so the pulse plays before the owner hears of the click.
    connect(this, &QAbstractButton::clicked, this, [] { InteractionHaptics::generic(); });
    updateAccessibility();
}

void PopupDisclosureRow::setTitle(const QString &title)
{
    m_title = title;
    updateAccessibility();
    updateGeometry();
    update();
}

void PopupDisclosureRow::setSymbol(const QString &symbol)
{
    // The symbol's 18-point column is reserved even when the name is empty, so the size hint stays
    // the same and a repaint is enough.
    m_symbol = symbol;
    update();
}

void PopupDisclosureRow::setFontStyle(AppFontStyle style)
{
    m_fontStyle = style;
    updateGeometry();
    update();
}

void PopupDisclosureRow::setExpanded(bool expanded)
{
    // A repeated call with the same state ends here and does not start the chevron's animation
    // again.
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    // The tween's callback repaints the row as the angle moves, which is why no update() follows
    // here.
    m_angle.animateTo(PopupControlRules::chevronAngle(expanded), AppDesign::Motion::feedback());
    updateAccessibility();
}

void PopupDisclosureRow::setDimmed(bool dimmed)
{
    m_dimmed = dimmed;
    // The hover rule handed to m_feedback reads m_dimmed, which is not part of the feedback's own
    // state. It therefore has to be told to work out its value again, and only after m_dimmed is
    // set. The update() below covers the fading of the row as a whole.
    m_feedback->refresh(false);
    update();
}

void PopupDisclosureRow::updateAccessibility()
{
    setAccessibleName(m_title);
    // The hint is made from the title and the state, so setTitle and setExpanded both have to come
    // through here: "Expand Paper" becomes "Collapse Paper".
    setAccessibleDescription(PopupControlRules::disclosureHint(m_title, m_expanded));
}

QSize PopupDisclosureRow::sizeHint() const
{
    const QFontMetrics metrics(AppFontStyles::font(m_fontStyle, 13.5));
    // Margin 10, symbol 18, gap 9, title, gap 9, 12 for the chevron and margin 10: 68 plus the
    // title. The chevron is drawn 10 wide, so at this width the title has 2 points to spare.
    return {10 + 18 + 9 + metrics.horizontalAdvance(m_title) + 9 + 12 + 10, 39};
}

void PopupDisclosureRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so tint, symbol, title and chevron fade together.
    painter.setOpacity(PopupControlRules::disclosureOpacity(m_dimmed));
    const QRectF bounds = rect();
    GlassPainter::paintTint(painter, GlassPainter::roundedRect(bounds, 9), palette().color(QPalette::WindowText),
                            m_feedback->value());
    const qreal ratio = devicePixelRatioF();
    QRectF symbolFrame(10, 0, 18, bounds.height());
    if (!m_symbol.isEmpty())
        drawSymbol(painter, m_symbol, symbolFrame, 13, secondary(palette()), ratio);
    const double chevronSize = 10;
    const QRectF chevronFrame(bounds.width() - 10 - chevronSize, 0, chevronSize, bounds.height());
    const double textLeft = symbolFrame.right() + 9;
    painter.setFont(AppFontStyles::font(m_fontStyle, 13.5));
    painter.setPen(palette().color(QPalette::WindowText));
    // The title gets what lies between symbol and chevron: in a row 200 wide it runs from 37 to
    // 171, which is 134 points, and a longer title is elided.
    const QRectF textRect(textLeft, 0, chevronFrame.left() - 9 - textLeft, bounds.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, int(textRect.width())));
    painter.save();
    // With the origin moved to the chevron's centre, the rotation turns the symbol in place; 90
    // degrees clockwise makes the right-pointing chevron point down.
    painter.translate(chevronFrame.center());
    painter.rotate(m_angle.value());
    drawSymbol(painter, QStringLiteral("chevron.right"), QRectF(-chevronSize / 2, -chevronSize / 2, chevronSize, chevronSize),
               int(chevronSize), secondary(palette(), 0.72), ratio);
    painter.restore();
}

// ---- PopupActionButton

PopupActionButton::PopupActionButton(const QString &text, Emphasis emphasis, double height, double cornerRadius,
                                     QWidget *parent)
    : QPushButton(text, parent), m_emphasis(emphasis), m_height(height), m_cornerRadius(cornerRadius)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Rounded as in sizeHint, so the hint and the fixed height agree for fractional heights too:
    // 28.5 gives 29 in both.
    setFixedHeight(int(std::lround(height)));
    // Set on the widget and not just on the painter, because sizeHint measures the title with this
    // font and needs the weight that is drawn.
    setFont(FontHelper::systemFont(13, emphasis != Emphasis::secondary ? QFont::DemiBold : QFont::Medium));
}

QSize PopupActionButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 24, int(std::lround(m_height))};
}

QColor ActionButtonLook::paint(QPainter &painter, const QRectF &rect, PopupControlRules::Emphasis emphasis, double cornerRadius,
                               bool enabled, bool pressed, const QPalette &palette)
{
    using Emphasis = PopupControlRules::Emphasis;
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity stays on the painter after the return, so a title the caller then draws with the
    // same painter fades along with the surface.
    painter.setOpacity(PopupControlRules::actionOpacity(pressed));
    const QPainterPath shape = GlassPainter::roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    // Primary and destructive differ only while enabled. Disabled, both get the same faint fill
    // and a dimmed title, so a deleting button loses its red.
    if (emphasis != Emphasis::secondary) {
        if (enabled)
            painter.fillPath(shape, emphasis == Emphasis::destructive ? AppDesign::Colours::destructiveFill()
                                                                       : AppDesign::Colours::accentFill());
        else
            painter.fillPath(shape, GlassPainter::primary(palette, 0.08));
        return enabled ? QColor(Qt::white) : secondary(palette, 0.65);
    }
    GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette);
    return enabled ? palette.color(QPalette::WindowText) : secondary(palette, 0.65);
}

void PopupActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor text = ActionButtonLook::paint(painter, QRectF(rect()), m_emphasis, m_cornerRadius, isEnabled(), isDown(), palette());
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, this->text());
}

// ---- ToggleSwitch

ToggleSwitch::ToggleSwitch(const QString &accessibleName, QWidget *parent) : QAbstractButton(parent)
{
    // Being checkable makes QAbstractButton flip the state on a click; the painting only reads
    // isChecked().
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::setCheckedQuietly(bool checked)
{
    if (isChecked() == checked)
        return;
    // Holds back toggled() while the state changes, so a value that came from the model is not
    // reported back as if the user had switched it. The block ends with this method.
    const QSignalBlocker block(this);
    setChecked(checked);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    // Off, the track is a mark of its own: it shows against the surface, and the knob shows on it.
    const QColor fill = isChecked() ? AppDesign::Colours::accentOn(AppDesign::Colours::backdrop(this))
                                    : AppDesign::Colours::subduedMark(this, 0.16);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // In the 38 × 22 switch the track is 36 × 20 and the knob 16 across, 2 inside the track. Its
    // left edge lies at 1 + 2 = 3 when off and at 37 − 2 − 16 = 19 when on.
    const double knob = track.height() - 4;
    // Derived from the fill, because the knob has to show on two different tracks, the accent and
    // the subdued mark.
    painter.setBrush(AppDesign::Colours::markOnFill(fill));
    painter.drawEllipse(QRectF(isChecked() ? track.right() - 2 - knob : track.left() + 2, track.top() + 2, knob, knob));
}

// ---- PopupStepperButton / PopupStepper

PopupStepperButton::PopupStepperButton(const QString &symbol, const QString &label, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol),
      m_feedback(new ControlFeedback(
          this, 0, [](const ControlFeedback::State &s) { return PopupControlRules::stepperHoverOpacity(s.hovered, s.enabled); },
          AppDesign::Motion::feedback()))
{
    setFixedSize(25, 25);
    setAccessibleName(label);
    setToolTip(label);
}

double PopupStepperButton::drawnOpacity() const { return PopupControlRules::stepperOpacity(isEnabled(), isDown()); }

bool PopupStepperButton::hitButton(const QPoint &pos) const
{
    // Narrows the clickable area from the square widget to the circle, so presses in the corners
    // do not count. The circle spans the whole rect, half a point more on each side than the
    // painted one.
    return GlassPainter::circle(rect()).contains(QPointF(pos));
}

void PopupStepperButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QPainterPath circle = GlassPainter::circle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    GlassPainter::paint(painter, circle, GlassPainter::look(GlassEnvironment::current(), false), palette());
    // The enabled state is asked for again here, so a disabled button shows no tint even if the
    // feedback still holds a value from hovering.
    GlassPainter::paintTint(painter, circle, palette().color(QPalette::WindowText), isEnabled() ? m_feedback->value() : 0.0);
    drawSymbol(painter, m_symbol, rect(), 11, palette().color(QPalette::WindowText), devicePixelRatioF());
}

PopupStepper::PopupStepper(QWidget *parent)
    : QWidget(parent),
      m_minus(new PopupStepperButton(QStringLiteral("minus"), QString(), this)),
      m_value(new QLabel(this)),
      m_plus(new PopupStepperButton(QStringLiteral("plus"), QString(), this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    m_minus->setObjectName(QStringLiteral("decrease"));
    m_plus->setObjectName(QStringLiteral("increase"));
    m_value->setObjectName(QStringLiteral("value"));
    QFont font = FontHelper::systemFont(12, QFont::Medium);
    m_value->setFont(font);
    m_value->setAlignment(Qt::AlignCenter);
    // A fixed width keeps the buttons in place while the value changes; the row comes to 25 + 5 +
    // 42 + 5 + 25 = 102.
    m_value->setFixedWidth(42);
    row->addWidget(m_minus);
    row->addWidget(m_value);
    row->addWidget(m_plus);
    // The stepper keeps no number of its own: clicks are passed on as signals, and the text
    // changes when the owner calls setValue.
    connect(m_minus, &QAbstractButton::clicked, this, &PopupStepper::decrease);
    connect(m_plus, &QAbstractButton::clicked, this, &PopupStepper::increase);
}

void PopupStepper::setValue(const QString &value)
{
    m_value->setText(value);
    // The tooltip carries the whole text in case it is wider than the 42 points of the label.
    m_value->setToolTip(value);
}
// The stepper knows no limits, so the owner has to call this and setCanIncrease as the value
// reaches or leaves an end. A disabled button emits no clicked(), which also stops the signal.
void PopupStepper::setCanDecrease(bool can) { m_minus->setEnabled(can); }
void PopupStepper::setCanIncrease(bool can) { m_plus->setEnabled(can); }
void PopupStepper::setLabels(const QString &decreaseLabel, const QString &increaseLabel)
{
    // The constructor makes both buttons with empty labels, so they have no name or tooltip until
    // this is called.
    m_minus->setAccessibleName(decreaseLabel);
    m_minus->setToolTip(decreaseLabel);
    m_plus->setAccessibleName(increaseLabel);
    m_plus->setToolTip(increaseLabel);
}

// ---- GlassChoiceMenu

GlassChoiceMenu::GlassChoiceMenu(QWidget *parent) : QToolButton(parent), m_menu(new QMenu(this))
{
    setPopupMode(QToolButton::InstantPopup);
    setMenu(m_menu);
    setAutoRaise(true);
    // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent relies on
    // because it asks underMouse() for the tint.
    setAttribute(Qt::WA_Hover);
    setFont(FontHelper::systemFont(13, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menu->setObjectName(QStringLiteral("choices"));
    AppDesign::MenuLook::apply(m_menu);
}

void GlassChoiceMenu::setChoices(const QList<QVariant> &choices, TitleFunction title)
{
    // Both members are stored before the menu and texts are made from them. The title function
    // must accept an invalid QVariant, since updateTexts also passes it the selection, which is
    // invalid until one is set. With an empty function, QVariant::toString() supplies the titles.
    m_choices = choices;
    m_title = std::move(title);
    rebuildMenu();
    updateTexts();
}

void GlassChoiceMenu::setSelection(const QVariant &selection)
{
    // Emits no selectionChosen, so the owner can push the model's value without hearing it back. A
    // value that is not among the choices is kept and still shown as the button's title.
    m_selection = selection;
    rebuildMenu();
    updateTexts();
}

void GlassChoiceMenu::setAccessibilityTitle(const QString &title)
{
    m_accessibilityTitle = title;
    updateTexts();
}

void GlassChoiceMenu::rebuildMenu()
{
    m_menu->clear();
    for (const QVariant &choice : m_choices) {
        QAction *action = m_menu->addAction(m_title ? m_title(choice) : choice.toString());
        action->setCheckable(true);
        // Compared by value, so equal entries in the list are checked together. setChecked does
        // not emit triggered(), so building the menu announces no choice.
        action->setChecked(choice == m_selection);
        connect(action, &QAction::triggered, this, [this, choice] {
            // Taken over before the signal, so a listener already reads the new choice from
            // selection(). Picking the checked entry makes Qt clear its check mark before
            // triggered() arrives; the rebuild in setSelection restores it.
            setSelection(choice);
            emit selectionChosen(choice);
        });
    }
}

void GlassChoiceMenu::updateTexts()
{
    const QString title = m_title ? m_title(m_selection) : m_selection.toString();
    setText(title);
    // With an accessibility title, the name says what the control is for and the description holds
    // the choice; without one, both are the chosen title.
    setAccessibleName(m_accessibilityTitle.isEmpty() ? title : m_accessibilityTitle);
    setAccessibleDescription(title);
    updateGeometry();
    update();
}

QSize GlassChoiceMenu::sizeHint() const
{
    // Title, 4 apart from an 8-point chevron, 8 padding inside and 8 outside.
    return {8 + 8 + fontMetrics().horizontalAdvance(text()) + 4 + 8 + 8 + 8, 32};
}

void GlassChoiceMenu::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsuleRect = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath capsule = GlassPainter::capsule(capsuleRect);
    GlassPainter::paint(painter, capsule, GlassPainter::look(GlassEnvironment::current(), false), palette());
    if (underMouse() && isEnabled())
        GlassPainter::paintTint(painter, capsule, palette().color(QPalette::WindowText), isDown() ? 0.14 : 0.075);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    // Matches sizeHint: 16 before the title and 28 after it, for a gap of 4, the chevron's 8 and
    // 16 at the end. A title 60 wide gives a hint of 104; it is drawn from 16 to 76 and the
    // chevron from 80 to 88.
    const QRectF textRect(16, 0, width() - 16 - 16 - 12, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    drawSymbol(painter, QStringLiteral("chevron.down"), QRectF(width() - 16 - 8, 0, 8, height()), 8,
               secondary(palette()), devicePixelRatioF());
}

// ---- AppValueSlider

AppValueSlider::AppValueSlider(const QString &title, QWidget *parent)
    : QWidget(parent), m_title(new QLabel(title, this)), m_value(new QLabel(this)), m_slider(new GlassValueSlider(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    // The slider reaches 14 points beyond the text on both sides, so its track lines up with the text.
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(8);
    m_title->setObjectName(QStringLiteral("title"));
    m_value->setObjectName(QStringLiteral("valueLabel"));
    m_title->setFont(AppDesign::TypeStyle::body());
    QFont valueFont = AppDesign::TypeStyle::body();
    m_value->setFont(valueFont);
    m_value->setForegroundRole(QPalette::PlaceholderText);  // the secondary colour, in light and dark
    // The value label keeps its whole text; the title gives way.
    m_value->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Ignored drops the title's own width from the layout, and the stretch of 1 below gives it
    // whatever the value label leaves over.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(0);
    row->addWidget(m_title, 1);
    row->addWidget(m_value, 0);
    column->addLayout(row);
    column->addWidget(m_slider);
    m_slider->setTitle(title);
}

void AppValueSlider::setValueLabel(const QString &label)
{
    // Label and slider each receive the text, so change it through this method; setting it on
    // valueLabelWidget() alone would leave the slider with the old one.
    m_value->setText(label);
    m_slider->setValueLabel(label);
}

}  // namespace Inkbay
