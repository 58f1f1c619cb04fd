/*
 * Exercises the settings half of NoteStore through the settings file beneath it. A test plants raw
 * values with a UserDefaults object, opens a store on them, and then asks the store's getters what
 * it made of them, or rereads the file to see what was written. The store takes its values in when
 * it is opened and works from memory afterwards, so planting has to come before open(), and a
 * second open() on the same fixture plays the next launch. Two tables further down tie the
 * exported key constants to their texts and to the change signal that each setter sends.
 */
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/StarterNotes.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Library/SettingKeys.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {
// Members are initialised in the order they are declared: defaultsPath is built from dir, and
// defaults from defaultsPath, so this order must stay. A store gets *defaults by reference, which
// is why tests declare the fixture before the store and so destroy it after the store.
struct SettingsFixture {
    QTemporaryDir dir;
    QString defaultsPath = dir.filePath(QStringLiteral("defaults.json"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(defaultsPath);

    // Each call uses the same library folder and the same defaults object, so whatever an earlier
    // store left behind is what the next one finds. Seeding is on, which gives the tests below a
    // starter note to select.
    std::unique_ptr<NoteStore> open()
    {
        return std::make_unique<NoteStore>(dir.filePath(QStringLiteral("lib")), *defaults, true, 0x1000000, 0x1800000);
    }
    // What a fresh read of the file says, as the next launch would see it.
    UserDefaults reread() const { return UserDefaults(defaultsPath); }
};

// Only the two spacings are set; the other fields keep what a plain NoteAppearance holds. Going
// through toJson() and Json::write() gives the bytes the form in which the store itself keeps an
// appearance.
QByteArray appearanceJson(double paragraphSpacing, double listSpacing)
{
    NoteAppearance a;
    a.paragraphSpacing = paragraphSpacing;
    a.listSpacing = listSpacing;
    return Json::write(a.toJson());
}
}  // namespace

// Pins what a user gets with an empty settings file. The doubles are compared exactly, without a
// tolerance, so even a change in the last digits of a default shows up here.
TEST(NoteStoreSettings, DefaultsWhenNothingIsStored)
{
    SettingsFixture f;
    auto s = f.open();
    EXPECT_FALSE(s->hasFinishedTour());
    EXPECT_FALSE(s->isPinned());
    EXPECT_TRUE(s->showHeaderControlsOnHover());
    EXPECT_TRUE(s->showNoteSubtitles());
    EXPECT_EQ(s->noteListZoom(), 100);
    EXPECT_EQ(s->soundStyle(), SpaceSoundStyle::nordicIndicator);
    EXPECT_EQ(s->soundVolume(), 0.07199325444184738);
    EXPECT_EQ(s->glassStyle(), GlassStyle::frosted);
    EXPECT_EQ(s->zenGlassOpacity(), 0.71082763671875);
    EXPECT_EQ(s->appearance(), AppAppearance::dark);
    EXPECT_EQ(s->trashRetention(), TrashRetention::never);
    EXPECT_EQ(s->noteAppearance(), FirstInstallDefaults::noteAppearance());
    EXPECT_EQ(s->zenAppearance(), FirstInstallDefaults::zenAppearance());
    EXPECT_EQ(s->globalShortcut().display(), QStringLiteral("Alt+S"));
    EXPECT_EQ(s->newNoteShortcut().display(), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(s->searchShortcut().display(), QStringLiteral("Ctrl+F"));
    EXPECT_TRUE(s->moveCompletedChecklistItemsToBottom());
    EXPECT_EQ(NoteStore::globalShortcutUnavailableText,
              QStringLiteral("The show/hide shortcut is unavailable. It may already be used by the system or another app. "
                             "Choose another combination."));
    // The typography migration stores the first-install appearance and marks itself done.
    EXPECT_TRUE(f.reread().dataValue(SettingKeys::noteAppearance).has_value());
    // Read from the file and not from the store: the mark has to be on disk after the first
    // opening, or the next launch would run the migration again.
    EXPECT_EQ(f.reread().integerValue(SettingKeys::typographyVersion), 1);
}

// Two rules are checked: a number outside its range moves to the nearest bound, while a value of
// the wrong type or an unknown text gives the default.
TEST(NoteStoreSettings, StoredValuesAreClampedAndFallBack)
{
    // A row plants its value through store before the library is opened and judges the result
    // through check. As check is a plain yes or no, settings of different types fit in one table;
    // what is there to name the row when it fails.
    struct Case {
        const char *what;
        std::function<void(UserDefaults &)> store;
        std::function<bool(const NoteStore &)> check;
    };
    // Some rows are easy to misread. Zoom 500 becomes 180 and 20 becomes 80, but the text "150" is
    // not converted to a number and gives the default 100. A volume that is not a number becomes
    // 0, not the default volume. Style names are case-sensitive, so "Clear" falls back to frosted.
    // The integer 0 does not count as false, so subtitles stay on. A shortcut without modifiers is
    // rejected whole.
    const Case cases[] = {
        {"zoom 500", [](UserDefaults &d) { d.setInteger(SettingKeys::noteListZoom, 500); }, [](const NoteStore &s) { return s.noteListZoom() == 180; }},
        {"zoom 20", [](UserDefaults &d) { d.setInteger(SettingKeys::noteListZoom, 20); }, [](const NoteStore &s) { return s.noteListZoom() == 80; }},
        {"zoom text", [](UserDefaults &d) { d.setString(SettingKeys::noteListZoom, QStringLiteral("150")); }, [](const NoteStore &s) { return s.noteListZoom() == 100; }},
        {"volume 0.5", [](UserDefaults &d) { d.setDouble(SettingKeys::soundVolume, 0.5); }, [](const NoteStore &s) { return s.soundVolume() == 0.35; }},
        {"volume -1", [](UserDefaults &d) { d.setDouble(SettingKeys::soundVolume, -1); }, [](const NoteStore &s) { return s.soundVolume() == 0; }},
        {"volume NaN", [](UserDefaults &d) { d.setDouble(SettingKeys::soundVolume, std::nan("")); }, [](const NoteStore &s) { return s.soundVolume() == 0; }},
        {"zen glass 0.1", [](UserDefaults &d) { d.setDouble(SettingKeys::zenGlassOpacity, 0.1); }, [](const NoteStore &s) { return s.zenGlassOpacity() == 0.25; }},
        {"surface 0.9", [](UserDefaults &d) { d.setDouble(SettingKeys::surfaceOpacity, 0.9); }, [](const NoteStore &s) { return s.surfaceOpacity() == 0.6; }},
        {"glass Clear", [](UserDefaults &d) { d.setString(SettingKeys::glassStyle, QStringLiteral("Clear")); }, [](const NoteStore &s) { return s.glassStyle() == GlassStyle::frosted; }},
        {"glass clear", [](UserDefaults &d) { d.setString(SettingKeys::glassStyle, QStringLiteral("clear")); }, [](const NoteStore &s) { return s.glassStyle() == GlassStyle::clear; }},
        {"font Claude", [](UserDefaults &d) { d.setString(SettingKeys::appFontStyle, QStringLiteral("Claude")); }, [](const NoteStore &s) { return s.appFontStyle() == AppFontStyle::system; }},
        {"appearance odd", [](UserDefaults &d) { d.setString(SettingKeys::appearance, QStringLiteral("sepia")); }, [](const NoteStore &s) { return s.appearance() == AppAppearance::dark; }},
        {"appearance light", [](UserDefaults &d) { d.setString(SettingKeys::zenTheme, QStringLiteral("light")); }, [](const NoteStore &s) { return s.zenTheme() == AppAppearance::light; }},
        {"retention odd", [](UserDefaults &d) { d.setString(SettingKeys::trashRetention, QStringLiteral("forever")); }, [](const NoteStore &s) { return s.trashRetention() == TrashRetention::never; }},
        {"sound style", [](UserDefaults &d) { d.setString(SettingKeys::soundStyle, QStringLiteral("piano")); }, [](const NoteStore &s) { return s.soundStyle() == SpaceSoundStyle::piano; }},
        {"bool as int", [](UserDefaults &d) { d.setInteger(SettingKeys::showNoteSubtitles, 0); }, [](const NoteStore &s) { return s.showNoteSubtitles(); }},
        {"bad shortcut", [](UserDefaults &d) { d.setData(SettingKeys::searchShortcut, "{\"keyCode\":1}"); },
         [](const NoteStore &s) { return s.searchShortcut() == NoteStore::defaultSearchShortcut(); }},
        {"shortcut", [](UserDefaults &d) { d.setData(SettingKeys::globalShortcut, "{\"keyCode\":49,\"modifiers\":4096}"); },
         [](const NoteStore &s) { return s.globalShortcut().display() == QStringLiteral("Meta+Space"); }},
        {"bad zen appearance", [](UserDefaults &d) { d.setData(SettingKeys::zenAppearance, "{\"fontStyle\":\"comic\"}"); },
         [](const NoteStore &s) { return s.zenAppearance() == FirstInstallDefaults::zenAppearance(); }},
    };
    for (const Case &c : cases) {
        // A new fixture for each row keeps a value planted by one row from reaching the next.
        SettingsFixture f;
        c.store(*f.defaults);
        auto s = f.open();
        EXPECT_TRUE(c.check(*s)) << c.what;
    }
    // A malformed shortcut stays stored as it was until the shortcut is assigned.
    SettingsFixture f;
    f.defaults->setData(SettingKeys::searchShortcut, "garbage");
    auto s = f.open();
    // The fallback to the default shortcut happens in memory only. If opening wrote the default
    // back, the bytes the user had in the file would be lost.
    EXPECT_EQ(f.reread().dataValue(SettingKeys::searchShortcut), QByteArray("garbage"));
}

// The migration replaces one particular pair of spacings, 7.810636780753969 and
// 0.036718749999999994, with 4 and 0, and then stores version 1. The version, not the values,
// decides whether it has run.
TEST(NoteStoreSettings, TypographyMigrationRunsOnce)
{
    SettingsFixture f;
    f.defaults->setData(SettingKeys::noteAppearance, appearanceJson(7.810636780753969, 0.036718749999999994));
    // The store is a temporary and is gone at the end of this statement, so what the next lines
    // read must have reached the file during opening or destruction.
    f.open();
    auto stored = NoteAppearance::fromJson(Json::parseObject(*f.reread().dataValue(SettingKeys::noteAppearance)));
    EXPECT_EQ(stored.paragraphSpacing, 4.0);
    EXPECT_EQ(stored.listSpacing, 0.0);
    EXPECT_EQ(f.reread().integerValue(SettingKeys::typographyVersion), 1);

    // Once done it never runs again, even when the values come back.
    f.defaults->setData(SettingKeys::noteAppearance, appearanceJson(7.810636780753969, 0.036718749999999994));
    auto s = f.open();
    // Version 1 is already in the file from the first opening, so the same spacing that became 4
    // before is now taken as the user's own choice.
    EXPECT_EQ(s->noteAppearance().paragraphSpacing, 7.810636780753969);

    // A near miss: 7.81 is close to the migrated spacing but not equal to it, so it is left alone.
    // The version is still set to 1, since the check has been made.
    SettingsFixture g;
    g.defaults->setData(SettingKeys::noteAppearance, appearanceJson(7.81, 0));
    auto t = g.open();
    EXPECT_EQ(t->noteAppearance().paragraphSpacing, 7.81);
    EXPECT_EQ(g.reread().integerValue(SettingKeys::typographyVersion), 1);
}

TEST(NoteStoreSettings, AssignmentsAreStoredAtOnceAlsoWhenUnchanged)
{
    SettingsFixture f;
    auto s = f.open();
    // Opening a store does not write defaults for settings nobody has touched; the key is missing
    // until the first assignment.
    EXPECT_FALSE(f.reread().contains(SettingKeys::glassStyle));
    // Frosted is already the current value. The setter must write it all the same, so that the
    // user's explicit choice is in the file even when it equals the default.
    s->setGlassStyle(GlassStyle::frosted);
    EXPECT_EQ(f.reread().stringValue(SettingKeys::glassStyle), QStringLiteral("frosted"));
    s->setNoteListZoom(500);  // stored unclamped; clamped at the next launch
    EXPECT_EQ(f.reread().integerValue(SettingKeys::noteListZoom), 500);
    // The modifiers are stored in decimal: 0x0500 is 5 × 256 = 1280. The comparison is on exact
    // bytes, so the order of the members and the lack of spaces count too.
    s->setNewNoteShortcut({45, 0x0500});
    EXPECT_EQ(f.reread().dataValue(SettingKeys::newNoteShortcut), QByteArray(R"({"keyCode":45,"modifiers":1280})"));
    // The first store must go before the next is opened; the new one then reads the 500 from the
    // file and brings it down to 180.
    s.reset();
    EXPECT_EQ(f.open()->noteListZoom(), 180);
}

// The keys are the texts in users' settings files (and in those of older installations, which are
// copied): the tests everywhere else name them through the constants, and here the constants are held
// to the texts.
TEST(NoteStoreSettings, TheKeysAreTheTextsInUsersFiles)
{
    // The texts cannot be derived from the names of the constants: typographyVersion,
    // doubleCommand and moveCompleted have longer texts, and the two frame keys start with
    // "NSWindow Frame ". Changing a text would leave the value already in a user's file unread, so
    // a row here should change only together with a way to carry that value over.
    const std::pair<const QString *, const char *> keys[] = {
        {&SettingKeys::tourFinished, "InkbayTourFinished"},
        {&SettingKeys::pinned, "InkbayPinned"},
        {&SettingKeys::headerControlsOnHover, "InkbayHeaderControlsOnHover"},
        {&SettingKeys::showNoteSubtitles, "InkbayShowNoteSubtitles"},
        {&SettingKeys::noteListZoom, "InkbayNoteListZoom"},
        {&SettingKeys::soundEnabled, "InkbaySoundEnabled"},
        {&SettingKeys::soundStyle, "InkbaySoundStyle"},
        {&SettingKeys::soundVolume, "InkbaySoundVolume"},
        {&SettingKeys::glassStyle, "InkbayGlassStyle"},
        {&SettingKeys::surfaceOpacity, "InkbaySurfaceOpacity"},
        {&SettingKeys::zenGlassOpacity, "InkbayZenGlassOpacity"},
        {&SettingKeys::appearance, "InkbayAppearance"},
        {&SettingKeys::zenTheme, "InkbayZenTheme"},
        {&SettingKeys::appFontStyle, "InkbayAppFontStyle"},
        {&SettingKeys::noteAppearance, "InkbayNoteAppearance"},
        {&SettingKeys::typographyVersion, "InkbayEditorTypographyVersion"},
        {&SettingKeys::zenAppearance, "InkbayZenAppearance"},
        {&SettingKeys::trashRetention, "InkbayTrashRetention"},
        {&SettingKeys::globalShortcut, "InkbayGlobalShortcut"},
        {&SettingKeys::newNoteShortcut, "InkbayNewNoteShortcut"},
        {&SettingKeys::searchShortcut, "InkbaySearchShortcut"},
        {&SettingKeys::doubleCommand, "InkbayDoubleCommandEnabled"},
        {&SettingKeys::moveCompleted, "InkbayMoveCompletedChecklistItemsToBottom"},
        {&SettingKeys::panelFrame, "NSWindow Frame InkbayPanel"},
        {&SettingKeys::settingsFrame, "NSWindow Frame InkbaySettings"},
    };
    for (const auto &[key, text] : keys)
        EXPECT_EQ(*key, QLatin1String(text));
}

// Views match the key a change carries against the exported constants; every setter must announce its
// own key and store under it.
TEST(NoteStoreSettings, EverySetterAnnouncesItsExportedKey)
{
    using Setter = std::function<void(NoteStore &)>;
    // Has no rows for typographyVersion, panelFrame and settingsFrame, which are in the table
    // above but are not set through a NoteStore setter here. A new setting with a setter needs a
    // row in both tables.
    const std::pair<const QString *, Setter> cases[] = {
        {&SettingKeys::tourFinished, [](NoteStore &s) { s.setHasFinishedTour(true); }},
        {&SettingKeys::pinned, [](NoteStore &s) { s.setIsPinned(true); }},
        {&SettingKeys::headerControlsOnHover, [](NoteStore &s) { s.setShowHeaderControlsOnHover(false); }},
        {&SettingKeys::showNoteSubtitles, [](NoteStore &s) { s.setShowNoteSubtitles(false); }},
        {&SettingKeys::noteListZoom, [](NoteStore &s) { s.setNoteListZoom(120); }},
        {&SettingKeys::soundEnabled, [](NoteStore &s) { s.setSoundEnabled(false); }},
        {&SettingKeys::soundStyle, [](NoteStore &s) { s.setSoundStyle(SpaceSoundStyle::piano); }},
        {&SettingKeys::soundVolume, [](NoteStore &s) { s.setSoundVolume(0.2); }},
        {&SettingKeys::glassStyle, [](NoteStore &s) { s.setGlassStyle(GlassStyle::clear); }},
        {&SettingKeys::surfaceOpacity, [](NoteStore &s) { s.setSurfaceOpacity(0.3); }},
        {&SettingKeys::zenGlassOpacity, [](NoteStore &s) { s.setZenGlassOpacity(0.5); }},
        {&SettingKeys::appearance, [](NoteStore &s) { s.setAppearance(AppAppearance::light); }},
        {&SettingKeys::zenTheme, [](NoteStore &s) { s.setZenTheme(AppAppearance::light); }},
        {&SettingKeys::appFontStyle, [](NoteStore &s) { s.setAppFontStyle(AppFontStyle::claude); }},
        {&SettingKeys::noteAppearance, [](NoteStore &s) { NoteAppearance a; a.fontSize = 20; s.setNoteAppearance(a); }},
        {&SettingKeys::zenAppearance, [](NoteStore &s) { NoteAppearance a; a.fontSize = 21; s.setZenAppearance(a); }},
        {&SettingKeys::trashRetention, [](NoteStore &s) { s.setTrashRetention(TrashRetention::thirtyDays); }},
        {&SettingKeys::globalShortcut, [](NoteStore &s) { s.setGlobalShortcut({49, 0x1000}); }},
        {&SettingKeys::newNoteShortcut, [](NoteStore &s) { s.setNewNoteShortcut({45, 0x0300}); }},
        {&SettingKeys::searchShortcut, [](NoteStore &s) { s.setSearchShortcut({3, 0x0900}); }},
        {&SettingKeys::doubleCommand, [](NoteStore &s) { s.setDoubleCommandEnabled(true); }},
        {&SettingKeys::moveCompleted, [](NoteStore &s) { s.setMoveCompletedChecklistItemsToBottom(false); }},
    };
    for (const auto &[key, set] : cases) {
        SettingsFixture f;
        auto s = f.open();
        QStringList announced;
        // Connected only after open(), so the list holds just what the setter below announces.
        QObject::connect(s.get(), &NoteStore::settingChanged, [&](const QString &k) { announced.append(k); });
        set(*s);
        // Comparing with a list of one key checks two things at once: the setter sends its signal
        // exactly once, and it announces no other key along with its own.
        EXPECT_EQ(announced, QStringList{*key}) << key->toStdString();
        EXPECT_TRUE(f.reread().contains(*key)) << key->toStdString();
    }
}

// Steps are clamped at both ends: 175 up one step and 80 up 25 steps both stop at 180, 100 down
// three steps stops at 80, and zero steps leave 120 as it is.
TEST(NoteStoreSettings, ZoomAndFontSteps)
{
    struct Case { qint64 from; int steps; qint64 to; };
    for (const Case c : {Case{175, 1, 180}, Case{100, -3, 80}, Case{80, 25, 180}, Case{120, 0, 120}}) {
        SettingsFixture f;
        auto s = f.open();
        s->setNoteListZoom(c.from);
        // Removes what setNoteListZoom() has just written, so that the key's presence afterwards
        // shows whether adjustNoteListZoom() wrote anything. The store still starts from c.from,
        // because it works from its value in memory.
        f.defaults->remove(SettingKeys::noteListZoom);
        s->adjustNoteListZoom(c.steps);
        EXPECT_EQ(s->noteListZoom(), c.to) << c.from << " " << c.steps;
        // Unlike an assignment, an adjustment by zero steps writes nothing.
        EXPECT_EQ(f.reread().contains(SettingKeys::noteListZoom), c.steps != 0);
    }

    SettingsFixture f;
    auto s = f.open();
    s->adjustFont(1);  // no note open
    EXPECT_EQ(s->noteAppearance().fontSize, 14);
    // Adjusting the note font works on the open note's view, so a note has to be selected first;
    // the starter note exists because the fixture seeds the library.
    s->setSelectedNote(StarterNotes::introID());
    NoteAppearance a = s->noteAppearance();
    a.fontSize = 22;
    s->setNoteAppearance(a);
    // Font sizes are held between 10 and 24: 22 + 5 = 27 stops at 24, and then 24 - 40 = -16 stops
    // at 10.
    s->adjustFont(5);
    EXPECT_EQ(s->noteAppearance().fontSize, 24);
    s->adjustFont(-40);
    EXPECT_EQ(s->noteAppearance().fontSize, 10);
    s->resetFont();
    EXPECT_EQ(s->noteAppearance().fontSize, 14);
    s->adjustZenFont(100);
    EXPECT_EQ(s->zenAppearance().fontSize, 24);
}

TEST(NoteStoreSettings, AppearanceResetAndItsUndo)
{
    SettingsFixture f;
    auto s = f.open();
    // Needed for adjustFont() further down, which has no effect while no note is open.
    s->setSelectedNote(StarterNotes::introID());
    NoteAppearance custom = s->noteAppearance();
    custom.fontStyle = NoteFontStyle::didot;
    s->setNoteAppearance(custom);

    // The reset keeps the appearance it replaces, and the undo puts back that whole appearance,
    // then gives up the kept one, so it works once for each reset.
    s->resetNoteAppearanceToDefaults();
    EXPECT_EQ(s->noteAppearance(), FirstInstallDefaults::noteAppearance());
    EXPECT_TRUE(s->canUndoNoteAppearanceReset());
    s->resetNoteAppearanceToDefaults();  // already the default: the kept one stays
    EXPECT_TRUE(s->canUndoNoteAppearanceReset());
    s->undoNoteAppearanceReset();
    EXPECT_EQ(s->noteAppearance(), custom);
    EXPECT_FALSE(s->canUndoNoteAppearanceReset());

    s->resetNoteAppearanceToDefaults();
    s->adjustFont(1);  // a real change ends the chance to undo
    EXPECT_FALSE(s->canUndoNoteAppearanceReset());

    // These are moved away from their defaults first, so that the checks after resetAppearance()
    // show a real change.
    s->setSurfaceOpacity(0.3);
    s->setNoteListZoom(150);
    s->setAppearance(AppAppearance::light);
    s->resetAppearance();
    EXPECT_EQ(s->surfaceOpacity(), 0);
    EXPECT_EQ(s->noteListZoom(), 100);
    EXPECT_EQ(s->appearance(), AppAppearance::dark);
    // The size is 15 because the last reset gave 14 and adjustFont(1) added one point.
    EXPECT_EQ(s->noteAppearance().fontSize, 15);  // the note appearance is not touched
}
