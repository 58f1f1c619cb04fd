/*
 * Builds the General, Appearance and Writing settings pages, plus the factory that turns a
 * SettingsPage value into a widget. Each page's constructor creates its controls, wires them to
 * the shared NoteStore and ends with refresh(), which copies stored values into the controls. From
 * then on a user's change goes to a store setter, and the store's settingChanged signal leads back
 * to refresh(), so the store stays the one source of truth. The sound rows are the exception: they
 * are torn down and built anew instead of updated. The pages dereference the store without
 * checking it, so they must be created only when the model has one.
 */
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Settings/Core/SettingsPresentation.h"
#include "Inkbay/Settings/Pages/AboutPage.h"
#include "Inkbay/Settings/Pages/AccountPage.h"
#include "Inkbay/Settings/Pages/LibraryPages.h"
#include "Inkbay/Settings/Sounds/SpaceSoundPlayer.h"
#include "Inkbay/Settings/Sounds/SpaceSoundSynth.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace Inkbay {

// --- Switch -----------------------------------------------------------------------------------

namespace {

// Adds one titled row with a switch at its end and hands the switch back, so the caller can
// connect it and later fill in its state. `label` goes to the switch itself and may differ from
// the visible title: the row "Show subtitles" holds a switch labelled "Show note subtitles".
ToggleSwitch *switchRow(SettingsSection *section, const QString &title, const QString &detail, const QString &label,
                          const QString &objectName)
{
    auto *toggle = new ToggleSwitch(label);
    toggle->setObjectName(objectName);
    section->addRow(new SettingsRow(title, detail, toggle, section));
    return toggle;
}

// Keeps the order of `styles`, so menu entry i stands for styles[i]. The Writing page depends on
// this when it turns a chosen index into a style and a stored style into an index.
QStringList titlesOf(const QList<NoteFontStyle> &styles)
{
    QStringList out;
    for (NoteFontStyle s : styles)
        out << NoteFontStyles::title(s);
    return out;
}

// Constructing the layout with `page` installs it as that widget's layout, so call this once per
// page, before adding sections. The margins are zero and only the gap of 24 between sections is
// set here.
QVBoxLayout *pageColumn(QWidget *page)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    return column;
}

}  // namespace

// --- Sound option row ---------------------------------------------------------------------------

namespace {
// A click area that draws nothing; the row draws its look.
class QuietButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The size follows the layout that holds the mark and the text; 32 by 32 applies only while no
    // layout is installed.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(32, 32); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so this empty body is needed to create the
    // class at all. Child labels still paint themselves.
    void paintEvent(QPaintEvent *) override {}
};
}  // namespace

