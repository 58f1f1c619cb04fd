/*
 * Tests the settings window and its controls as live widgets, sending them clicks and keys and
 * then reading back labels, geometry, the window's model and the note store. The control tests
 * build one widget on the stack, while the window tests go through a helper that opens a small
 * library and shows the window with a sample page in place of the real ones. Widgets inside the
 * window are looked up by object name, so those names are part of what is tested. Many checks come
 * after a call to processEvents, because layout and rebuilt content may only settle once pending
 * events have run.
 */
#include "Inkbay/Design/GlassValueSlider.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include "tests/library/StoreTestSupport.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include "Inkbay/Design/AlertSheet.h"
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// Sets the same colours for the active, inactive and disabled groups, so a window that does not
// have the focus during a test run is drawn no differently from one that has it.
QPalette paletteFor(bool dark)
{
    QPalette p;
    const QColor window = dark ? QColor(30, 30, 32) : QColor(246, 246, 248);
    const QColor text = dark ? QColor(235, 235, 240) : QColor(20, 20, 24);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Highlight, QColor(10, 110, 230));
    }
    return p;
}

// A page with a few rows, so that the frame shows real content in pictures and tests.
QWidget *samplePage(SettingsPage page, SettingsWindowModel &, QWidget *parent)
{
    // The column belongs to the parent passed in, and the sections below belong to the column, so
    // the whole page goes when its parent does.
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    auto *section = new SettingsSection(QStringLiteral("Essentials"), column);
    section->addRow(new SettingsRow(QStringLiteral("Keep window on top"),
                                    QStringLiteral("The panel stays above other windows."),
                                    new SettingsChoiceMenu({"Off", "On"}, 1), section));
    section->addRow(new SettingsStatisticRow(QStringLiteral("Notes"), 1234, std::nullopt, section));
    layout->addWidget(section);
    // Only the general page gets the notice and the working button; the other pages show the
    // single section above, whatever their name.
    if (page == SettingsPage::general) {
        auto *form = new SettingsFormSection(QStringLiteral("Getting started"), column);
        form->addWidget(new InlineNotice({QStringLiteral("The global shortcut is used by the system or another app."),
                                          FeedbackTone::warning},
                                         form));
        auto *working = new SettingsActionButton(QStringLiteral("Get started"), SettingsActionButton::Kind::primary);
        working->setWorking(true);
        form->addWidget(working);
        layout->addWidget(form);
    }
    return column;
}

// The members' order matters: they are destroyed from last to first, so the window goes before the
// store whose raw pointer it was given, and the store before the fixture that opened it.
struct Window {
    StoreFixture f;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<SettingsWindow> window;

    explicit Window(std::optional<QString> section = std::nullopt, bool dark = false)
    {
        // Work comes first and Home second; the deletion test picks Home by its index 1, so keep
        // this order.
        store = f.open(f.library({f.space("Work", {f.note("a")}), f.space("Home")}));
        window = std::make_unique<SettingsWindow>(store.get(), section, AccountPage::profile, samplePage);
        // Set before show, so that the first paint already has the wanted colours.
        window->setPalette(paletteFor(dark));
        window->show();
    }
    // Searches the whole tree below the window and gives null when no widget has both the name and
    // the type.
    template <typename T> T *find(const QString &name) const { return window->findChild<T *>(name); }
};

}  // namespace

