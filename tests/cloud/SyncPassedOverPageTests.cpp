// What the Cloud Sync page says about the records the cloud holds that a pass passes over, worked out
// by the page's own rules from what each of two computers knows after syncing through one backend:
// each record is counted and named once, alike on both computers, by what keeps it back.
#include "SyncTestSupport.h"

#include "Inkbay/Cloud/CloudLibraryMerge.h"
#include "Inkbay/Platform/Json.h"

#include <sstream>

using namespace SyncTesting;

namespace {

// The passed-over part of the Cloud Sync page and the sync line above it, as the page builds them.
struct Page {
    std::optional<QString> notice;     // "1 note from the cloud could not be read by this version"…
    QStringList which;                 // the lines "Show Which" unfolds
    std::optional<QString> deletions;  // notes deleted here that the cloud keeps
    std::optional<QString> moves;      // notes moved here that wait, and what for
    std::optional<QString> syncLine;   // what the last pass reported
    qint64 pendingNotes = 0;

    friend bool operator==(const Page &, const Page &) = default;
};

Page pageOf(const Side &side)
{
    const CloudSyncController &cloud = *side.controller;
    return Page{CloudSyncRules::passedOverText(cloud.unreadableRecords()),
                cloud.passedOverDetails(),
                CloudSyncRules::deletionsKeptOffText(cloud.deletionsKeptOff()),
                CloudSyncRules::movesKeptOffText(cloud.movesKeptOff()),
                side.syncLine(),
                cloud.statistics() ? cloud.statistics()->pendingNotes : -1};
}

std::string describe(const Page &page)
{
    const auto text = [](const std::optional<QString> &line) {
        return line ? "\"" + line->toStdString() + "\"" : std::string("none");
    };
    std::ostringstream out;
    out << "notice " << text(page.notice) << "; which [" << page.which.join(QStringLiteral(" | ")).toStdString()
        << "]; deletions " << text(page.deletions) << "; moves " << text(page.moves) << "; sync line "
        << text(page.syncLine) << "; notes waiting " << page.pendingNotes;
    return out.str();
}

void PrintTo(const Page &page, std::ostream *out)
{
    *out << describe(page);
}

const QString oneUnreadable = QStringLiteral("1 note from the cloud could not be read by this version");

}  // namespace

