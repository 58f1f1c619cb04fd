/*
 * Builds a column of controls for the Zen text settings and ties them to the note store in a loop.
 * A handler passes the user's choice to the store and leaves the controls alone; the store's
 * change signals then lead to refresh(), which reads the values back and writes them into the
 * controls and their labels. Style and spacing edits pass through one helper that stops them after
 * a failed load. The store is held through a guarded pointer, which the handlers and refresh()
 * test before use. The subtitle's colour is kept apart from this loop and follows palette changes.
 */
#include "Inkbay/App/ZenAppearancePopover.h"

#include "Inkbay/App/Core/ZenModeRules.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Library/NoteStore.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Inkbay {

namespace {
// Reads the whole appearance, lets `edit` change a copy and writes the copy back, so the fields
// `edit` leaves alone keep their stored values. `edit` runs before this returns, which lets
// callers capture locals by reference.
void editZen(NoteStore &store, const std::function<void(NoteAppearance &)> &edit)
{
    // After a failed load the function ends before anything is read or written, so `edit` is not
    // even called.
    if (store.loadFailed())
        return;
    NoteAppearance value = store.zenAppearance();
    edit(value);
    store.setZenAppearance(value);
}

// The sliders draw their track 14 points in from their edges: they reach that far past the other rows.
constexpr int sliderInset = 14;
}  // namespace

void ZenAppearancePopover::setLetterSpacing(NoteStore &store, double value)
{
    editZen(store, [value](NoteAppearance &a) { a.letterSpacing = value; });
}

void ZenAppearancePopover::setLineHeight(NoteStore &store, double value)
{
    editZen(store, [value](NoteAppearance &a) { a.lineHeight = value; });
}

// Creates the rows from top to bottom, then connects to the store, and fills in the values last,
// because refresh() uses the stepper, the menu and the three sliders and needs them to exist.
ZenAppearancePopover::ZenAppearancePopover(NoteStore &store, QWidget *parent) : QWidget(parent), m_store(&store)
{
    setObjectName(QStringLiteral("zenAppearancePopover"));
    setFixedWidth(int(ZenRules::popoverWidth));
    // Read once: the labels below keep this font for the life of the widget, as refresh() sets no
    // fonts.
    const AppFontStyle fontStyle = store.appFontStyle();
    const QFont body = AppFontStyles::font(fontStyle, 13);

    auto *column = new QVBoxLayout(this);
    // The side margin is 18 - 14 = 4. The sliders fill the column, so their track starts at 4 + 14
    // = 18, and the other rows add sliderInset themselves to line up at the same 18.
    column->setContentsMargins(18 - sliderInset, 18, 18 - sliderInset, 18);
    column->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    header->setContentsMargins(sliderInset, 0, sliderInset, 0);
    auto *title = new QLabel(QStringLiteral("Zen appearance"), this);
    title->setFont(AppFontStyles::font(fontStyle, 15, QFont::DemiBold));
    m_subtitle = new QLabel(QStringLiteral("Only focused-writing controls"), this);
    m_subtitle->setFont(body);
    header->addWidget(title);
    header->addWidget(m_subtitle);
    column->addLayout(header);

    auto *sizeRow = new QHBoxLayout;
    sizeRow->setContentsMargins(sliderInset, 0, sliderInset, 0);
    auto *sizeLabel = new QLabel(QStringLiteral("Font size"), this);
    sizeLabel->setFont(body);
    m_size = new PopupStepper(this);
    m_size->setObjectName(QStringLiteral("zenFontSizeStepper"));
    m_size->setLabels(QStringLiteral("Decrease Zen text size"), QStringLiteral("Increase Zen text size"));
    sizeRow->addWidget(sizeLabel);
    sizeRow->addStretch(1);
    sizeRow->addWidget(m_size);
    column->addLayout(sizeRow);
    // The stepper sends only a direction. The number it shows is set by refresh() from the stored
    // size, so it changes once the store reports the change.
    connect(m_size, &PopupStepper::decrease, this, [this] {
        if (m_store)
            m_store->adjustZenFont(-1);
    });
    connect(m_size, &PopupStepper::increase, this, [this] {
        if (m_store)
            m_store->adjustZenFont(1);
    });

    auto *styleColumn = new QVBoxLayout;
    styleColumn->setSpacing(6);
    styleColumn->setContentsMargins(sliderInset, 0, sliderInset, 0);
    auto *styleLabel = new QLabel(QStringLiteral("Font style"), this);
    styleLabel->setFont(body);
    m_style = new GlassChoiceMenu(this);
    m_style->setObjectName(QStringLiteral("zenFontStyleMenu"));
    QList<QVariant> styles;
    // The menu deals in QVariant, so a style travels as its int: here on the way in, back to the
    // enum for the title, and again when a choice arrives or refresh() sets the selection. The
    // conversions must stay in step.
    for (NoteFontStyle style : NoteFontStyles::all())
        styles.append(int(style));
    m_style->setChoices(styles, [](const QVariant &v) { return NoteFontStyles::title(NoteFontStyle(v.toInt())); });
    m_style->setAccessibilityTitle(QStringLiteral("Zen text style"));
    styleColumn->addWidget(styleLabel);
    styleColumn->addWidget(m_style, 0, Qt::AlignLeft);
    column->addLayout(styleColumn);
    connect(m_style, &GlassChoiceMenu::selectionChosen, this, [this](const QVariant &choice) {
        if (m_store)
            editZen(*m_store, [&](NoteAppearance &a) { a.fontStyle = NoteFontStyle(choice.toInt()); });
    });

    // Builds one slider row and appends it to the column, so the order of the three calls below is
    // the order on screen. The popover is the context of the connection, which ends `onChange`
    // along with it.
    const auto slider = [this, column](const QString &title, const QString &name, double lower, double upper,
                                       std::function<void(double)> onChange) {
        auto *control = new AppValueSlider(title, this);
        control->setObjectName(name);
        control->slider()->setRange(lower, upper);
        // Every value while dragging: the Zen editor and backdrop follow live.
        connect(control->slider(), &GlassValueSlider::valueCommitted, this, std::move(onChange));
        column->addWidget(control);
        return control;
    };
    m_letterSpacing = slider(QStringLiteral("Letter spacing"), QStringLiteral("zenLetterSpacing"), ZenRules::letterSpacingLower,
                             ZenRules::letterSpacingUpper, [this](double v) {
                                 if (m_store)
                                     setLetterSpacing(*m_store, v);
                             });
    m_lineHeight = slider(QStringLiteral("Line height"), QStringLiteral("zenLineHeight"), ZenRules::lineHeightLower,
                          ZenRules::lineHeightUpper, [this](double v) {
                              if (m_store)
                                  setLineHeight(*m_store, v);
                          });
    // The opacity is a setting of its own, not a field of NoteAppearance, so it goes straight to
    // the store without editZen and its check for a failed load.
    m_glass = slider(QStringLiteral("Background glass"), QStringLiteral("zenBackgroundGlass"), ZenRules::glassLower,
                     ZenRules::glassUpper, [this](double v) {
                         if (m_store)
                             m_store->setZenGlassOpacity(v);
                     });

    // The opacity has its own key, so both keys are needed here for the four rows of typography
    // and the glass slider to stay current.
    connect(&store, &NoteStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingKeys::zenAppearance || key == SettingKeys::zenGlassOpacity)
            refresh();
    });
    connect(&store, &NoteStore::selectedNoteChanged, this, &ZenAppearancePopover::refresh);
    refresh();
    toneSubtitle();
}