TEST(SettingsControlsTest, WorkingButtonSpinsCannotBePressedAndKeepsItsName)
{
    int presses = 0;
    SettingsActionButton button(QStringLiteral("Sync now"), SettingsActionButton::Kind::secondary, true);
    QObject::connect(&button, &QPushButton::clicked, [&] { ++presses; });
    button.resize(button.sizeHint());
    button.show();
    // Measured before the button starts working, as the width that the spinner must add to.
    const int idleWidth = button.sizeHint().width();
    button.setWorking(true);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_TRUE(button.spinner()->isVisible());
    EXPECT_GT(button.sizeHint().width(), idleWidth);  // room for the spinner before the title
    // The click is sent to the button although it is disabled; the count must stay at 0.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 0);
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Sync now");
    EXPECT_TRUE(button.isDestructive());
    button.setWorking(false);
    // The same click now counts, which shows that the 0 above came from the working state and not
    // from a missing connection.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST(SettingsControlsTest, DisabledSliderRowIgnoresKeysAndNoticesPickTheirIcons)
{
    SettingsSliderRow row(QStringLiteral("Volume"), QStringLiteral("How loud the cue is."), 0, 1);
    // No step from 0.5 gives -1, so it stands for "nothing was emitted". The connection is made
    // before setValue, so the check below also requires that setting the value from code emits no
    // change.
    double committed = -1;
    QObject::connect(&row, &SettingsSliderRow::valueChanged, [&](double v) { committed = v; });
    row.setValue(0.5, QStringLiteral("50%"));
    row.resize(400, 90);
    row.show();
    row.setDisabledRow(true);
    row.slider()->setFocus();
    QTest::keyClick(row.slider(), Qt::Key_Right);
    EXPECT_EQ(row.slider()->value(), 0.5);
    EXPECT_EQ(committed, -1);
    row.setDisabledRow(false);
    // Enabling the row again must leave no graphics effect behind on it.
    EXPECT_EQ(row.graphicsEffect(), nullptr);
    EXPECT_EQ(row.valueLabel()->text(), "50%");

    InlineNotice notice({QStringLiteral("Failed."), FeedbackTone::error});
    // The symbol's name and colour are read from properties of the label, so no pixels need
    // comparing.
    EXPECT_EQ(notice.iconLabel()->property("symbol").toString(), "exclamationmark.circle");
    EXPECT_EQ(notice.iconLabel()->property("iconColour").value<QColor>(), QColor(220, 50, 47));
    notice.setFeedback({QStringLiteral("Done."), FeedbackTone::success});
    EXPECT_NE(notice.iconLabel()->property("iconColour").value<QColor>(), QColor(220, 50, 47));
    EXPECT_EQ(notice.accessibleName(), "Done.");

    SettingsStatisticRow stat(QStringLiteral("Notes"), 1234, std::nullopt);
    // The visible number follows the default locale, with its grouping if it has any; the
    // accessible name below keeps the plain digits 1234.
    EXPECT_EQ(stat.valueLabel()->text(), QLocale().toString(1234));
    EXPECT_EQ(stat.valueLabel()->accessibleName(), "Notes: 1234");

    SettingsChoiceMenu menu({"System", "Light", "Dark"}, 0);
    int chosen = -1;
    QObject::connect(&menu, &SettingsChoiceMenu::chosen, [&](int i) { chosen = i; });
    EXPECT_EQ(menu.accessibleName(), "System");  // no label: the selected title
    // Triggers the action directly, so the menu never has to pop up and wait for input. Index 2 is
    // "Dark".
    menu.choicesMenu()->actions()[2]->trigger();
    EXPECT_EQ(chosen, 2);
    EXPECT_TRUE(menu.choicesMenu()->actions()[2]->isChecked());
    EXPECT_EQ(menu.accessibleName(), "Dark");
}

TEST(SettingsRowWidgetTest, RowStacksItsControlWhenNarrow)
{
    auto *control = new QPushButton(QStringLiteral("A fairly wide control button"));
    SettingsRow row(QStringLiteral("Title"), QString(), control);
    EXPECT_NE(row.detailLabel(), nullptr);  // an empty detail still adds its line
    row.resize(600, 80);
    row.show();
    const int controlWidth = control->sizeHint().width();
    // The row stays side by side at exactly label minimum, gap and control width, and stacks one
    // pixel below it: with a control 200 wide, 358 fits and 357 stacks.
    EXPECT_FALSE(row.rowLayout()->isStackedAt(140 + 18 + controlWidth));
    EXPECT_TRUE(row.rowLayout()->isStackedAt(140 + 18 + controlWidth - 1));
    QApplication::processEvents();
    // QRect::right() is left + width - 1, hence the extra 1: in a row 600 wide the control's last
    // pixel column is 581.
    EXPECT_EQ(control->geometry().right(), row.width() - 18 - 1);  // flush right, inside the padding
    EXPECT_GE(row.height(), 52);
}

TEST(SettingsWindowTest, FirstOpenShowsGeneralAndThePageSurvivesHideAndShow)
{
    Window w;
    EXPECT_EQ(w.window->windowTitle(), "Quillnest Settings");
    EXPECT_EQ(w.window->model()->state().page, SettingsPage::general);
    ASSERT_NE(w.find<QWidget>("settingsPage-general"), nullptr);
    // Clicks the row instead of setting the page on the model, so the way from sidebar to model is
    // tested too.
    QTest::mouseClick(w.find<SettingsSidebarRow>("sidebarRow-keyboard"), Qt::LeftButton);
    EXPECT_EQ(w.window->model()->state().page, SettingsPage::keyboard);
    QApplication::processEvents();
    EXPECT_EQ(w.find<QLabel>("settingsHeaderTitle")->text(), "Keyboard");
    w.window->hide();
    w.window->show();
    QApplication::processEvents();
    EXPECT_EQ(w.window->model()->state().page, SettingsPage::keyboard);
    EXPECT_TRUE(w.find<SettingsSidebarRow>("sidebarRow-keyboard")->isSelected());
}

TEST(SettingsWindowTest, SearchFiltersTheSidebarAndShowsTheEmptyState)
{
    Window w;
    auto *field = w.find<QLineEdit>("settingsSearchField");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "restore");
    QApplication::processEvents();
    // Typing alone moved the window from general to a page that matches.
    EXPECT_EQ(w.window->model()->state().page, SettingsPage::spaces);
    // Null means that the heading has left the widget tree; one that was merely hidden would still
    // be found.
    EXPECT_EQ(w.find<QLabel>("sidebarHeading-PREFERENCES"), nullptr);  // all its pages filtered out
    EXPECT_NE(w.find<QLabel>("sidebarHeading-LIBRARY"), nullptr);
    EXPECT_TRUE(w.find<QToolButton>("settingsSearchClear")->isVisible());

    // Nothing matches this word. The page to come back to is spaces, where the first search led,
    // and not general, where the window opened.
    field->setText("xylophone");
    QApplication::processEvents();
    EXPECT_NE(w.find<QLabel>("noMatchingSettings"), nullptr);
    EXPECT_EQ(w.find<QLabel>("settingsHeaderTitle")->text(), "Search");
    EXPECT_EQ(w.find<QLabel>("settingsHeaderSubtitle")->text(), "No matches for “xylophone”");
    QTest::mouseClick(w.find<QPushButton>("clearSearchButton"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(w.window->model()->state().page, SettingsPage::spaces);  // the page chosen before
    EXPECT_FALSE(w.find<QToolButton>("settingsSearchClear")->isVisible());
}

// A short window, whose sidebar scrolls: a row chosen near its bottom stays where the user clicked it,
// and clearing a search brings the list back to its first heading.
TEST(SettingsWindowTest, TheSidebarStaysUnderTheChoiceAndClearingASearchReturnsItToTheTop)
{
    Window w;
    w.window->resize(w.window->minimumSize().width(), w.window->minimumSize().height());
    QApplication::processEvents();
    auto *list = w.find<QScrollArea>("settingsSidebarList");
    ASSERT_NE(list, nullptr);
    QScrollBar *bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the sidebar must scroll for this test";
    // Starts from the far end, so that a list jumping back to the top on a click would show in the
    // bar's value.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    // The lowest row wholly in view.
    QPointer<SettingsSidebarRow> chosen;
    // The greatest y wins, so the order of findChildren does not matter. Rows partly out of view
    // are passed over, as the list might have reason to scroll for them.
    for (SettingsSidebarRow *row : list->findChildren<SettingsSidebarRow *>()) {
        const QRect inView(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
        if (list->viewport()->rect().contains(inView) && (!chosen || row->y() > chosen->y()))
            chosen = row;
    }
    // A QPointer turns null when its row is deleted, which lets the check after the click tell
    // whether the rows were rebuilt.
    ASSERT_TRUE(chosen);
    const int scrolled = bar->value();
    // Kept beside the bar's value because a row could also shift inside the list while the bar
    // stands still.
    const QPoint placeInView = chosen->mapTo(list->viewport(), QPoint(0, 0));
    QTest::mouseClick(chosen, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.window->model()->state().page, chosen->page());
    ASSERT_TRUE(chosen) << "the rows are kept when a page is chosen";
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_EQ(bar->value(), scrolled) << "the list does not move under the pointer";
    EXPECT_EQ(chosen->mapTo(list->viewport(), QPoint(0, 0)), placeInView);

    // A search that keeps a list long enough to scroll, scrolled down, then cleared.
    w.find<QLineEdit>("settingsSearchField")->setText("e");
    QApplication::processEvents();
    // Without room to scroll the bar would stand at 0 anyway, and the check after clearing would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QTest::mouseClick(w.find<QToolButton>("settingsSearchClear"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0) << "the first heading shows again";
    // The same from the empty state's button.
    bar->setValue(bar->maximum());
    w.find<QLineEdit>("settingsSearchField")->setText("xylophone");
    QApplication::processEvents();
    QTest::mouseClick(w.find<QPushButton>("clearSearchButton"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    auto *firstHeading = list->findChild<QLabel *>("sidebarHeading-PREFERENCES");
    ASSERT_NE(firstHeading, nullptr);
    // In the viewport's coordinates a negative y would mean that the heading's top is cut off.
    EXPECT_GE(firstHeading->mapTo(list->viewport(), QPoint(0, 0)).y(), 0);
}

TEST(SettingsWindowTest, DeletionAlertAndSpaceSheetReachTheStore)
{
    Window w(QStringLiteral("spaces"));
    const QUuid home = w.store->library().spaces[1].id;
    // The request only opens the alert; the space leaves the library once the destructive button
    // is clicked.
    w.window->model()->requestDeletion(PendingDeletion::space(home));
    AlertSheet *box = w.window->view()->openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Move this space to Trash?");
    box->findChild<QPushButton *>("destructiveButton")->click();
    QApplication::processEvents();
    EXPECT_EQ(w.store->library().spaces.size(), 1);
    EXPECT_FALSE(w.window->model()->state().pendingDeletion.has_value());

    // Without an existing space the editor makes a new one, which is looked for at the end of the
    // list.
    w.window->model()->openSpaceEditor(std::nullopt);
    auto *field = w.find<QLineEdit>("spaceNameField");
    ASSERT_NE(field, nullptr);
    // The blanks around the name must be gone when it is stored: "  Ideas  " becomes "Ideas".
    QTest::keyClicks(field, "  Ideas  ");
    QTest::mouseClick(w.find<QPushButton>("spaceNameCommit"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(w.store->library().spaces.last().name, "Ideas");
    EXPECT_FALSE(w.find<QWidget>("spaceNameSheet")->isVisible());

    w.window->model()->openSpaceEditor(std::nullopt);
    // Clicks near the backdrop's corner, since the default position would be its middle. This must
    // close the editor.
    QTest::mouseClick(w.find<QPushButton>("spaceNameSheetBackdrop"), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.window->model()->state().showingSpaceEditor);
}

TEST(SettingsWindowTest, RendersInLightAndDark)
{
    for (bool dark : {false, true}) {
        Window w(std::nullopt, dark);
        w.window->resize(767, 592);
        QApplication::processEvents();
        const QImage image = w.window->grab().toImage();
        ASSERT_FALSE(image.isNull());
        // Sidebar and detail backgrounds follow the colour scheme.
        const QColor sidebar = image.pixelColor(4, image.height() - 4);
        const QColor detail = image.pixelColor(image.width() - 4, image.height() - 4);
        // The detail bounds fit the test palette: its dark window colour has a lightness of (30 +
        // 32) / 2 / 255, about 0.12, and its light one about 0.97. The sidebar's bounds are
        // looser, leaving room for a tint of its own.
        if (dark) {
            EXPECT_LT(sidebar.lightnessF(), 0.3);
            EXPECT_LT(detail.lightnessF(), 0.15);
        } else {
            EXPECT_GT(sidebar.lightnessF(), 0.8);
            EXPECT_GT(detail.lightnessF(), 0.9);
        }
        // Pictures are written only when the variable names a folder, which must exist already, as
        // saving an image does not create it.
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty())
            image.save(QString::fromLocal8Bit(out) + (dark ? "/settings-dark.png" : "/settings-light.png"));
    }
}