// For each way a record comes to be passed over, the page of each computer after both synced: the
// notice counts the record once, "Show Which" names it by its own record where that reads (else by
// what the computer last read of it), and the lines beside them say why the notes changed here wait
// or stay. Passes after that change nothing on the page.
TEST_F(CloudSyncTest, ThePageCountsAndNamesEachRecordPassedOverOnceOnBothComputers)
{
    enum class Case {
        twinStoredAfterItsSibling,
        twinStoredBeforeItsSibling,
        twinStoredBeforeItsSiblingReadByOneComputer,
        twinAndSiblingStoredTogether,
        twinReadHereChangedAsItsSiblingIsStored,
        unreadableTwin,
        unreadableTwinStoredFirst,
        spaceTwin,
        unreadableSpaceTwin,
        noteDeletedHereForGood,
        untitledNoteDeletedHereForGood,
        keptSpace,
        waitingMove,
        heldNote,
        heldPictureNote,
    };
    const auto twinPage = Page{oneUnreadable, {QStringLiteral("“twin of it”, as the cloud holds it")}, {}, {}, {}, 0};
    const auto oddPage = Page{oneUnreadable, {QStringLiteral("“odd”, as the cloud holds it")}, {}, {}, {}, 0};
    const Page unreadableTwinPage{oneUnreadable, {QStringLiteral("A note this computer has not read yet")}, {}, {}, {}, 0};
    const QString oneRecord = QStringLiteral("1 record from the cloud could not be read by this version");
    const Page spaceTwinPage{oneRecord, {QStringLiteral("The space “Home twin”, as the cloud holds it")}, {}, {}, {}, 0};
    const Page unreadableSpaceTwinPage{oneRecord, {QStringLiteral("A space this computer has not read yet")}, {}, {}, {}, 0};
    struct Row {
        const char *name;
        Case shape;
        Page onA;  // after each computer's next pass; a later pass reports nothing
        Page onB;
    };
    Page deletedOnA = oddPage;
    deletedOnA.deletions = QStringLiteral("1 such note deleted here stays in the cloud as it is.");
    Page untitledOnA{oneUnreadable, {QStringLiteral("“one”, deleted on this computer")},
                     QStringLiteral("1 such note deleted here stays in the cloud as it is."), {}, {}, 0};
    Page untitledOnB{oneUnreadable, {QStringLiteral("“one” in “Home”")}, {}, {}, {}, 0};
    Page keptOnB{{}, {}, {}, {}, QStringLiteral("A space changed here was kept as a new space beside the cloud’s."), 0};
    Page movedOnA = oddPage;
    movedOnA.moves = QStringLiteral("1 such note moved here waits until this version can read the cloud’s record of it.");
    movedOnA.pendingNotes = 1;
    const Page heldPage{QStringLiteral("1 note from the cloud is waiting for its picture or attachment"),
                        {QStringLiteral("“from elsewhere”, waiting for its picture or attachment")}, {}, {}, {}, 0};
    const Page heldPicturePage{heldPage.notice, {QStringLiteral("“Image note”, waiting for its picture or attachment")}, {}, {}, {}, 0};
    const Row rows[] = {
        {"a twin stored after its lower-case sibling", Case::twinStoredAfterItsSibling, twinPage, twinPage},
        {"a twin stored before its lower-case sibling", Case::twinStoredBeforeItsSibling, twinPage, twinPage},
        {"a twin stored before its sibling, read by one computer in between",
         Case::twinStoredBeforeItsSiblingReadByOneComputer, twinPage, twinPage},
        {"a twin and its sibling stored before either computer syncs", Case::twinAndSiblingStoredTogether, twinPage,
         twinPage},
        {"a twin read by one computer, changed as its sibling is stored", Case::twinReadHereChangedAsItsSiblingIsStored,
         twinPage, twinPage},
        {"a twin this version cannot read, stored after its sibling", Case::unreadableTwin, unreadableTwinPage,
         unreadableTwinPage},
        {"a twin this version cannot read, stored before its sibling", Case::unreadableTwinStoredFirst,
         unreadableTwinPage, unreadableTwinPage},
        {"a twin of a space", Case::spaceTwin, spaceTwinPage, spaceTwinPage},
        {"a twin of a space this version cannot read", Case::unreadableSpaceTwin, unreadableSpaceTwinPage,
         unreadableSpaceTwinPage},
        {"a note passed over and deleted here for good", Case::noteDeletedHereForGood, deletedOnA, oddPage},
        {"a note passed over whose text cannot be read, deleted here for good", Case::untitledNoteDeletedHereForGood,
         untitledOnA, untitledOnB},
        {"a recovered space renamed here and kept as a new space", Case::keptSpace, Page{}, keptOnB},
        {"a note passed over and moved here to another space", Case::waitingMove, movedOnA, oddPage},
        {"a note naming a picture storage does not hold yet", Case::heldNote, heldPage, heldPage},
        {"a note of a picture alone whose rich text storage does not hold yet", Case::heldPictureNote, heldPicturePage,
         heldPicturePage},
    };

    int round = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ++round;
        Side a, b;
        a.fixture.nextID = 200000 + 1000 * round;
        b.fixture.nextID = 300000 + 1000 * round;
        email = newEmail(QStringLiteral("page"));
        const Note one = richNote(a.fixture, "one"), two = richNote(a.fixture, "two");
        Space home = a.fixture.space("Home", {one, two});
        const Space work = a.fixture.space("Work");
        // An id with letters in it, which another client can write in capitals.
        home.id = QUuid::fromString(QStringLiteral("00000000-000d-4000-8000-0000000%1").arg(round, 5, 10, QLatin1Char('0')));
        open(a, a.fixture.library({home, work}));
        open(b, b.fixture.library({b.fixture.space("Other")}));
        join(a);
        const BackendSession session = BackendTest::signIn(*service, email);

        // What another client of the account stores, over whatever the cloud holds under that very id text.
        const auto store = [&](const QByteArray &kind, const QString &id, const QByteArray &payload) {
            const CloudRead stored = await(a.service->inner->readRecords(0));
            qint64 revision = 0;
            for (const CloudRecord &record : stored.records)
                if (record.id() == id)
                    revision = record.revision;
            for (const CloudPassedOver &record : stored.unreadable)
                if (record.id == id)
                    revision = record.revision;
            ASSERT_EQ(storeRawRecord(standIn->baseUrl(), standIn->publishableKey(), session,
                                     R"({"kind":")" + kind + R"(","id":")" + id.toLatin1() + R"(","expected_revision":)"
                                         + QByteArray::number(revision) + R"(,"deleted":false,"payload":)" + payload + "}"),
                      200);
        };
        CloudNotePayload elsewhere;
        elsewhere.id = QUuid::fromString(QStringLiteral("00000000-000b-4000-8000-0000000%1").arg(round, 5, 10, QLatin1Char('0')));
        elsewhere.updatedAt = Timestamp{900000000};
        elsewhere.spaceID = home.id;
        elsewhere.position = 2;
        const QString lower = uuidLowerText(elsewhere.id), upper = lower.toUpper();
        const auto storeNote = [&](const QString &id, const QString &text) {
            CloudNotePayload note = elsewhere;
            note.text = text;
            store("note", id, note.toCloudJSON().text());
        };
        const auto storeSpaceNamed = [&](const QByteArray &name, bool inCapitals = false) {
            store("space", inCapitals ? uuidLowerText(home.id).toUpper() : uuidLowerText(home.id),
                  R"({"position":0,"space":{"id":")" + uuidText(home.id).toLatin1() + R"(","name":)" + name
                      + R"(,"icon":{"kind":"emoji","value":"x"},"notes":[],"groups":[],"isArchived":false}})");
        };

        switch (row.shape) {
        case Case::twinStoredAfterItsSibling:
            join(b);
            storeNote(lower, QStringLiteral("from elsewhere"));
            sync(a);
            sync(b);
            storeNote(upper, QStringLiteral("twin of it"));
            break;
        case Case::twinStoredBeforeItsSibling:
            join(b);
            storeNote(upper, QStringLiteral("twin of it"));
            sync(a);
            sync(b);
            storeNote(lower, QStringLiteral("from elsewhere"));
            break;
        case Case::twinStoredBeforeItsSiblingReadByOneComputer:
            storeNote(upper, QStringLiteral("twin of it"));
            sync(a);
            storeNote(lower, QStringLiteral("from elsewhere"));
            join(b);
            break;
        case Case::twinAndSiblingStoredTogether:
            storeNote(upper, QStringLiteral("twin of it"));
            storeNote(lower, QStringLiteral("from elsewhere"));
            join(b);
            break;
        case Case::twinReadHereChangedAsItsSiblingIsStored:
            // The next pull brings both records under the id, one of them the record read before.
            storeNote(upper, QStringLiteral("twin, as first stored"));
            sync(a);
            storeNote(upper, QStringLiteral("twin of it"));
            storeNote(lower, QStringLiteral("from elsewhere"));
            join(b);
            break;
        case Case::unreadableTwin:
        case Case::unreadableTwinStoredFirst: {
            join(b);
            const bool first = row.shape == Case::unreadableTwinStoredFirst;
            if (!first)
                storeNote(lower, QStringLiteral("from elsewhere"));
            CloudNotePayload note = elsewhere;
            note.text = QStringLiteral("@VALUE@");
            store("note", upper, note.toCloudJSON().text().replace("\"@VALUE@\"", "42"));
            sync(a);
            sync(b);
            if (first)
                storeNote(lower, QStringLiteral("from elsewhere"));
            break;
        }
        case Case::spaceTwin:
        case Case::unreadableSpaceTwin:
            join(b);
            storeSpaceNamed(row.shape == Case::spaceTwin ? "\"Home twin\"" : "7", true);
            break;
        case Case::noteDeletedHereForGood:
        case Case::untitledNoteDeletedHereForGood:
        case Case::waitingMove: {
            join(b);
            CloudNotePayload over;
            over.id = one.id;
            over.updatedAt = Timestamp{900000000};
            over.spaceID = home.id;
            QJsonObject fields = over.toCloudJSON().toJson().toObject();
            // A text this version reads at a place it cannot, or a text that is a number.
            const bool untitled = row.shape == Case::untitledNoteDeletedHereForGood;
            fields.insert(QStringLiteral("text"), untitled ? QStringLiteral("@VALUE@") : QStringLiteral("odd"));
            if (!untitled)
                fields.insert(QStringLiteral("position"), QStringLiteral("@VALUE@"));
            const QByteArray payload = Json::write(fields).replace("\"@VALUE@\"", untitled ? "42" : "0.5");
            store("note", uuidLowerText(one.id), payload);
            sync(a);
            sync(b);
            if (row.shape == Case::waitingMove) {
                ASSERT_TRUE(a.store->moveNotes({one.id}, home.id, work.id));
            } else {
                a.store->deleteNote(one.id);
                a.store->permanentlyDeleteTrashedNote(one.id);
            }
            a.store->saveNow();
            break;
        }
        case Case::keptSpace: {
            // The computer that joins while the space cannot be read makes a stand-in for it, which
            // its user renames before the cloud's record can be read again.
            storeSpaceNamed("7");
            sync(a);
            join(b);
            const auto standIn = std::find_if(b.library().spaces.cbegin(), b.library().spaces.cend(), [&](const Space &s) {
                return s.id == home.id;
            });
            ASSERT_NE(standIn, b.library().spaces.cend());
            ASSERT_EQ(standIn->name, CloudLibraryMerge::recoveredSpaceName);
            b.store->renameSpace(QStringLiteral("Mine"), home.id);
            b.store->saveNow();
            sync(b);
            storeSpaceNamed("\"Real name\"");
            break;
        }
        case Case::heldNote:
        case Case::heldPictureNote: {
            join(b);
            CloudNotePayload note = elsewhere;
            const QString missing = uuidLowerText(*a.controller->userID()) + QLatin1Char('/') + sha256Hex("not uploaded yet");
            if (row.shape == Case::heldNote) {
                note.text = QStringLiteral("from elsewhere");
                note.imageObjects.insert(QStringLiteral("img"), missing);
            } else {
                note.text = QString(QChar(RichText::AttachmentCharacter));
                note.richTextObject = missing;
            }
            store("note", lower, note.toCloudJSON().text());
            break;
        }
        }

        for (int pass = 0; pass < 4; ++pass) {
            Side *side = pass % 2 ? &b : &a;
            sync(*side);
            Page expected = side == &a ? row.onA : row.onB;
            if (pass >= 2)
                expected.syncLine.reset();
            EXPECT_EQ(pageOf(*side), expected) << (side == &a ? "on A" : "on B") << ", pass " << pass;
        }
        if (row.shape == Case::unreadableTwin || row.shape == Case::unreadableTwinStoredFirst) {
            // The note synced under the id goes on syncing: an edit of it is no copy, and arrives.
            edit(a, elsewhere.id, "from elsewhere, edited on A");
            sync(a);
            EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
            sync(b);
            for (Side *side : {&a, &b})
                EXPECT_EQ(side->noteTexts(), (QStringList{"from elsewhere, edited on A", "one", "two"}))
                    << side->noteTexts().join(", ").toStdString();
        }
        if (row.shape == Case::spaceTwin || row.shape == Case::unreadableSpaceTwin) {
            // The space synced under the id keeps its name, and a rename of it arrives.
            a.store->renameSpace(QStringLiteral("Home renamed"), home.id);
            a.store->saveNow();
            sync(a);
            EXPECT_FALSE(a.syncLine().has_value()) << a.syncLine()->toStdString();
            sync(b);
            for (Side *side : {&a, &b}) {
                const auto space = std::find_if(side->library().spaces.cbegin(), side->library().spaces.cend(),
                                                [&](const Space &s) { return s.id == home.id; });
                ASSERT_NE(space, side->library().spaces.cend());
                EXPECT_EQ(space->name, QStringLiteral("Home renamed"));
            }
        }
        if (row.shape == Case::keptSpace) {
            for (Side *side : {&a, &b}) {
                QStringList names;
                for (const Space &space : side->library().spaces)
                    names << space.name;
                EXPECT_TRUE(names.contains(QStringLiteral("Mine")) && names.contains(QStringLiteral("Real name")))
                    << names.join(", ").toStdString();
            }
        }
    }
}