// Selection and enabled state are taken as arguments and fix the mark, the accessible description,
// the tint and the dimming here. To show another state, GeneralPage::rebuildSoundRows() makes a
// new row instead of changing this one.
SpaceSoundOptionRow::SpaceSoundOptionRow(SpaceSoundStyle sound, bool isSelected, bool isEnabled, QWidget *parent)
    : QWidget(parent), m_selected(isSelected)
{
    // The row's name carries the sound's raw value, while the two buttons inside have the same
    // names in each row. To find one button, look up the row first and then search within it.
    setObjectName(QStringLiteral("soundRow-") + Enums::rawValue(sound));
    const QString title = SpaceSoundSynth::title(sound);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 5, 18, 5);
    row->setSpacing(10);

    // The mark and the text are laid out inside this button, so the whole left part of the row is
    // one click target, apart from the preview button.
    m_select = new QuietButton(this);
    m_select->setObjectName(QStringLiteral("selectSound"));
    m_select->setAccessibleName(QStringLiteral("Select ") + title);
    // The button is not checkable, so the selected state reaches assistive tools through this
    // description instead.
    m_select->setAccessibleDescription(isSelected ? QStringLiteral("selected") : QString());
    m_select->setMinimumHeight(46);
    m_select->setCursor(Qt::PointingHandCursor);
    auto *label = new QHBoxLayout(m_select);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(10);
    auto *mark = new QLabel(m_select);
    // The colour is passed as a function of the widget, so it is worked out from the palette at
    // the time of the call and not frozen at construction.
    SymbolCatalog::showOn(mark, isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 18,
                          [isSelected](const QWidget &w) {
                              return isSelected ? AppDesign::Colours::accent(w.palette()) : settingsSecondary(&w);
                          });
    label->addWidget(mark);
    label->addLayout(titleAndDetail(title, SpaceSoundSynth::detail(sound), m_select, 3), 1);
    row->addWidget(m_select, 1);

    auto *preview = new QPushButton(this);
    preview->setObjectName(QStringLiteral("previewSound"));
    SymbolCatalog::showOn(preview, QStringLiteral("play.fill"), [](const QWidget &w) { return GlassPainter::primary(w.palette(), 0.8); });
    preview->setIconSize(QSize(11, 11));
    preview->setFixedSize(32, 32);
    preview->setToolTip(QStringLiteral("Preview ") + title);
    preview->setAccessibleName(QStringLiteral("Preview ") + title);
    preview->setCursor(Qt::PointingHandCursor);
    // A radius of 16 is half the fixed size of 32, which makes the button a circle. Change the two
    // together.
    preview->setStyleSheet(QStringLiteral("QPushButton { border-radius: 16px; border: 1px solid rgba(128,128,128,60); }"));
    m_preview = preview;
    row->addWidget(preview);

    // Clicks leave the row as its own signals. The row neither changes the store nor plays a
    // sound; GeneralPage::rebuildSoundRows() connects both actions.
    connect(m_select, &QAbstractButton::clicked, this, &SpaceSoundOptionRow::select);
    connect(m_preview, &QAbstractButton::clicked, this, &SpaceSoundOptionRow::preview);
    // Disabling the row also disables its child buttons, so while sounds are off a style can be
    // neither selected nor previewed.
    setEnabled(isEnabled);
    declareSurface();
    if (!isEnabled) {
        // The effect covers the row and its children, so mark, text and preview button fade
        // together to 45 percent. setGraphicsEffect() takes ownership of it.
        auto *dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.45);
        setGraphicsEffect(dim);
    }
}

// Hover counts only while the row is enabled. The surface has to be declared again before
// repainting because fill() depends on m_hovered.
void SpaceSoundOptionRow::enterEvent(QEnterEvent *)
{
    m_hovered = isEnabled();
    declareSurface();
    update();
}

// Moving the pointer onto one of the child buttons sends the row no leave event, so the tint stays
// until the pointer leaves the row as a whole.
void SpaceSoundOptionRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    declareSurface();
    update();
}

// The declared surface is a blend of this row's palette colour with the parent's backdrop. When
// either changes, the stored blend is stale and must be computed again.
void SpaceSoundOptionRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new palette, or a new surface declared behind the row.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        declareSurface();
}

// Gives the tint used both for painting and for the declared surface. Selection wins over hover: a
// row that is both gets the accent at 0.1, a row that is only hovered gets the primary colour at
// 0.035. With neither, the result is an invalid QColor, which both callers test with isValid().
QColor SpaceSoundOptionRow::fill() const
{
    if (!m_selected && !m_hovered)
        return {};
    QColor fill = m_selected ? AppDesign::Colours::accent(palette()) : GlassPainter::primary(palette(), 1);
    fill.setAlphaF(m_selected ? 0.1f : 0.035f);
    return fill;
}

// Lays the tint over the parent's backdrop and records the result for this row, or passes an
// invalid colour when there is no tint. Call it after each change to what fill() reads, so that
// the declared colour agrees with what paintEvent() draws. A row without a parent starts from its
// own backdrop.
void SpaceSoundOptionRow::declareSurface()
{
    const QColor layer = fill();
    AppDesign::Colours::setBackdrop(
        this, layer.isValid() ? AppDesign::Colours::over(layer, AppDesign::Colours::backdrop(parentWidget() ? parentWidget() : this)) : QColor());
}

