/*
 * Builds a popover of two expandable sections that edit the note appearance and the checklist
 * behaviour held in the store. Opening or closing a section throws the whole body away and builds
 * it anew from the section layout, after which refresh() fills in the values. Edits go to the
 * store through NoteAppearanceEditing, and the store's change signals lead back to refresh(), so
 * the controls hold no settings of their own. The builders and refresh() are tied together by
 * object names: a control renamed in one place only would silently stop being updated.
 */
#include "Inkbay/MainWindow/Popovers/NestedNoteAppearancePopover.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/MainWindow/Popovers/TourActions.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace Inkbay::MainWindow {

using namespace NoteAppearanceRules;

namespace {

// The result is the stem of a row's object name; disclosureRow() appends "Row", giving
// "appearanceRow" or "behaviorRow".
QString sectionName(NoteAppearanceSection section)
{
    return section == NoteAppearanceSection::appearance ? QStringLiteral("appearance") : QStringLiteral("behavior");
}

// A hairline with the primary colour at 0.03 laid over the divider colour, optionally indented.
class PopoverSeparator final : public QWidget {
public:
    PopoverSeparator(double indent, QWidget *parent) : QWidget(parent), m_indent(indent)
    {
        setObjectName(QStringLiteral("separator"));
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The indent moves only the left end: at width 200 and indent 11 the line is 189 wide and
        // still reaches the right edge.
        const QRectF line(m_indent, 0, width() - m_indent, 1);
        painter.fillRect(line, GlassPainter::primary(palette(), 0.1));
        painter.fillRect(line, GlassPainter::primary(palette(), 0.03));
    }

private:
    double m_indent;
};

// Fades a widget in with the spring; the effect goes when it is done, so nothing stays composited.
void fadeIn(QWidget *widget, const SpringParameters &spring)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    // The widget owns its effect from here on, so passing nullptr when the fade finishes also
    // deletes the effect.
    widget->setGraphicsEffect(effect);
    // With the widget as its parent, the animation is deleted along with it if the body is rebuilt
    // in the middle of a fade.
    auto *fade = new QPropertyAnimation(effect, "opacity", widget);
    const Animation curve = Animation::spring(spring.response, spring.dampingFraction);
    fade->setDuration(curve.milliseconds());
    fade->setEasingCurve(curve.easingCurve());
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QObject::connect(fade, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(FontHelper::systemFont(12.5));
    return label;
}

// A row of a label, a spacer of at least 8 and a control, at least 30 high.
QHBoxLayout *controlRow(QVBoxLayout *column, const QString &title, QWidget *control, QWidget *parent)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(rowLabel(title, parent));
    row->addStretch(1);
    row->addWidget(control);
    auto *holder = new QWidget(parent);
    holder->setMinimumHeight(30);
    // Installing the layout moves the label and the control under the holder, whatever parent they
    // were created with. refresh() still finds them, because findChild() searches the whole
    // subtree.
    holder->setLayout(row);
    row->setContentsMargins(0, 0, 0, 0);
    column->addWidget(holder);
    return row;
}

}  // namespace

// ---- PopoverPlainButton

PopoverPlainButton::PopoverPlainButton(const QString &title, const QString &symbol, std::optional<QColor> colour,
                                       QFont::Weight weight, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_colour(colour)
{
    setText(title);
    setFont(FontHelper::systemFont(13, weight));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(32);
}

QSize PopoverPlainButton::sizeHint() const
{
    // A symbol takes 14 plus a gap of 6, the same 20 at which paintEvent() starts the text. A
    // title 50 wide therefore asks for 74 with a symbol and 54 without, including 4 to spare.
    const int symbolWidth = m_symbol.isEmpty() ? 0 : 14 + 6;
    return {symbolWidth + fontMetrics().horizontalAdvance(text()) + 4, 32};
}

void PopoverPlainButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = m_colour.value_or(palette().color(QPalette::PlaceholderText));
    // Disabled is tested before pressed, so only one of the two factors is ever applied. They
    // scale the colour's own alpha, which keeps a translucent colour in proportion.
    if (!isEnabled())
        colour.setAlphaF(colour.alphaF() * 0.45f);
    else if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.7f);
    double x = 0;
    if (!m_symbol.isEmpty()) {
        // The symbol is rendered in the already dimmed colour, so it fades together with the text,
        // and at the device's pixel ratio so that it stays sharp.
        const QPixmap pixmap = SymbolCatalog::pixmap(m_symbol, 14, colour, devicePixelRatioF());
        painter.drawPixmap(QPointF(0, (height() - 14) / 2.0), pixmap);
        x = 20;
    }
    painter.setPen(colour);
    painter.setFont(font());
    const QRectF textRect(x, 0, width() - x, height());
    // A button squeezed below its size hint shortens its title with an ellipsis instead of having
    // it cut off.
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, int(textRect.width())));
}

