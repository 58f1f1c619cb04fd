/*
 * Checks the logic behind the settings window by calling it directly and reading back its state,
 * with no window opened. The page search, the sidebar groups and the account sub-pages are tried
 * first as plain functions; the model tests then build on them, since a query given to the model
 * also moves its selected page. Models that only navigate get a null store. Those that delete or
 * edit spaces work on a real store, and the outcome is read from its library or from the database
 * file. Deletions and the name sheet take two steps: a request or opening, then an answer or
 * commit.
 */
#include "Inkbay/Settings/Core/SettingsWindowModel.h"

#include "tests/library/StoreTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {

// Keeps the order of the pages, so a comparison with a string list checks the order as well as the
// choice.
QStringList rawValues(const QList<SettingsPage> &pages)
{
    QStringList out;
    for (SettingsPage page : pages)
        out << SettingsPages::rawValue(page);
    return out;
}


}  // namespace

TEST(SettingsPagesTest, SearchFindsPagesByTitleSubtitleOrKeywords)
{
    // Blanks around the query and its case do not count: "  sound  " finds general and "ZEN" finds
    // writing. A query that is blank after trimming filters nothing and gives all eight pages,
    // while an unknown word gives none.
    const struct {
        const char *query;
        QStringList pages;
    } rows[] = {
        {"glass", {"appearance"}},
        {"backup", {"about"}},
        {"keyboard", {"keyboard"}},
        {"restore", {"spaces", "trash", "about"}},
        {"ZEN", {"writing"}},
        {"sign in", {"account"}},
        {"  sound  ", {"general"}},
        {"   ", {"account", "general", "appearance", "writing", "spaces", "keyboard", "trash", "about"}},
        {"", {"account", "general", "appearance", "writing", "spaces", "keyboard", "trash", "about"}},
        {"xylophone", {}},
        {"sign  in", {}},  // the query is one piece: two blanks match nothing
    };
    for (const auto &row : rows)
        EXPECT_EQ(rawValues(SettingsPages::matching(QString::fromUtf8(row.query))), row.pages) << row.query;

    EXPECT_EQ(SettingsPages::title(SettingsPage::appearance), "Appearance");
    EXPECT_EQ(SettingsPages::fromRawValue("trash"), SettingsPage::trash);
    // Raw names are matched exactly, unlike search queries, so a capital letter is enough to make
    // the lookup fail.
    EXPECT_FALSE(SettingsPages::fromRawValue("Trash").has_value());
}

TEST(SettingsPagesTest, SidebarHidesGroupsWhosePagesAreAllFilteredOut)
{
    const auto &groups = SettingsPages::sidebarGroups();
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[1].heading, "PREFERENCES");
    EXPECT_EQ(rawValues(SettingsPages::visiblePages(groups[1], "")),
              (QStringList{"general", "appearance", "writing", "keyboard"}));
    // The search alone also finds "about" for this query, but only pages belonging to the group
    // come back. A group without a match gives an empty list, as groups[0] does below.
    EXPECT_EQ(rawValues(SettingsPages::visiblePages(groups[2], "restore")), (QStringList{"spaces", "trash"}));
    EXPECT_TRUE(SettingsPages::visiblePages(groups[0], "restore").isEmpty());
}

TEST(SettingsPagesTest, AccountSubPageFromTheSearch)
{
    // A query must equal a whole title or keyword here: "sign in" finds the profile but "sign"
    // finds nothing. A blank query chooses no sub-page, whereas in the page search it matches
    // everything.
    const struct {
        const char *query;
        std::optional<AccountPage> page;
    } rows[] = {
        {"  SYNC ", AccountPage::cloud},   {"Account", AccountPage::profile}, {"cloud account", AccountPage::cloud},
        {"sign in", AccountPage::profile}, {"sign", std::nullopt},            {"trash", std::nullopt},
        {"", std::nullopt},                {"   ", std::nullopt},
    };
    for (const auto &row : rows)
        EXPECT_EQ(AccountPages::matching(QString::fromUtf8(row.query)), row.page) << row.query;
    EXPECT_FALSE(AccountPages::fromRawValue("Profile").has_value());
    EXPECT_EQ(AccountPages::fromRawValue("cloud"), AccountPage::cloud);
    EXPECT_EQ(AccountPages::title(AccountPage::cloud), "Cloud Sync");
}