void SpaceSoundOptionRow::paintEvent(QPaintEvent *)
{
    const QColor layer = fill();
    if (!layer.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint is inset by 12 at the sides and 3 above and below, so a row of 400 by 56 gets an
    // area of 376 by 50. The row's layout margins are 18 and 5, which keeps the contents 6 and 2
    // inside the tint's edge.
    const QRectF area = QRectF(rect()).adjusted(12, 3, -12, -3);
    painter.fillPath(GlassPainter::roundedRect(area, 11), layer);
}

// --- General page -------------------------------------------------------------------------------

GeneralPage::GeneralPage(SettingsWindowModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The model must already have a store. makeSettingsPagesFactory() checks for this before it
    // creates a page.
    NoteStore &store = *model.store();
    auto *column = pageColumn(this);

    auto *window = new SettingsSection(QStringLiteral("Window"), this);
    m_pinned = switchRow(window, QStringLiteral("Keep notes above other windows"),
                         QStringLiteral("The floating panel stays visible while you work elsewhere."),
                         QStringLiteral("Keep notes above other windows"), QStringLiteral("pinnedSwitch"));
    m_hover = switchRow(window, QStringLiteral("Reveal header buttons on hover"),
                        QStringLiteral("Keep the top edge quiet until you move the pointer there."),
                        QStringLiteral("Reveal header buttons on hover"), QStringLiteral("hoverSwitch"));
    column->addWidget(window);

    auto *sounds = new SettingsSection(QStringLiteral("Space sounds"), this);
    m_sound = switchRow(sounds, QStringLiteral("Play a cue when switching spaces"),
                        QStringLiteral("A subtle sound accompanies each switch."),
                        QStringLiteral("Play a cue when switching spaces"), QStringLiteral("soundSwitch"));
    // The upper bound of 0.35 is repeated in refresh() as the full scale for the percentage. Keep
    // the two equal, or the label and the slider would measure against different ranges.
    m_volume = new SettingsSliderRow(QStringLiteral("Volume"), QStringLiteral("Only affects space-switch cues."), 0, 0.35, sounds);
    m_volume->setObjectName(QStringLiteral("volumeRow"));
    sounds->addRow(m_volume);
    // The sound rows get a container of their own, so rebuildSoundRows() can empty its layout
    // without touching the switch and the volume row above it.
    m_soundRows = new QWidget(sounds);
    new QVBoxLayout(m_soundRows);
    m_soundRows->layout()->setContentsMargins(0, 0, 0, 0);
    m_soundRows->layout()->setSpacing(0);
    sounds->addRow(m_soundRows);
    column->addWidget(sounds);

    auto *started = new SettingsSection(QStringLiteral("Getting started"), this);
    // Created without text because the wording depends on whether the tour has been finished;
    // refresh() supplies it.
    auto *tour = new SettingsActionButton(QString(), SettingsActionButton::Kind::secondary, false);
    tour->setObjectName(QStringLiteral("quickStartButton"));
    m_tour = tour;
    started->addRow(new SettingsRow(QStringLiteral("Quick start"),
                                    QStringLiteral("Writing, formatting and shortcuts in three short steps."), tour, started));
    column->addWidget(started);

    connect(m_pinned, &QAbstractButton::toggled, &store, &NoteStore::setIsPinned);
    connect(m_hover, &QAbstractButton::toggled, &store, &NoteStore::setShowHeaderControlsOnHover);
    connect(m_sound, &QAbstractButton::toggled, &store, &NoteStore::setSoundEnabled);
    connect(m_volume, &SettingsSliderRow::valueChanged, &store, &NoteStore::setSoundVolume);
    connect(tour, &QPushButton::clicked, &m_model, &SettingsWindowModel::requestTour);
    // Any key refreshes the plain controls, but the sound rows are rebuilt only for the two
    // settings they display. A volume change needs no rebuild, since the preview handler reads the
    // volume when it is clicked.
    connect(&store, &NoteStore::settingChanged, this, [this](const QString &key) {
        refresh();
        if (key == SettingKeys::soundStyle || key == SettingKeys::soundEnabled)
            rebuildSoundRows();
    });
    refresh();
    rebuildSoundRows();
}

// Rereads all the values whichever key changed, so a new control on this page needs only a line
// here and not a case of its own.
void GeneralPage::refresh()
{
    NoteStore &store = *m_model.store();
    m_pinned->setCheckedQuietly(store.isPinned());
    m_hover->setCheckedQuietly(store.showHeaderControlsOnHover());
    m_sound->setCheckedQuietly(store.soundEnabled());
    m_volume->setValue(store.soundVolume(), SettingsFormat::percentOf(store.soundVolume(), 0.35));
    // The stored volume is still shown while sounds are off; only the row's controls are disabled.
    m_volume->setDisabledRow(!store.soundEnabled());
    m_tour->setText(store.hasFinishedTour() ? QStringLiteral("Show again") : QStringLiteral("Get started"));
    // The label switches between two wordings, so the accessible name is set along with it each
    // time.
    m_tour->setAccessibleName(m_tour->text());
    m_tour->updateGeometry();
}

// Empties the container first, then adds one row per style in the order of allStyles(). Without
// the clearing, each change of style or switch would append a second set of rows.
void GeneralPage::rebuildSoundRows()
{
    NoteStore &store = *m_model.store();
    auto *layout = m_soundRows->layout();
    clearLayout(layout);
    for (SpaceSoundStyle style : SpaceSoundSynth::allStyles()) {
        auto *row = new SpaceSoundOptionRow(style, style == store.soundStyle(), store.soundEnabled(), m_soundRows);
        // `style` is copied because the handler runs long after the loop has moved on. Capturing
        // the reference `store` by reference refers to the NoteStore itself, not to the local
        // name, so it remains valid after this method returns.
        connect(row, &SpaceSoundOptionRow::select, &store, [&store, style] { store.setSoundStyle(style); });
        connect(row, &SpaceSoundOptionRow::preview, this, [&store, style] {
            // A library always has a space once loaded; without one there is nothing to play for.
            if (store.library().spaces.isEmpty())
                return;
            // The row's own style is passed instead of the stored one, so a preview can play a
            // sound that is not selected and leaves the setting as it was.
            SpaceSoundPlayer::shared().play(store.currentSpace().id, store.soundVolume(), style);
        });
        layout->addWidget(row);
    }
}

// --- Appearance page ----------------------------------------------------------------------------

AppearancePage::AppearancePage(SettingsWindowModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    NoteStore &store = *model.store();
    auto *column = pageColumn(this);

    auto *colour = new SettingsSection(QStringLiteral("Color & material"), this);
    // The entries must stay in this order: the `appearances` list below turns an index into a
    // value, and refresh() uses the stored enum's number as the index.
    m_appearance = new SettingsChoiceMenu({"System", "Light", "Dark"}, 0, QStringLiteral("Appearance"));
    m_appearance->setObjectName(QStringLiteral("appearanceMenu"));
    colour->addRow(new SettingsRow(QStringLiteral("Appearance"),
                                   QStringLiteral("Follow the system, or choose light or dark for Quillnest."), m_appearance,
                                   colour));
    m_glass = new SettingsChoiceMenu({"Clear", "Frosted"}, 0, QStringLiteral("Glass finish"));
    m_glass->setObjectName(QStringLiteral("glassMenu"));
    colour->addRow(new SettingsRow(QStringLiteral("Glass finish"),
                                   QStringLiteral("Choose the clarity of the floating notes window."), m_glass, colour));
    m_tint = new SettingsSliderRow(QStringLiteral("Surface tint"), QStringLiteral("Add a little color over the window blur."),
                                   0, 0.6, colour);
    m_tint->setObjectName(QStringLiteral("tintRow"));
    colour->addRow(m_tint);
    column->addWidget(colour);

    auto *interface = new SettingsSection(QStringLiteral("Interface"), this);
    m_font = new SettingsChoiceMenu({"System", "Claude-inspired"}, 0, QStringLiteral("Interface font"));
    m_font->setObjectName(QStringLiteral("interfaceFontMenu"));
    interface->addRow(new SettingsRow(QStringLiteral("Interface font"),
                                      QStringLiteral("Changes the notes window controls, not your note content."), m_font,
                                      interface));
    auto *restore = new SettingsActionButton(QStringLiteral("Restore defaults"), SettingsActionButton::Kind::secondary);
    restore->setObjectName(QStringLiteral("restoreAppearanceDefaults"));
    interface->addRow(new SettingsRow(
        QStringLiteral("Restore appearance defaults"),
        QStringLiteral("Resets theme, glass, tint, interface font, header behavior, and note-card preferences."), restore,
        interface));
    column->addWidget(interface);

    auto *cards = new SettingsSection(QStringLiteral("Note cards"), this);
    m_zoom = new PopupStepper();
    m_zoom->setObjectName(QStringLiteral("zoomStepper"));
    m_zoom->setLabels(QStringLiteral("Decrease note-card text size"), QStringLiteral("Increase note-card text size"));
    using B = KeyboardShortcutBinding;
    // The multi-argument arg() fills all three markers in one pass, so a percent sign inside a key
    // name could not be mistaken for another marker.
    cards->addRow(new SettingsRow(QStringLiteral("Text size"),
                                  QStringLiteral("Use %1 or %2 on the note list. %3 resets the size.")
                                      .arg(B{24, B::commandMask}.display(), B{27, B::commandMask}.display(),
                                           B{29, B::commandMask}.display()),
                                  m_zoom, cards));
    m_subtitles = switchRow(cards, QStringLiteral("Show subtitles"), QStringLiteral("Show one line of text below each note title."),
                            QStringLiteral("Show note subtitles"), QStringLiteral("subtitlesSwitch"));
    column->addWidget(cards);

    // Maps a menu index to a value: choosing "Dark" gives 2, and appearances[2] is dark. The
    // handler captures a copy, since this local list ends with the constructor.
    const QList<AppAppearance> appearances = {AppAppearance::system, AppAppearance::light, AppAppearance::dark};
    connect(m_appearance, &SettingsChoiceMenu::chosen, &store, [&store, appearances](int i) { store.setAppearance(appearances[i]); });
    // Index 0 means clear and anything else frosted; refresh() applies the same mapping in
    // reverse. The font menu below works the same way, with system at 0.
    connect(m_glass, &SettingsChoiceMenu::chosen, &store,
            [&store](int i) { store.setGlassStyle(i == 0 ? GlassStyle::clear : GlassStyle::frosted); });
    connect(m_tint, &SettingsSliderRow::valueChanged, &store, &NoteStore::setSurfaceOpacity);
    connect(m_font, &SettingsChoiceMenu::chosen, &store,
            [&store](int i) { store.setAppFontStyle(i == 0 ? AppFontStyle::system : AppFontStyle::claude); });
    connect(restore, &QPushButton::clicked, &store, &NoteStore::resetAppearance);
    // The page passes only -1 or 1. The resulting percentage is read back from noteListZoom() in
    // refresh().
    connect(m_zoom, &PopupStepper::decrease, &store, [&store] { store.adjustNoteListZoom(-1); });
    connect(m_zoom, &PopupStepper::increase, &store, [&store] { store.adjustNoteListZoom(1); });
    connect(m_subtitles, &QAbstractButton::toggled, &store, &NoteStore::setShowNoteSubtitles);
    // The signal carries the changed key, but refresh() takes no argument; Qt lets a slot accept
    // fewer arguments than the signal sends.
    connect(&store, &NoteStore::settingChanged, this, &AppearancePage::refresh);
    refresh();
}

void AppearancePage::refresh()
{
    NoteStore &store = *m_model.store();
    // Uses the enum's number as the menu index, so system, light and dark must be numbered 0, 1
    // and 2.
    m_appearance->setSelected(int(store.appearance()));
    m_glass->setSelected(store.glassStyle() == GlassStyle::clear ? 0 : 1);
    m_tint->setValue(store.surfaceOpacity(), SettingsFormat::percentOf(store.surfaceOpacity(), 0.6));
    m_font->setSelected(store.appFontStyle() == AppFontStyle::system ? 0 : 1);
    const qint64 zoom = store.noteListZoom();
    m_zoom->setValue(QString::number(zoom) + QStringLiteral("%"));
    // The buttons work between 80 and 180: at 80 only increasing is possible, at 180 only
    // decreasing, and at 100 both.
    m_zoom->setCanDecrease(zoom > 80);
    m_zoom->setCanIncrease(zoom < 180);
    m_subtitles->setCheckedQuietly(store.showNoteSubtitles());
}

// --- Writing page -------------------------------------------------------------------------------

void configureSizeStepper(PopupStepper *stepper, qint64 size)
{
    // Serves both the everyday and the Zen stepper. The bounds 10 and 24 repeat the clamps in the
    // WritingPage handlers and must change with them. At 24 pt the increase button is off; at 23
    // pt both are on.
    stepper->setValue(QString::number(size) + QStringLiteral(" pt"));
    stepper->setCanDecrease(size > 10);
    stepper->setCanIncrease(size < 24);
}

WritingPage::WritingPage(SettingsWindowModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    NoteStore &store = *model.store();
    auto *column = pageColumn(this);
    // This one list supplies the menu titles, the lookup of a chosen style and, in refresh(), the
    // index of the stored style, so all three agree on the order.
    const QList<NoteFontStyle> &styles = NoteFontStyles::all();

    auto *everyday = new SettingsSection(QStringLiteral("Everyday notes"), this);
    m_style = new SettingsChoiceMenu(titlesOf(styles), 0, QStringLiteral("Text style"));
    m_style->setObjectName(QStringLiteral("textStyleMenu"));
    everyday->addRow(new SettingsRow(QStringLiteral("Text style"), QStringLiteral("Applies to notes throughout your library."),
                                     m_style, everyday));
    m_size = new PopupStepper();
    m_size->setObjectName(QStringLiteral("textSizeStepper"));
    m_size->setLabels(QStringLiteral("Decrease text size"), QStringLiteral("Increase text size"));
    everyday->addRow(new SettingsRow(QStringLiteral("Text size"), std::nullopt, m_size, everyday));

    // Describes a slider that edits one double in NoteAppearance. The pointer to member `field`
    // lets a single loop create, connect and refresh all the rows, so another such setting needs
    // only another entry in the table.
    struct AppearanceSliderRow {
        const char *title;
        const char *detail;
        double lower, upper;
        double NoteAppearance::*field;
        std::function<QString(double)> label;
    };
    const QList<AppearanceSliderRow> sliderRows = {
        {"Line height", "Space between lines in the editor.", 0.9, 1.8, &NoteAppearance::lineHeight,
         [](double v) { return SettingsFormat::lineHeight(v); }},
        {"Paragraph spacing", "Space after paragraphs and headings.", 0, 24, &NoteAppearance::paragraphSpacing,
         [](double v) { return SettingsFormat::points(v, 0); }},
        {"List spacing", "Space between bullet and checklist items.", 0, 20, &NoteAppearance::listSpacing,
         [](double v) { return SettingsFormat::points(v, 0); }},
        {"Letter spacing", "Fine-tune how close characters sit.", -0.5, 2.0, &NoteAppearance::letterSpacing,
         [](double v) { return SettingsFormat::points(v, 1); }},
        {"Note block opacity", "Opacity of the note block over its blur.", 0, 1, &NoteAppearance::backgroundOpacity,
         [](double v) { return SettingsFormat::percentOf(v, 1); }},
        {"Content opacity", "Body text, lists, and checklist text. Headings stay at full opacity.", 0, 1,
         &NoteAppearance::contentOpacity, [](double v) { return SettingsFormat::percentOf(v, 1); }},
    };
    for (const AppearanceSliderRow &slider : sliderRows) {
        auto *row = new SettingsSliderRow(QString::fromUtf8(slider.title), QString::fromUtf8(slider.detail), slider.lower,
                                          slider.upper, everyday);
        // The name is derived from the visible title, so rewording a title also changes the name
        // by which its row is found.
        row->setObjectName(QStringLiteral("slider-") + QString::fromUtf8(slider.title));
        everyday->addRow(row);
        // `slider` refers to an element of a local list that is gone once the constructor returns,
        // so the handlers keep copies of the member pointer and the label function.
        const auto field = slider.field;
        // Dragging line height to 1.4 sets only lineHeight in a copy of the current appearance.
        // The inner lambda may capture by reference because editNote() runs it before returning.
        connect(row, &SettingsSliderRow::valueChanged, this,
                [this, field](double v) { editNote([&](NoteAppearance &a) { a.*field = v; }); });
        // Pairs the row with a function that reads its field again and updates both value and
        // label. refresh() calls these without knowing which field each one shows.
        m_sliders.append({row, [this, row, field, label = slider.label] {
                              const double v = m_model.store()->noteAppearance().*field;
                              row->setValue(v, label(v));
                          }});
    }
    column->addWidget(everyday);

    auto *zen = new SettingsSection(QStringLiteral("Zen mode"), this);
    m_zenTheme = new SettingsChoiceMenu({"Light", "Dark"}, -1, QStringLiteral("Zen theme"));
    m_zenTheme->setObjectName(QStringLiteral("zenThemeMenu"));
    // Only light and dark are offered; a stored "system" still reads as such, with nothing checked.
    m_zenTheme->setChoices({0, 1}, [](const QVariant &v) {
        return v.toInt() == 0 ? QStringLiteral("Light") : v.toInt() == 1 ? QStringLiteral("Dark") : QStringLiteral("System");
    });
    zen->addRow(new SettingsRow(QStringLiteral("Zen theme"), QStringLiteral("Choose a separate light or dark focus canvas."),
                                m_zenTheme, zen));
    m_zenStyle = new SettingsChoiceMenu(titlesOf(styles), 0, QStringLiteral("Zen text style"));
    m_zenStyle->setObjectName(QStringLiteral("zenTextStyleMenu"));
    zen->addRow(new SettingsRow(QStringLiteral("Zen text style"), std::nullopt, m_zenStyle, zen));
    m_zenSize = new PopupStepper();
    m_zenSize->setObjectName(QStringLiteral("zenTextSizeStepper"));
    m_zenSize->setLabels(QStringLiteral("Decrease text size"), QStringLiteral("Increase text size"));
    zen->addRow(new SettingsRow(QStringLiteral("Zen text size"), std::nullopt, m_zenSize, zen));
    // This slider stays out of the table above because its value has its own getter and setter on
    // the store and is not a NoteAppearance field. Its label is measured against 1, not against
    // the upper bound, so the ends of the range stand for 25 and 95 percent.
    auto *glass = new SettingsSliderRow(QStringLiteral("Zen background glass"),
                                        QStringLiteral("Control how much of the desktop shows through."), 0.25, 0.95, zen);
    glass->setObjectName(QStringLiteral("slider-Zen background glass"));
    zen->addRow(glass);
    // Joining m_sliders lets the loop in refresh() update this row along with the table's rows.
    m_sliders.append({glass, [this, glass] {
                          const double v = m_model.store()->zenGlassOpacity();
                          glass->setValue(v, SettingsFormat::percentOf(v, 1));
                      }});
    column->addWidget(zen);

    // value(i) gives a default-constructed style for an index outside the list, where operator[]
    // would require a valid one.
    connect(m_style, &SettingsChoiceMenu::chosen, this,
            [this, styles](int i) { editNote([&](NoteAppearance &a) { a.fontStyle = styles.value(i); }); });
    // The clamp holds the limit whatever state the button is in: at 10, max(9, 10) leaves 10. The
    // type is spelled out because std::max needs both arguments to have the same type, and the
    // literal is an int.
    connect(m_size, &PopupStepper::decrease, this,
            [this] { editNote([](NoteAppearance &a) { a.fontSize = std::max<qint64>(a.fontSize - 1, 10); }); });
    connect(m_size, &PopupStepper::increase, this,
            [this] { editNote([](NoteAppearance &a) { a.fontSize = std::min<qint64>(a.fontSize + 1, 24); }); });
    // Only light or dark can be written from here, so once a choice is made this menu cannot
    // return the theme to "System".
    connect(m_zenTheme, &SettingsChoiceMenu::chosen, &store,
            [&store](int i) { store.setZenTheme(i == 0 ? AppAppearance::light : AppAppearance::dark); });
    connect(m_zenStyle, &SettingsChoiceMenu::chosen, this,
            [this, styles](int i) { editZen([&](NoteAppearance &a) { a.fontStyle = styles.value(i); }); });
    // The limits match the everyday stepper, but the edit goes through editZen(), so the two sizes
    // change independently.
    connect(m_zenSize, &PopupStepper::decrease, this,
            [this] { editZen([](NoteAppearance &a) { a.fontSize = std::max<qint64>(a.fontSize - 1, 10); }); });
    connect(m_zenSize, &PopupStepper::increase, this,
            [this] { editZen([](NoteAppearance &a) { a.fontSize = std::min<qint64>(a.fontSize + 1, 24); }); });
    connect(glass, &SettingsSliderRow::valueChanged, &store, &NoteStore::setZenGlassOpacity);
    connect(&store, &NoteStore::settingChanged, this, &WritingPage::refresh);
    refresh();
}

// Changes one part of the everyday appearance by reading the whole value, applying `edit` to a
// copy and storing the copy. Starting from the current value preserves the fields that `edit`
// leaves alone. After a failed load the edit is dropped, so nothing based on that state is written
// back.
void WritingPage::editNote(const std::function<void(NoteAppearance &)> &edit)
{
    NoteStore &store = *m_model.store();
    if (store.loadFailed())
        return;
    NoteAppearance value = store.noteAppearance();
    edit(value);
    store.setNoteAppearance(value);
}

// Does for the Zen appearance what editNote() does for the everyday one, including dropping edits
// after a failed load. On this page it carries only the font style and size.
void WritingPage::editZen(const std::function<void(NoteAppearance &)> &edit)
{
    NoteStore &store = *m_model.store();
    if (store.loadFailed())
        return;
    NoteAppearance value = store.zenAppearance();
    edit(value);
    store.setZenAppearance(value);
}

void WritingPage::refresh()
{
    NoteStore &store = *m_model.store();
    const QList<NoteFontStyle> &styles = NoteFontStyles::all();
    // indexOf() returns -1 for a stored style that is not in the list, and that is then passed on
    // as the selection.
    m_style->setSelected(int(styles.indexOf(store.noteAppearance().fontStyle)));
    configureSizeStepper(m_size, store.noteAppearance().fontSize);
    // Runs the update functions gathered in the constructor, which cover the six appearance
    // sliders and the Zen glass slider.
    for (const auto &slider : m_sliders)
        slider.second();
    // A stored "system" Zen theme is among neither choice: the button reads "System", nothing is checked.
    const AppAppearance theme = store.zenTheme();
    // Light becomes 0, dark 1 and anything else -1. Unlike the Appearance menu, this one cannot
    // use the enum's number directly, because it has no entry for system.
    m_zenTheme->setSelected(theme == AppAppearance::light ? 0 : theme == AppAppearance::dark ? 1 : -1);
    m_zenStyle->setSelected(int(styles.indexOf(store.zenAppearance().fontStyle)));
    configureSizeStepper(m_zenSize, store.zenAppearance().fontSize);
}

// Returns a function that holds its own copies of the desktop port pointer and the folder path, so
// it can be called long after this one has returned. It creates a new widget on each successful
// call and gives it the parent passed in.
std::function<QWidget *(SettingsPage, SettingsWindowModel &, QWidget *)>
makeSettingsPagesFactory(std::shared_ptr<SettingsDesktopPort> desktop, QString diagnosticsFolder)
{
    return [desktop, diagnosticsFolder](SettingsPage page, SettingsWindowModel &model, QWidget *parent) -> QWidget * {
        // This check guards the page constructors, which dereference the store at once. Callers
        // must be ready for a null result.
        if (!model.store())
            return nullptr;
        switch (page) {
        case SettingsPage::general:
            return new GeneralPage(model, parent);
        case SettingsPage::appearance:
            return new AppearancePage(model, parent);
        case SettingsPage::writing:
            return new WritingPage(model, parent);
        case SettingsPage::account:
            // The clock is passed as a function, not as a fixed time, so the view gets the current
            // time whenever it calls it.
            return new AccountView(model, [] { return Timestamp::now(); }, parent);
        case SettingsPage::about:
            // Without a desktop port from the caller, the page gets a WidgetDesktopPort built on
            // the parent widget, made afresh each time this page is created.
            return new AboutPage(model, desktop ? desktop : std::make_shared<WidgetDesktopPort>(parent), diagnosticsFolder,
                                 parent);
        default:
            // Pages not named in this switch are left to the library factory, so a new
            // SettingsPage value arrives there unless it gets a case above.
            return libraryPagesFactory(page, model, parent);
        }
    };
}

}  // namespace Inkbay