// ---- NestedNoteAppearancePopover

NestedNoteAppearancePopover::NestedNoteAppearancePopover(NoteStore &store, PresentationBinding presentation,
                                                         std::optional<NoteAppearanceSection> initialSection,
                                                         std::optional<bool> reduceMotionOverride, QWidget *parent)
    : QWidget(parent), m_store(store), m_presentation(std::move(presentation)), m_initial(initialSection),
      m_expanded(initialSection), m_reduceMotionOverride(reduceMotionOverride), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("noteAppearancePopover"));
    setFont(FontHelper::systemFont(13));
    setFixedWidth(int(contentWidth));
    setFocusPolicy(Qt::StrongFocus);
    m_column->setContentsMargins(int(contentInset), int(contentInset), int(contentInset), int(contentInset));
    m_column->setSpacing(0);
    m_column->setSizeConstraint(QLayout::SetMinimumSize);
    // Changes made elsewhere reach an open popover through this connection; only the two settings
    // shown here cause a refresh.
    connect(&store, &NoteStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingKeys::noteAppearance || key == SettingKeys::moveCompleted)
            refresh();
    });
    connect(&store, &NoteStore::canUndoNoteAppearanceResetChanged, this, &NestedNoteAppearancePopover::refresh);
    // The first build is not animated, so an initially expanded section is simply there when the
    // popover opens.
    rebuild(false);
}

bool NestedNoteAppearancePopover::reduceMotion() const
{
    // An override given to the constructor wins; otherwise the shared preference is read on each
    // call, so a change applies from the next animation on.
    return m_reduceMotionOverride.value_or(AccessibilityPreferences::shared().reduceMotion());
}

void NestedNoteAppearancePopover::toggle(NoteAppearanceSection row)
{
    m_expanded = NoteAppearanceRules::toggled(m_expanded, row);
    rebuild(true);
}

QSize NestedNoteAppearancePopover::sizeHint() const
{
    // The width is fixed and only the height follows the content, which is why rebuild() ends with
    // updateGeometry().
    return {int(contentWidth), m_column->sizeHint().height()};
}

void NestedNoteAppearancePopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Closing is left to the owner through the binding. Escape is consumed even when no setter
        // was supplied, so it does not travel on to the parent.
        if (m_presentation.set)
            m_presentation.set(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QWidget *NestedNoteAppearancePopover::disclosureRow(const QString &title, const QString &symbol,
                                                    NoteAppearanceSection section, const SectionEntry &entry)
{
    // The row belongs to the current body, so rebuild() must have created m_body before it calls
    // this.
    auto *row = new PopupDisclosureRow(m_body);
    row->setObjectName(sectionName(section) + QStringLiteral("Row"));
    row->setTitle(title);
    row->setSymbol(symbol);
    row->setFontStyle(AppFontStyle::system);
    row->setExpanded(entry.expanded);
    row->setDimmed(entry.dimmed);
    // The click is handled after the current event: the row is rebuilt by it.
    connect(row, &QAbstractButton::clicked, this, [this, section] {
        // Toggling deletes m_body and with it the row that is still emitting clicked, hence the
        // queued call. Because `this` is the context object, the call is dropped if the popover is
        // destroyed first.
        QMetaObject::invokeMethod(this, [this, section] { toggle(section); }, Qt::QueuedConnection);
    });
    return row;
}

void NestedNoteAppearancePopover::rebuild(bool animated)
{
    // The old entries are kept until the end of the loop, where comparing against them tells newly
    // opened controls from ones that were already showing.
    const QList<SectionEntry> previous = m_entries;
    m_entries = sectionLayout(m_initial, m_expanded);
    // This deletes every row and control of the old body at once, so no pointer to them may be
    // kept across a rebuild, and no signal handler of theirs may call rebuild() directly.
    delete m_body;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // No spring means no fade: that is the case for an unanimated build, and also whenever
    // expansionAnimation() returns none for the current motion preference.
    const std::optional<SpringParameters> spring = animated ? expansionAnimation(reduceMotion()) : std::nullopt;
    for (const SectionEntry &entry : m_entries) {
        QWidget *widget = nullptr;
        switch (entry.kind) {
        case SectionEntry::Kind::appearanceRow:
            widget = disclosureRow(QStringLiteral("Appearance"), QStringLiteral("textformat"), NoteAppearanceSection::appearance, entry);
            break;
        case SectionEntry::Kind::behaviorRow:
            widget = disclosureRow(QStringLiteral("Behavior"), QStringLiteral("slider.horizontal.3"), NoteAppearanceSection::behavior, entry);
            break;
        case SectionEntry::Kind::separator:
            widget = new PopoverSeparator(entry.indent, m_body);
            break;
        case SectionEntry::Kind::appearanceControls:
            widget = appearanceControls();
            break;
        case SectionEntry::Kind::behaviorControls:
            widget = behaviorControls();
            break;
        }
        column->addWidget(widget);
        // Only the control groups are candidates for fading; rows and separators appear at once,
        // even though they too are recreated.
        const bool controls = entry.kind == SectionEntry::Kind::appearanceControls || entry.kind == SectionEntry::Kind::behaviorControls;
        // Controls that were not there before fade in with the section's spring.
        if (spring && controls && !previous.contains(entry))
            fadeIn(widget, *spring);
    }
    m_column->addWidget(m_body);
    // The builders create controls without values, so this call must come after the loop has added
    // them all.
    refresh();
    updateGeometry();
}

QWidget *NestedNoteAppearancePopover::appearanceControls()
{
    auto *controls = new QWidget(m_body);
    controls->setObjectName(QStringLiteral("appearanceControls"));
    auto *column = new QVBoxLayout(controls);
    column->setSpacing(11);
    column->setContentsMargins(11, 11, 11, 5);

    auto *fontMenu = new GlassChoiceMenu(controls);
    fontMenu->setObjectName(QStringLiteral("fontMenu"));
    QList<QVariant> choices;
    // Font styles travel through the menu as plain ints. The title callback and the selection
    // handler cast them back, and refresh() must pass the selection in the same form.
    for (NoteFontStyle style : fontChoices())
        choices.append(QVariant::fromValue(int(style)));
    fontMenu->setChoices(choices, [](const QVariant &choice) { return NoteFontStyles::title(NoteFontStyle(choice.toInt())); });
    connect(fontMenu, &GlassChoiceMenu::selectionChosen, this, [this](const QVariant &choice) {
        NoteAppearanceEditing::setFontStyle(m_store, NoteFontStyle(choice.toInt()));
        // Reading back from the store makes the menu show what was really kept, whether or not the
        // store announces a change.
        refresh();
    });
    controlRow(column, QStringLiteral("Font"), fontMenu, controls);

    auto *stepper = new PopupStepper(controls);
    stepper->setObjectName(QStringLiteral("textSizeStepper"));
    stepper->setLabels(QStringLiteral("Decrease text size"), QStringLiteral("Increase text size"));
    connect(stepper, &PopupStepper::decrease, this, [this] { NoteAppearanceEditing::stepTextSize(m_store, -1); });
    connect(stepper, &PopupStepper::increase, this, [this] { NoteAppearanceEditing::stepTextSize(m_store, +1); });
    controlRow(column, QStringLiteral("Text size"), stepper, controls);

    for (const SliderRow &row : sliderRows()) {
        auto *slider = new AppValueSlider(row.title, controls);
        // The title doubles as the object name by which refresh() finds the slider, so the titles
        // must differ from one another and from the other names used in the body.
        slider->setObjectName(row.title);
        // Only the range is set here; the position and the value label come from refresh().
        slider->slider()->setRange(row.lower, row.upper);
        connect(slider->slider(), &GlassValueSlider::valueCommitted, this, [this, &row](double value) {
            NoteAppearanceEditing::setSliderValue(m_store, row, value);
            refresh();
        });
        column->addWidget(slider);
    }

    column->addWidget(new PopoverSeparator(0, controls));

    auto *resetRow = new QHBoxLayout;
    resetRow->setSpacing(8);
    auto *reset = new PopoverPlainButton(QStringLiteral("Reset to defaults"), QStringLiteral("arrow.counterclockwise"),
                                         std::nullopt, QFont::Normal, controls);
    reset->setObjectName(QStringLiteral("resetButton"));
    reset->setAccessibleName(QStringLiteral("Reset note appearance to defaults"));
    reset->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Neither button updates itself after a click: whether reset is enabled and undo is shown is
    // worked out in refresh(), which the store's signals trigger.
    connect(reset, &QAbstractButton::clicked, this, [this] { NoteAppearanceEditing::resetToDefaults(m_store); });
    auto *undo = new PopoverPlainButton(QStringLiteral("Undo"), QString(), TourSpotlightRules::accentColour(), QFont::Medium, controls);
    undo->setObjectName(QStringLiteral("undoButton"));
    undo->setToolTip(QStringLiteral("Restore the appearance settings from before the reset"));
    undo->setAccessibleName(QStringLiteral("Undo appearance reset"));
    connect(undo, &QAbstractButton::clicked, this, [this] { NoteAppearanceEditing::undoReset(m_store); });
    // The stretch gives reset all the spare width, so undo sits at the right edge at its own size
    // and reset widens when undo is hidden.
    resetRow->addWidget(reset, 1);
    resetRow->addWidget(undo);
    column->addLayout(resetRow);
    return controls;
}

QWidget *NestedNoteAppearancePopover::behaviorControls()
{
    auto *controls = new QWidget(m_body);
    controls->setObjectName(QStringLiteral("behaviorControls"));
    controls->setToolTip(QStringLiteral("Keeps unfinished checklist items together above completed ones"));
    controls->setMinimumHeight(54);
    auto *row = new QHBoxLayout(controls);
    row->setSpacing(12);
    row->setContentsMargins(11, 10, 11, 10);
    const QString text = QStringLiteral("Move completed items to bottom");
    auto *label = new QLabel(text, controls);
    label->setWordWrap(true);
    label->setFont(FontHelper::systemFont(13));
    auto *toggle = new ToggleSwitch(text, controls);
    toggle->setObjectName(QStringLiteral("moveCompletedSwitch"));
    connect(toggle, &QAbstractButton::toggled, this, [this](bool on) {
        // Writing only on a real difference keeps a switch that merely catches up with the store
        // from causing another write.
        if (on != m_store.moveCompletedChecklistItemsToBottom())
            NoteAppearanceEditing::setMoveCompletedToBottom(m_store, on);
    });
    row->addWidget(label, 1);
    row->addWidget(toggle);
    return controls;
}

void NestedNoteAppearancePopover::refresh()
{
    // The store's signals are connected before the first body is built, so a missing body is
    // tolerated here.
    if (!m_body)
        return;
    const NoteAppearance &appearance = m_store.noteAppearance();
    // Controls of a collapsed section do not exist, so each lookup may return null and is tested.
    // That lets one refresh() serve every combination of open sections.
    if (auto *menu = m_body->findChild<GlassChoiceMenu *>(QStringLiteral("fontMenu")))
        menu->setSelection(QVariant::fromValue(int(appearance.fontStyle)));
    if (auto *stepper = m_body->findChild<PopupStepper *>(QStringLiteral("textSizeStepper"))) {
        const TextSizeStepper state = textSizeStepper(appearance.fontSize);
        stepper->setValue(state.value);
        stepper->setCanDecrease(state.canDecrease);
        stepper->setCanIncrease(state.canIncrease);
    }
    for (const SliderRow &row : sliderRows()) {
        if (auto *slider = m_body->findChild<AppValueSlider *>(row.title)) {
            // Each row names its setting by a pointer to a member of NoteAppearance, so a single
            // loop serves all sliders; position and label come from the same value and cannot
            // disagree.
            const double value = appearance.*row.field;
            slider->slider()->setValue(value);
            slider->setValueLabel(row.label(value));
        }
    }
    const ResetRow reset = resetRow(appearance, m_store.canUndoNoteAppearanceReset());
    if (auto *button = m_body->findChild<QAbstractButton *>(QStringLiteral("resetButton")))
        button->setEnabled(reset.resetEnabled);
    if (auto *button = m_body->findChild<QAbstractButton *>(QStringLiteral("undoButton"))) {
        // Visibility is asked relative to the body, so it does not depend on the popover being on
        // screen. It must be read before setVisible() changes it, and a button already showing
        // does not fade in again.
        const bool appears = reset.undoShown && !button->isVisibleTo(m_body);
        button->setVisible(reset.undoShown);
        if (const auto spring = expansionAnimation(reduceMotion()); appears && spring)
            fadeIn(button, *spring);
    }
    if (auto *toggle = m_body->findChild<QAbstractButton *>(QStringLiteral("moveCompletedSwitch"))) {
        // While signals are blocked, setChecked() does not emit toggled, so bringing the switch up
        // to date is not mistaken for a user's click. The block ends with this scope.
        const QSignalBlocker block(toggle);
        toggle->setChecked(m_store.moveCompletedChecklistItemsToBottom());
    }
}

}  // namespace Inkbay::MainWindow