TEST(SettingsPagesTest, PendingDeletionIdsAndAlerts)
{
    // The id is given in lower case and comes back in capitals without braces. The prefix keeps
    // apart two requests about the same space: "space-" moves it to the trash, "forever-" removes
    // it for good.
    const QUuid id = QUuid::fromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-00000000abcd}"));
    EXPECT_EQ(PendingDeletion::space(id).id(), "space-0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(PendingDeletion::noteForever(id).id(), "note-0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(PendingDeletion::spaceForever(id).id(), "forever-0A1B2C3D-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(PendingDeletion::emptyTrash().id(), "empty");
    EXPECT_EQ(PendingDeletion::space(id).destructiveButton(), "Move to Trash");
    EXPECT_EQ(PendingDeletion::spaceForever(id).alertMessage(),
              "The space and its remaining trashed notes cannot be restored afterward.");
    EXPECT_EQ(PendingDeletion::emptyTrash().alertTitle(), "Empty Trash?");
}

TEST(SettingsWindowModelTest, PageFollowsTheSearchAndKeepsAPageThatStillMatches)
{
    SettingsWindowModel general(nullptr);
    EXPECT_EQ(general.state().page, SettingsPage::general);  // first open shows General
    general.setSearchText("restore");
    EXPECT_EQ(general.state().page, SettingsPage::spaces);  // declaration order, not sidebar order

    SettingsWindowModel trash(nullptr, QStringLiteral("trash"));
    // The query matches spaces, trash and about. Trash is already open and among them, so the
    // model stays there instead of jumping to the first match.
    trash.setSearchText("restore");
    EXPECT_EQ(trash.state().page, SettingsPage::trash);
    trash.selectPage(SettingsPage::about);
    EXPECT_EQ(trash.state().searchText, "restore");  // choosing a page keeps the query

    SettingsWindowModel nothing(nullptr, QStringLiteral("keyboard"));
    // With no match the page underneath is left alone and only the header changes. It quotes the
    // query as typed, trailing blank included, although matching trims it.
    nothing.setSearchText("xylophone ");
    EXPECT_EQ(nothing.state().page, SettingsPage::keyboard);
    EXPECT_EQ(nothing.header(), (SettingsHeader{"Search", "No matches for “xylophone ”", "magnifyingglass"}));
    nothing.clearSearch();
    EXPECT_EQ(nothing.header().title, "Keyboard");

    // An unknown initial page name falls back to General. The search for "sync" then moves both
    // the page and the account sub-page.
    SettingsWindowModel account(nullptr, QStringLiteral("nonsense"));
    EXPECT_EQ(account.state().page, SettingsPage::general);
    account.setSearchText("sync");
    EXPECT_EQ(account.state().page, SettingsPage::account);
    EXPECT_EQ(account.state().accountPage, AccountPage::cloud);
}

TEST(SettingsWindowModelTest, AccountDeepLinkClearsTheSearch)
{
    SettingsWindowModel model(nullptr);
    model.setSearchText("zen");
    model.setAccountPage(AccountPage::cloud);
    // The spy is attached after the setup, so it counts only the page changes caused by the deep
    // links below.
    QSignalSpy pages(&model, &SettingsWindowModel::pageChanged);
    model.showAccount(QVariant::fromValue(42));  // not an account page: the profile
    EXPECT_TRUE(model.state().searchText.isEmpty());
    EXPECT_EQ(model.state().page, SettingsPage::account);
    EXPECT_EQ(model.state().accountPage, AccountPage::profile);
    EXPECT_EQ(pages.count(), 1);
    // Only the sub-page differs this time. The page is already account, so the page signal must
    // not fire again.
    model.showAccount(QVariant::fromValue(AccountPage::cloud));
    EXPECT_EQ(model.state().accountPage, AccountPage::cloud);
    EXPECT_EQ(pages.count(), 1);  // equal values notify once
}

TEST(SettingsWindowModelTest, ConfirmedDeletionsReachTheStoreAndTheDisk)
{
    StoreFixture f;
    Space work = f.space("Work", {f.note("a"), f.note("b")});
    Space home = f.space("Home", {f.note("c")});
    auto store = f.open(f.library({work, home}));
    SettingsWindowModel model(store.get());

    model.requestDeletion(PendingDeletion::space(home.id));
    // An answer clears the pending request whether it is yes or no; only a yes reaches the store.
    model.answerDeletion(false);  // cancel: nothing happens
    EXPECT_FALSE(model.state().pendingDeletion.has_value());
    EXPECT_EQ(store->library().spaces.size(), 2);

    model.requestDeletion(PendingDeletion::space(home.id));
    model.answerDeletion(true);
    EXPECT_EQ(names(store->library().spaces), QStringList{"Work"});
    EXPECT_EQ(store->library().trashedSpaces.size(), 1);

    // The note has to be in the trash before it can be removed for good, so it is deleted in the
    // store first. The local copy of the space still supplies its id.
    store->deleteNote(work.notes[0].id);
    model.requestDeletion(PendingDeletion::noteForever(work.notes[0].id));
    // Counted after the request and before the answer, so the drop by one comes from the
    // confirmation. The loop below then shows that the right note went.
    const auto trashedCount = store->library().trashedNotes.size();
    model.answerDeletion(true);
    EXPECT_EQ(store->library().trashedNotes.size(), trashedCount - 1);
    for (const TrashedNote &t : store->library().trashedNotes)
        EXPECT_NE(t.note.id, work.notes[0].id);

    model.requestDeletion(PendingDeletion::emptyTrash());
    model.answerDeletion(true);
    EXPECT_TRUE(store->library().trashedSpaces.isEmpty());
    // Closes the store before the database is read back, so the checks see what was really saved.
    // The model still points at the closed store and must not be called after this.
    store.reset();
    const Library onDisk = f.stored();
    EXPECT_TRUE(onDisk.trashedNotes.isEmpty());
    EXPECT_TRUE(onDisk.trashedSpaces.isEmpty());
    EXPECT_EQ(names(onDisk.spaces), QStringList{"Work"});
}

TEST(SettingsWindowModelTest, EmptyTrashAfterAFailedLoadChangesNothing)
{
    StoreFixture f;
    f.writeUnreadableDatabase();
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment());
    ASSERT_TRUE(store->loadFailed());
    SettingsWindowModel model(store.get());
    model.cameOnScreen();
    // Performs the deletion directly, without the request and answer, so nothing but the failed
    // load can hold it back.
    model.perform(PendingDeletion::emptyTrash());
    QFile after(QDir(f.folder()).filePath(QStringLiteral("library.sqlite")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // Compares the whole content, so a single changed, missing or added byte would fail.
    EXPECT_EQ(after.readAll(), QByteArray(4096, 'x'));  // never written over
}

TEST(SettingsWindowModelTest, SpaceNameSheetCreatesRenamesAndRefusesBlankNames)
{
    StoreFixture f;
    Space work = f.space("Work");
    auto store = f.open(f.library({work}));
    SettingsWindowModel model(store.get());

    // No id means a new space; an id, as further down, means renaming that space. The title, the
    // button and the message follow from this.
    model.openSpaceEditor(std::nullopt);
    EXPECT_EQ(model.spaceEditorTitle(), "New space");
    EXPECT_EQ(model.spaceEditorAction(), "Create");
    model.setSpaceName("   ");
    EXPECT_FALSE(model.commitSpaceEditor());
    EXPECT_TRUE(model.state().showingSpaceEditor);  // stays open
    // The name is trimmed before it is stored, so "  Ideas  " becomes "Ideas". The new space goes
    // to the end of the list and becomes the selected one.
    model.setSpaceName("  Ideas  ");
    EXPECT_TRUE(model.commitSpaceEditor());
    EXPECT_FALSE(model.state().showingSpaceEditor);
    EXPECT_EQ(names(store->library().spaces), (QStringList{"Work", "Ideas"}));
    EXPECT_EQ(store->library().selectedSpace, store->library().spaces.last().id);

    model.openSpaceEditor(work.id);
    EXPECT_EQ(model.state().spaceName, "Work");
    EXPECT_EQ(model.spaceEditorMessage(), "Choose a new name for this space.");
    model.setSpaceName("Job");
    model.cancelSpaceEditor();
    EXPECT_FALSE(model.commitSpaceEditor());  // closed: nothing more happens
    EXPECT_EQ(model.state().spaceName, "Job");  // kept until the next opening
    // Reopening starts a new edit after the cancelled one. The rename trims the name as well and
    // keeps the space in its place before "Ideas".
    model.openSpaceEditor(work.id);
    model.setSpaceName(" Job ");
    EXPECT_TRUE(model.commitSpaceEditor());
    EXPECT_EQ(names(store->library().spaces), (QStringList{"Job", "Ideas"}));
    EXPECT_EQ(model.backupErrorMessage(), "The library could not be transferred.");
}
