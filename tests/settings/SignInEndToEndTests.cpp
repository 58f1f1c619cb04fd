// The account page against the loopback backend: an address typed and sent, the e-mailed link
// followed as a browser would, the callback handed to cloud sync, and the signed-in card shown.
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Settings/Pages/AccountPage.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Settings/Pages/CloudPage.h"
#include "Inkbay/Settings/Pages/PreferencePages.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include "SyncTestSupport.h"
#include "WaitFor.h"
#include "TableRows.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace SyncTesting;

namespace {

// Each step waits for the view to reach its next state, from the form through the sent link to the
// signed-in card, because the answers arrive through the event loop.
TEST_F(CloudSyncTest, TheAccountPageSignsInThroughAnEmailedLink)
{
    open(a, a.fixture.library({a.fixture.space("Home", {a.fixture.note("one")})}));
    // The clock is passed in as a function, so the view takes its time from the test and not from
    // the system.
    AccountProfileView view(*a.controller, [this] { return requestNow; }, nullptr);
    view.show();
    ASSERT_EQ(view.shownState(), ProfileState::signInForm);
    // The field is used by the key events below, so the test has to stop here if the form is not
    // there.
    ASSERT_NE(view.emailField(), nullptr);
    QTest::keyClicks(view.emailField(), email);
    // Return alone sends the form; no button is pressed.
    QTest::keyClick(view.emailField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownState() == ProfileState::linkSent; }, faultDeadlineMs));

    const auto link = standIn->latestLink(email);
    ASSERT_TRUE(link.has_value()) << "the link was requested";
    // Following the link gives the address a browser would be sent on to. It is kept fully encoded
    // because it is handed over as text.
    const QString callback = follow(*link).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(callback.startsWith(QStringLiteral("quillnest://auth/callback")));
    // Passed straight to the controller, as no browser or system handler takes part in the test.
    a.controller->handleSignInURL(callback);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownState() == ProfileState::signedIn; }, faultDeadlineMs));
    auto *address = view.findChild<QLabel *>(QStringLiteral("accountEmail"));
    ASSERT_NE(address, nullptr);
    // The card shows the address in lower case, whatever the case it was typed in.
    EXPECT_EQ(address->text(), email.toLower());
}

// A note the cloud holds unreadably, moved to the trash here: the cloud page says, beside the list of
// what was passed over, that the cloud keeps it, and counts it as waiting for nothing; so it does at
// once when the program starts again, before any pass.
TEST_F(CloudSyncTest, TheCloudPageSaysAPassedOverNoteDeletedHereStaysInTheCloud)
{
    const auto [one, two] = startPair(a, b, 5, QStringLiteral("page-deletions"));
    // Replaces the cloud's record of the first note with one that cannot be read, behind the back
    // of both computers.
    ASSERT_TRUE(storeUnreadableOver(a, one.id, standIn->baseUrl(), standIn->publishableKey(), BackendTest::signIn(*service, email)));
    // This pass lets the first computer meet the unreadable record before the note is deleted. The
    // second pass, after the save, then has to deal with the deletion.
    sync(a);
    a.store->deleteNote(one.id);
    a.store->saveNow();
    sync(a);
    // The order of the rows matters: the restarted case relaunches with what the first case left
    // on disk.
    forEachRow({false, true}, [&](const bool restarted) {
        SCOPED_TRACE(restarted ? "restarted" : "after the pass");
        if (restarted) {
            relaunch(a);
            signIn(a);
            // Shows that no pass has run since the restart, so the line and the count must come
            // from what was saved.
            ASSERT_EQ(a.passes, 0);
        }
        // Built inside the row, after any relaunch, so that it belongs to the controller now
        // running.
        CloudSettingsView view(*a.controller, [] {}, nullptr);
        view.resize(700, 1300);
        view.show();
        // Lets the view finish its layout and pending updates before its labels are read.
        QApplication::processEvents();
        auto *line = view.findChild<QLabel *>(QStringLiteral("passedOverDeletions"));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(line->text(), QStringLiteral("1 such note deleted here stays in the cloud as it is."));
        const auto labels = view.findChildren<QLabel *>();
        // Looks for the count by its accessible name, since the text shown is only a number.
        const auto waiting = std::find_if(labels.cbegin(), labels.cend(), [](const QLabel *label) {
            return label->accessibleName().contains(QStringLiteral("Notes waiting to sync"));
        });
        // Stops here if no label matched, because the end iterator must not be dereferenced below.
        ASSERT_NE(waiting, labels.cend());
        EXPECT_EQ((*waiting)->text(), QStringLiteral("0"));
        // Pictures are saved only when this variable names a folder. The file name tells the cases
        // apart, for example by ending in "-restarted-dark.png".
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty()) {
            for (const bool dark : {false, true}) {
                AppDesign::Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
                QApplication::processEvents();
                view.grab().save(QString::fromLocal8Bit(out) + "/settings-cloud-passed-over-deleted"
                                 + (restarted ? "-restarted" : "") + (dark ? "-dark" : "-light") + ".png");
            }
            // The appearance is shared by the whole application, so it is set back to light for
            // whatever runs next.
            AppDesign::Colours::applyAppearance(AppAppearance::light);
        }
    });
}

