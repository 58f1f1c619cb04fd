// The texts and marks that were hardest to read, each measured from the pixels of the view that draws
// it, in the application's light and dark palettes: text at 4.5:1 against what lies behind it where it
// is drawn (a highlighted, hovered or pressed row's fill over the surface, the glass of a translucent
// window over what shows through it), large text and marks (a selection, a switch, a symbol) at 3:1.
#include "Inkbay/App/QuickStartViews.h"
#include "Inkbay/App/ZenModeView.h"
#include "Inkbay/App/ZenPanel.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Editor/Views/SlashCommandMenu.h"
#include "Inkbay/MainWindow/Header/ActionPopovers.h"
#include "Inkbay/MainWindow/Header/NoteActionRow.h"
#include "Inkbay/MainWindow/List/HeaderBar.h"
#include "Inkbay/MainWindow/List/NoteCardPainter.h"
#include "Inkbay/MainWindow/Popovers/NoteExportPopover.h"
#include "Inkbay/MainWindow/Spaces/SpaceListPicker.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"
#include "tests/mainwindow/Snapshots.h"
#include "PixelContrast.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using namespace Inkbay;
namespace Colours = AppDesign::Colours;

namespace {

// What a case measures: the picture of the view, the area of the text or mark in it, the surface it
// lies on (an area of that surface when the text's own area is mostly the text's fill).
struct Measured {
    QImage image;
    QRect area;
    std::optional<QRect> surfaceArea;
    bool fillAgainstSurface = false;  // the mark is the fill of `area` itself, against `surfaceArea`
};

QImage picture(QWidget &w)
{
    return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QRect areaOf(const QWidget *child, const QWidget *root)
{
    return {child->mapTo(root, QPoint(0, 0)), child->size()};
}

// A view shown on the panel's window colour, as the program shows it.
struct Shown {
    explicit Shown(bool dark)
    {
        AppDesign::installStyle();
        Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
        host.setPalette(Colours::windowPalette(dark));
        host.setAutoFillBackground(true);
        layout = new QVBoxLayout(&host);
        layout->setContentsMargins(20, 20, 20, 20);
    }
    void show()
    {
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        QCoreApplication::processEvents();
    }
    QWidget host;
    QVBoxLayout *layout;
};

// The space switcher with its first space chosen, on the popover's surface.
struct Switcher {
    explicit Switcher(bool dark) : shown(dark)
    {
        for (const char *name : {"Work", "Home", "Garden"}) {
            Space space;
            space.id = QUuid::createUuid();
            space.name = QString::fromLatin1(name);
            inputs.spaces.append(space);
        }
        inputs.selectedSpaceID = inputs.spaces.first().id;
        auto *surface = new PopupGlassSurface(16, &shown.host);
        surface->setContent(picker = new MainWindow::SpaceListPicker(inputs, {}));
        shown.host.resize(360, 420);
        surface->setGeometry(10, 10, 340, 400);
        shown.show();
    }
    QWidget *row(int i) const
    {
        return picker->findChild<QWidget *>(QStringLiteral("spaceRow-") + inputs.spaces[i].id.toString(QUuid::WithoutBraces));
    }
    Shown shown;
    MainWindow::SpaceSwitcherInputs inputs;
    MainWindow::SpaceListPicker *picker = nullptr;
};

Measured switcherRow(bool dark)
{
    Switcher s(dark);
    const QImage image = picture(s.shown.host);
    const QRect chosen = areaOf(s.row(0), &s.shown.host);
    const QRect other = areaOf(s.row(1), &s.shown.host);
    // The inside of the chosen row's shape, against the surface the other rows lie on.
    return {image, QRect(chosen.left() + 12, chosen.top() + 8, 8, chosen.height() - 16),
            QRect(other.left() + 12, other.top() + 8, 8, other.height() - 16), true};
}

Measured switcherCheck(bool dark)
{
    Switcher s(dark);
    const QImage image = picture(s.shown.host);
    const QRect chosen = areaOf(s.row(0), &s.shown.host);
    return {image, QRect(chosen.right() - 30, chosen.top() + 10, 22, chosen.height() - 20), std::nullopt};
}

// The settings window on a page, in the appearance.
struct Settings {
    Settings(bool dark, const char *page) : shown(dark)
    {
        store = f.open(f.library({f.space(QStringLiteral("Work"), {f.note(QStringLiteral("a"))})}));
        window = std::make_unique<SettingsWindow>(store.get(), QString::fromLatin1(page), AccountPage::profile,
                                                  makeSettingsPagesFactory(nullptr, f.dir.path()));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    Measured label(const std::function<bool(QLabel *)> &which)
    {
        const QImage image = picture(*window);
        for (QLabel *label : window->findChildren<QLabel *>())
            if (label->isVisible() && !label->text().isEmpty() && which(label))
                return {image, label->contentsRect().translated(label->mapTo(window.get(), QPoint(0, 0))), std::nullopt};
        ADD_FAILURE() << "no such text on the page";
        return {image, QRect(), std::nullopt};
    }
    Shown shown;
    StoreTest::StoreFixture f;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<SettingsWindow> window;
};

Measured settingsRowDetail(bool dark)
{
    Settings s(dark, "general");
    return s.label([](QLabel *l) {
        for (QWidget *w = l->parentWidget(); w; w = w->parentWidget())
            if (auto *row = qobject_cast<SettingsRow *>(w))
                return row->detailLabel() == l;
        return false;
    });
}

Measured settingsSectionHeading(bool dark)
{
    Settings s(dark, "general");
    return s.label([](QLabel *l) { return qobject_cast<SettingsSectionHeading *>(l) != nullptr; });
}

Measured settingsSliderValue(bool dark)
{
    Settings s(dark, "writing");
    return s.label([](QLabel *l) { return l->objectName() == QStringLiteral("sliderValueLabel"); });
}

Measured settingsSidebarHeading(bool dark)
{
    Settings s(dark, "general");
    return s.label([](QLabel *l) { return l->objectName() == QStringLiteral("sidebarHeading-PREFERENCES"); });
}

// The welcome card over the panel's window colour.
Measured welcome(bool dark, const std::function<QRect(QuickStartWelcomeView &)> &where)
{
    Shown shown(dark);
    auto *card = new QuickStartWelcomeView(AppFontStyle::system, {}, {}, &shown.host);
    card->setFixedWidth(320);
    shown.layout->addWidget(card);
    shown.show();
    return {picture(shown.host), where(*card).translated(card->mapTo(&shown.host, QPoint(0, 0))), std::nullopt};
}

Measured welcomeNotNow(bool dark)
{
    return welcome(dark, [](QuickStartWelcomeView &card) {
        auto *skip = card.findChild<QPushButton *>(QStringLiteral("quickStartSkip"));
        return skip ? areaOf(skip, &card) : QRect();
    });
}

Measured welcomeSteps(bool dark)
{
    return welcome(dark, [](QuickStartWelcomeView &card) {
        for (QLabel *label : card.findChildren<QLabel *>())
            if (label->text() == QuickStartTexts::stepsLabel)
                return areaOf(label, &card);
        return QRect();
    });
}

// The card menu's "Delete note…" on the popover's surface.
Measured cardMenuDelete(bool dark)
{
    Shown shown(dark);
    MainWindow::ActionRowContent remove(MainWindow::ActionRowCommand::deleteContextNote, QStringLiteral("Delete note…"), QStringLiteral("trash"));
    remove.destructive = true;
    const QList<MainWindow::ActionRowContent> rows{
        MainWindow::ActionRowContent(MainWindow::ActionRowCommand::moveTo, QStringLiteral("Move to"), QStringLiteral("folder")), remove};
    auto *surface = new PopupGlassSurface(16, &shown.host);
    auto *column = new MainWindow::ActionColumn(rows, AppFontStyle::system, {});
    surface->setContent(column);
    shown.host.resize(360, 300);
    surface->setGeometry(10, 10, 340, 280);
    shown.show();
    auto *row = column->findChild<QWidget *>(QStringLiteral("actionRow.Delete note…"));
    return {picture(shown.host), row ? areaOf(row, &shown.host).adjusted(34, 4, -4, -4) : QRect(), std::nullopt};
}


// A popover's content on the popover's surface, as the program shows it without a compositor.
PopupGlassSurface *onPopoverSurface(Shown &shown, QWidget *content, double cornerRadius)
{
    auto *surface = new PopupGlassSurface(cornerRadius, &shown.host);
    surface->setTranslucentWindow(false);
    surface->setContent(content);
    content->adjustSize();
    const QMargins margins = PopupGlassSurfaceLook::shadowMargins();
    surface->setGeometry(QRect(QPoint(10, 10), content->size().grownBy(margins)));
    shown.host.resize(surface->geometry().size() + QSize(20, 20));
    return surface;
}

// Hover and press feedback shows at once, as it does with Reduce Motion.
struct WithoutMotion {
    WithoutMotion() { AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, true); }
    ~WithoutMotion() { AccessibilityPreferences::shared().setOverride(AccessibilityPreferences::Preference::reduceMotion, std::nullopt); }
};

void pointerEnters(QWidget *widget)
{
    const QPointF inside = QRectF(widget->rect()).center();
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &enter);
    QMouseEvent move(QEvent::MouseMove, inside, widget->mapToGlobal(inside), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// The block menu's main page, its first row (Heading, which leads to a page) highlighted; the pointer
// over the third row.
struct SlashMenu {
    explicit SlashMenu(bool dark) : shown(dark)
    {
        menu = new SlashCommandMenu(model);
        onPopoverSurface(shown, menu, 14);
        shown.show();
        layout = menu->currentLayout();
        const QPointF over = layout.rows[2].frame.center();
        QMouseEvent move(QEvent::MouseMove, over, menu->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &move);
        EXPECT_EQ(menu->hoveredRow(), 2);
        QCoreApplication::processEvents();
    }
    Measured at(const QRectF &frame)
    {
        return {picture(shown.host), frame.toAlignedRect().translated(menu->mapTo(&shown.host, QPoint(0, 0))), std::nullopt};
    }
    Shown shown;
    SlashCommandMenuModel model;
    SlashCommandMenu *menu = nullptr;
    SlashMenuLayout layout;
};

Measured slashHighlightedHint(bool dark)
{
    SlashMenu m(dark);
    return m.at(m.layout.rows[0].hintFrame);
}

Measured slashHoveredHint(bool dark)
{
    SlashMenu m(dark);
    return m.at(m.layout.rows[2].hintFrame);
}

Measured slashHighlightedChevron(bool dark)
{
    SlashMenu m(dark);
    return m.at(m.layout.rows[0].disclosureFrame.value_or(QRectF()));
}

// The export popover with the pointer over its first format, pressed or not: that format's
// description, or its chevron.
Measured exportRow(bool dark, bool pressed, bool chevron = false)
{
    WithoutMotion still;
    Shown shown(dark);
    auto *popover = new MainWindow::NoteExportPopover(AppFontStyle::system);
    onPopoverSurface(shown, popover, 16);
    shown.show();
    auto *button = popover->button(NoteExportFormats::all().first());
    pointerEnters(button);
    if (pressed)
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    QCoreApplication::processEvents();
    const QImage image = picture(shown.host);
    if (pressed)
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    const QRect area = areaOf(button, &shown.host);
    if (chevron)
        return {image, QRect(area.right() - 20, area.center().y() - 6, 12, 12), std::nullopt};
    // Below the title: 8 above it, its line, 2 between.
    const int top = 8 + int(std::ceil(QFontMetricsF(button->font()).height())) + 2;
    return {image, area.adjusted(40, top, -24, -6), std::nullopt};
}

Measured exportHoveredDescription(bool dark) { return exportRow(dark, false); }
Measured exportHoveredChevron(bool dark) { return exportRow(dark, false, true); }
Measured exportPressedDescription(bool dark) { return exportRow(dark, true); }

// The settings' sound choices: the chosen sound's detail, and that of a sound under the pointer.
Measured soundRowDetail(bool dark, bool chosen)
{
    WithoutMotion still;
    Settings s(dark, "general");
    s.store->setSoundEnabled(true);
    QCoreApplication::processEvents();
    SpaceSoundOptionRow *row = nullptr;
    for (SpaceSoundOptionRow *r : s.window->findChildren<SpaceSoundOptionRow *>())
        if (r->isVisible() && r->isSelected() == chosen && !row)
            row = r;
    if (!row) {
        ADD_FAILURE() << "no such sound row";
        return {};
    }
    if (auto *detail = s.window->findChild<QScrollArea *>(QStringLiteral("settingsDetail")))
        detail->ensureWidgetVisible(row, 0, 40);
    if (!chosen)
        pointerEnters(row);
    QCoreApplication::processEvents();
    return s.label([row](QLabel *l) { return row->isAncestorOf(l) && qobject_cast<TonedLabel *>(l) != nullptr; });
}

Measured soundChosenDetail(bool dark) { return soundRowDetail(dark, true); }
Measured soundHoveredDetail(bool dark) { return soundRowDetail(dark, false); }

// A switch that is off on the settings' first page: its track against the section around it, and its
// knob against the track.
struct OffSwitch {
    explicit OffSwitch(bool dark) : s(dark, "general")
    {
        for (ToggleSwitch *candidate : s.window->findChildren<ToggleSwitch *>())
            if (candidate->isVisible() && candidate->isEnabled() && !candidate->isChecked() && !toggle)
                toggle = candidate;
        EXPECT_NE(toggle, nullptr) << "no switch is off";
        image = picture(*s.window);
    }
    QRect area() const { return toggle ? areaOf(toggle, s.window.get()) : QRect(); }
    // Between the knob and the right end.
    QRect track() const { return QRect(area().right() - 11, area().center().y() - 2, 4, 4); }
    Settings s;
    ToggleSwitch *toggle = nullptr;
    QImage image;
};

Measured offSwitchTrack(bool dark)
{
    OffSwitch o(dark);
    // Left of the switch lies the row's own surface.
    return {o.image, o.track(), QRect(o.area().left() - 12, o.area().center().y() - 2, 6, 4), true};
}

Measured offSwitchKnob(bool dark)
{
    OffSwitch o(dark);
    const QRect knob(o.area().left() + 8, o.area().center().y() - 2, 4, 4);
    return {o.image, knob, o.track(), true};
}

// A search result's card in the list: the space name and the link and task symbols beside the title.
Measured searchCard(bool dark, bool symbols)
{
    Shown shown(dark);
    MainWindow::NoteListPaintStyle style;
    style.palette = shown.host.palette();
    style.glass = GlassPainter::look(GlassEnvironment::current(), false);
    MainWindow::NoteCardContent content;
    content.title = QStringLiteral("Groceries");
    content.spaceName = QStringLiteral("Work");
    content.indicators.hasLink = true;
    content.indicators.hasTask = true;
    content.layout = MainWindow::CardLayoutKind::excerpt;
    QImage image(360, 120, QImage::Format_RGB32);
    image.fill(style.palette.color(QPalette::Window));
    const QRectF card(12, 20, 336, 64);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        MainWindow::NoteCardPainter::paintCard(painter, card, content, style, 0);
    }
    // From the right: the task symbol, the link symbol, the space name (10 pt, 8 apart).
    const double right = card.right() - 12;
    const double width = QFontMetricsF(style.listFont(10, QFont::Medium)).horizontalAdvance(content.spaceName.value()) + 1;
    const QRectF row(card.left(), card.center().y() - 10, card.width(), 20);
    const QRectF area = symbols ? QRectF(right - 28, row.top(), 28, row.height())
                                : QRectF(right - 36 - width, row.top(), width, row.height());
    return {image, area.toAlignedRect(), std::nullopt};
}

Measured searchSpaceName(bool dark) { return searchCard(dark, false); }
Measured searchSymbols(bool dark) { return searchCard(dark, true); }

// The search's filter chips as they show beside each other on the panel, "All" chosen: the title of
// the chip `filter`.
Measured filterChipTitle(bool dark, SearchFilter filter)
{
    Shown shown(dark);
    auto *row = new QWidget(&shown.host);
    auto *chips = new QHBoxLayout(row);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    MainWindow::FilterChip *measured = nullptr;
    for (const MainWindow::FilterChipLook &look : MainWindow::filterChips(SearchFilter::all)) {
        auto *chip = new MainWindow::FilterChip(look, AppFontStyle::system, row);
        chips->addWidget(chip);
        if (look.filter == filter)
            measured = chip;
    }
    shown.layout->addWidget(row);
    shown.show();
    // Inside the capsule, clear of its border: the title on the chip's fill.
    return {picture(shown.host), measured ? areaOf(measured, &shown.host).adjusted(4, 3, -4, -3) : QRect(), std::nullopt};
}

Measured filterChipTasks(bool dark) { return filterChipTitle(dark, SearchFilter::tasks); }
Measured filterChipLinks(bool dark) { return filterChipTitle(dark, SearchFilter::links); }
Measured filterChipImages(bool dark) { return filterChipTitle(dark, SearchFilter::images); }

// The empty part of the sound volume's track, right of its fill: the slider's one sign of where its
// range ends, against the section it lies on just above it.
Measured volumeTrack(bool dark)
{
    Settings s(dark, "general");
    s.store->setSoundEnabled(true);
    s.store->setSoundVolume(0.05);
    QCoreApplication::processEvents();
    auto *row = s.window->findChild<QWidget *>(QStringLiteral("volumeRow"));
    auto *slider = row ? row->findChild<GlassValueSlider *>() : nullptr;
    if (!slider || !slider->isEnabled()) {
        ADD_FAILURE() << "no volume slider that can be moved";
        return {};
    }
    if (auto *detail = s.window->findChild<QScrollArea *>(QStringLiteral("settingsDetail")))
        detail->ensureWidgetVisible(slider, 0, 40);
    QCoreApplication::processEvents();
    const QImage image = picture(*s.window);
    const QRect area = areaOf(slider, s.window.get());
    const int end = area.left() + int(slider->geometryModel().position(slider->upper()));
    const int mid = area.top() + slider->height() / 2;
    return {image, QRect(end - 12, mid - 1, 6, 2), QRect(end - 12, mid - 9, 6, 4), true};
}

// Zen mode on an open note, in the Zen theme of the appearance, with the backdrop's glass at an
// opacity, as the screen shows the translucent window over what lies behind it at its least
// favourable: black under the light theme (which is also what shows without a compositor), white under
// the dark one.
Measured zenExitHint(bool dark, double glass)
{
    AppDesign::installStyle();
    StoreTest::StoreFixture f;
    const Note note = f.note(QStringLiteral("Some words"));
    std::unique_ptr<NoteStore> store = f.open(f.library({f.space(QStringLiteral("Work"), {note})}));
    store->setSelectedNote(note.id);
    store->setZenGlassOpacity(glass);
    auto *view = new ZenModeView(*store, std::make_shared<FakeScheduler>(), true, {});
    ZenPanel window(view);
    window.setPalette(Colours::windowPalette(dark));
    view->applySettings();
    window.resize(900, 600);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    QImage shown(window.size(), QImage::Format_RGB32);
    shown.fill(dark ? Qt::white : Qt::black);
    {
        QPainter painter(&shown);
        painter.drawImage(0, 0, window.grab().toImage());
    }
    auto *hint = window.findChild<QLabel *>(QStringLiteral("zenExitHint"));
    return {shown, hint && hint->isVisible() ? areaOf(hint, &window) : QRect(), std::nullopt};
}

Measured zenExitHintThinGlass(bool dark) { return zenExitHint(dark, 0.25); }
Measured zenExitHintUsualGlass(bool dark) { return zenExitHint(dark, 0.71082763671875); }
Measured zenExitHintThickGlass(bool dark) { return zenExitHint(dark, 0.95); }

struct Case {
    const char *what;
    Measured (*measure)(bool dark);
    double bound;
};

const Case cases[] = {
    {"space switcher: the chosen row", switcherRow, Colours::kMarkContrast},
    {"space switcher: the chosen row's check mark", switcherCheck, Colours::kMarkContrast},
    {"settings: a row's detail", settingsRowDetail, Colours::kTextContrast},
    {"settings: a section heading", settingsSectionHeading, Colours::kTextContrast},
    {"settings: a slider's value", settingsSliderValue, Colours::kTextContrast},
    {"settings: a sidebar group heading", settingsSidebarHeading, Colours::kTextContrast},
    {"welcome card: \"Not now\"", welcomeNotNow, Colours::kTextContrast},
    {"welcome card: \"3 steps\"", welcomeSteps, Colours::kTextContrast},
    {"card menu: \"Delete note…\"", cardMenuDelete, Colours::kTextContrast},
    {"block menu: the highlighted row's hint", slashHighlightedHint, Colours::kTextContrast},
    {"block menu: a hovered row's hint", slashHoveredHint, Colours::kTextContrast},
    {"block menu: the highlighted row's chevron", slashHighlightedChevron, Colours::kMarkContrast},
    {"export: a hovered format's description", exportHoveredDescription, Colours::kTextContrast},
    {"export: a pressed format's description", exportPressedDescription, Colours::kTextContrast},
    {"export: a hovered format's chevron", exportHoveredChevron, Colours::kMarkContrast},
    {"settings: the chosen sound's detail", soundChosenDetail, Colours::kTextContrast},
    {"settings: a hovered sound's detail", soundHoveredDetail, Colours::kTextContrast},
    {"settings: a switch that is off, its track", offSwitchTrack, Colours::kMarkContrast},
    {"settings: a switch that is off, its knob", offSwitchKnob, Colours::kMarkContrast},
    {"search: the \"Tasks\" chip's title", filterChipTasks, Colours::kTextContrast},
    {"search: the \"Links\" chip's title", filterChipLinks, Colours::kTextContrast},
    {"search: the \"Images\" chip's title", filterChipImages, Colours::kTextContrast},
    {"settings: the volume track's empty part", volumeTrack, Colours::kMarkContrast},
    {"search result: the space name", searchSpaceName, Colours::kTextContrast},
    {"search result: link and task symbols", searchSymbols, Colours::kMarkContrast},
    {"Zen: \"Press Escape to exit\", thin glass", zenExitHintThinGlass, Colours::kTextContrast},
    {"Zen: \"Press Escape to exit\", usual glass", zenExitHintUsualGlass, Colours::kTextContrast},
    {"Zen: \"Press Escape to exit\", thick glass", zenExitHintThickGlass, Colours::kTextContrast},
};

class Contrast : public ::testing::TestWithParam<bool> {};

TEST_P(Contrast, EveryTextAndMarkReadsOnWhatLiesBehindIt)
{
    const bool dark = GetParam();
    std::printf("%-46s %s\n", "", dark ? "dark" : "light");
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Measured m = c.measure(dark);
        EXPECT_FALSE(m.area.isEmpty()) << "not found";
        if (m.area.isEmpty())
            continue;
        Snapshots::save(m.image, QStringLiteral("contrast-%1-%2").arg(index++).arg(dark ? "dark" : "light"));
        const QColor surface = PixelContrast::surfaceIn(m.image, m.surfaceArea.value_or(m.area));
        const double contrast = m.fillAgainstSurface ? Colours::contrastRatio(PixelContrast::surfaceIn(m.image, m.area), surface)
                                                     : PixelContrast::strongest(m.image, m.area, surface);
        std::printf("%-46s %5.2f:1 on %s\n", c.what, contrast, qPrintable(surface.name()));
        EXPECT_GE(contrast, c.bound) << "on " << surface.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Appearances, Contrast, ::testing::Values(false, true),
                         [](const auto &info) { return std::string(info.param ? "dark" : "light"); });

}  // namespace