// The base class handles the event first; the subtitle's colour is then worked out again, since it
// was set explicitly on the label and would not follow the new palette by itself.
void ZenAppearancePopover::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        toneSubtitle();
}

// Takes the faded colour from the popover's own palette, not from the label's, so repeated calls
// start from the full colour and do not fade it further. Changing the label's palette sends no
// palette change to the popover, so changeEvent() is not entered again.
void ZenAppearancePopover::toneSubtitle()
{
    QPalette subtitle = m_subtitle->palette();
    subtitle.setColor(QPalette::WindowText, GlassPainter::primary(palette(), 0.6));
    m_subtitle->setPalette(subtitle);
}

// Copies the store's state into the controls, including whether the stepper may go further in each
// direction. Slider position and label text are set separately, so a new slider row needs both
// lines here.
void ZenAppearancePopover::refresh()
{
    if (!m_store)
        return;
    const NoteAppearance zen = m_store->zenAppearance();
    m_size->setValue(ZenRules::fontSizeText(zen.fontSize));
    m_size->setCanDecrease(ZenRules::stepperCanDecrease(zen.fontSize));
    m_size->setCanIncrease(ZenRules::stepperCanIncrease(zen.fontSize));
    m_style->setSelection(int(zen.fontStyle));
    m_letterSpacing->slider()->setValue(zen.letterSpacing);
    m_letterSpacing->setValueLabel(ZenRules::letterSpacingText(zen.letterSpacing));
    m_lineHeight->slider()->setValue(zen.lineHeight);
    m_lineHeight->setValueLabel(ZenRules::lineHeightText(zen.lineHeight));
    m_glass->slider()->setValue(m_store->zenGlassOpacity());
    m_glass->setValueLabel(ZenRules::glassText(m_store->zenGlassOpacity()));
}

}  // namespace Inkbay