// Another client stores a second record of a note under its id in capitals, and a note whose picture
// it has not uploaded yet. On both computers the page counts each once, by what keeps it back, and
// "Show Which" names each by its own record.
TEST_F(CloudSyncTest, TheCloudPageNamesATwinAndANoteWaitingForItsPictureAlikeOnBothComputers)
{
    startPair(a, b, 6, QStringLiteral("page-twin-held"));
    const QUuid home = a.library().spaces.first().id;
    const BackendSession session = BackendTest::signIn(*service, email);
    // Takes the record's id apart from the note's own id, so that one note can be stored under two
    // spellings. The assertion inside leaves only this lambda when it fails, and it needs the
    // lambda to return nothing.
    const auto storeNote = [&](const QString &id, const QUuid &noteID, const QString &text, const QString &image) {
        CloudNotePayload note;
        note.id = noteID;
        note.text = text;
        note.updatedAt = Timestamp{900000000};
        note.spaceID = home;
        note.position = 2;
        // An empty image name means a note without a picture.
        if (!image.isEmpty())
            note.imageObjects.insert(QStringLiteral("img"), image);
        ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                                 R"({"kind":"note","id":")" + id.toLatin1()
                                     + R"(","expected_revision":0,"deleted":false,"payload":)" + note.toCloudJSON().text()
                                     + "}"),
                  200);
    };
    const QUuid synced = QUuid::fromString(QStringLiteral("00000000-000c-4000-8000-000000000001"));
    const QUuid waiting = QUuid::fromString(QStringLiteral("00000000-000c-4000-8000-000000000002"));
    // Stored in lower case and synced to both computers first, so each already holds the proper
    // note when its twin appears.
    storeNote(uuidLowerText(synced), synced, QStringLiteral("from elsewhere"), {});
    sync(a);
    sync(b);
    // The same note id under a record id in capitals. The backend takes it as a new record, since
    // revision 0 is accepted again.
    storeNote(uuidLowerText(synced).toUpper(), synced, QStringLiteral("twin of it"), {});
    // The picture's name is built from the user id and a hash, but nothing is uploaded under it,
    // so the note has to wait.
    storeNote(uuidLowerText(waiting), waiting, QStringLiteral("Holiday photos"),
              uuidLowerText(*a.controller->userID()) + QLatin1Char('/') + sha256Hex("not uploaded yet"));
    // Both computers see the same two records and must give the same texts, which is why the
    // expected strings do not depend on the side.
    forEachRow({&a, &b}, [&](Side *side) {
        SCOPED_TRACE(side == &a ? "on A" : "on B");
        sync(*side);
        // The page as the settings window shows it.
        SettingsWindow window(side->store.get(), QStringLiteral("account"), AccountPage::cloud,
                              makeSettingsPagesFactory(nullptr, side->fixture.dir.filePath(QStringLiteral("Diagnostics"))));
        window.resize(window.width(), 1400);  // the section sits below the usual fold
        window.show();
        QApplication::processEvents();
        auto *notice = window.findChild<InlineNotice *>(QStringLiteral("passedOverNotice"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->messageLabel()->text(),
                  QStringLiteral("1 note from the cloud could not be read by this version. 1 note from the cloud is "
                                 "waiting for its picture or attachment"));
        auto *which = window.findChild<QPushButton *>(QStringLiteral("showPassedOver"));
        ASSERT_NE(which, nullptr);
        QTest::mouseClick(which, Qt::LeftButton);
        // The list may be created some time after the click, so its arrival is waited for before
        // it is looked up and read.
        ASSERT_TRUE(waitFor([&] { return window.findChild<QLabel *>(QStringLiteral("passedOverList")) != nullptr; }));
        QApplication::processEvents();
        // One line for each note held back. The twin appears under its own text, "twin of it", and
        // not under that of the note already synced.
        EXPECT_EQ(window.findChild<QLabel *>(QStringLiteral("passedOverList"))->text(),
                  QStringLiteral("“Holiday photos”, waiting for its picture or attachment\n"
                                 "“twin of it”, as the cloud holds it"));
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty()) {
            for (const bool dark : {false, true}) {
                AppDesign::Colours::applyAppearance(dark ? AppAppearance::dark : AppAppearance::light);
                QApplication::processEvents();
                window.grab().save(QString::fromLocal8Bit(out) + "/settings-cloud-twin-held" + (side == &a ? "-a" : "-b")
                                   + (dark ? "-dark" : "-light") + ".png");
            }
            // Undoes the dark appearance before the second computer's window is built.
            AppDesign::Colours::applyAppearance(AppAppearance::light);
        }
    });
}

}  // namespace
