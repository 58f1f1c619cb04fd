// The note list of the real program on a private X display with openbox and trayer, driven by the
// mouse through xdotool: the card's context actions, card drags, Escape during a drag, and moving the
// panel from empty list space. What the program stored is read back from library.sqlite with sqlite3.
#include "LibraryReadBack.h"
#include "X11RunningApp.h"
#include "Snapshots.h"

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/Library/SettingKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace Inkbay;

X11Session *const session = &X11Session::current();

QImage screen();

// Pictures of the screen for a person to look at.
void picture(const QString &name)
{
    if (!Snapshots::folder().isEmpty())
        Snapshots::save(screen(), name);
}

QImage screen()
{
    return session->grab();
}

bool xdo(const QStringList &arguments)
{
    return session->xdotool(arguments);
}

QString number(int value) { return QString::number(value); }

// A library of two spaces: Work with five loose notes and a group of two, and Home with one note.
struct Fixture {
    Space work, home;
    NoteGroup errands;
    QStringList looseTexts{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four"),
                           QStringLiteral("Five")};

    Fixture()
    {
        int next = 1;
        const auto id = [&next] {
            return QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(next++, 12, 10, QLatin1Char('0')));
        };
        const auto note = [&](const QString &text) {
            Note n = Note::make(id(), Timestamp{800000000});
            n.text = text;
            return n;
        };
        work.id = id();
        work.name = QStringLiteral("Work");
        for (const QString &text : looseTexts)
            work.notes.append(note(text));
        work.notes.append(note(QStringLiteral("Six")));
        work.notes.append(note(QStringLiteral("Seven")));
        errands.id = id();
        errands.name = QStringLiteral("Errands");
        errands.noteIDs = {work.notes[5].id, work.notes[6].id};
        work.groups = {errands};
        home.id = id();
        home.name = QStringLiteral("Home");
        home.notes = {note(QStringLiteral("Eight"))};
    }
    QUuid noteID(const QString &text) const
    {
        for (const Note &n : work.notes)
            if (n.text == text)
                return n.id;
        return {};
    }
    QByteArray libraryJson() const
    {
        Library library;
        library.spaces = {work, home};
        library.selectedSpace = work.id;
        return Json::write(library.toJson());
    }
};

// The running program over the fixture's library, with what the tests read of its windows and its
// stored library.
class RunningProgram {
public:
    RunningProgram(const Fixture &fixture, const QString &appearance)
        : m_app([&](UserDefaults &defaults) {
              // The first-run tour would lay its card over the list; pinned, the panel stays while its
              // menus and alerts take the keyboard.
              defaults.setBool(SettingKeys::tourFinished, true);
              defaults.setBool(SettingKeys::pinned, true);
              defaults.setString(SettingKeys::appearance, appearance);
              // Tall enough for every card with room to spare below them, away from the tray.
              defaults.setString(SettingKeys::panelFrame, QStringLiteral("400 60 360 700 0 0 1280 800"));
          })
    {
        QFile legacy(QDir(m_app.libraryFolder()).filePath(QStringLiteral("library.json")));
        if (legacy.open(QIODevice::WriteOnly))
            legacy.write(fixture.libraryJson());
    }
    bool start() { return m_app.start({}); }
    const X11RunningApp &running() const { return m_app; }
    std::optional<X11Session::Window> panel() const
    {
        const auto window = m_app.panel();
        return window && window->viewable ? window : std::nullopt;
    }
    QRect settledPanel() const { return m_app.settledPanel(); }
    // The program's other windows on screen (menus, popovers, alerts), the latest last.
    std::vector<X11Session::Window> otherWindows() const
    {
        std::vector<X11Session::Window> found;
        const auto main = panel();
        for (const auto &window : session->windowsOfProcess(m_app.pid()))
            if (window.viewable && window.geometry.width() > 64 && (!main || window.id != main->id))
                found.push_back(window);
        return found;
    }

    // The stored manifest, read by sqlite3 from the library file.
    QJsonObject manifest() const
    {
        const QString manifest = LibraryReadBack::column(m_app.libraryFile(),
                                                         QStringLiteral("SELECT CAST(value AS TEXT) FROM metadata WHERE key = 'manifest';")).value(0);
        return QJsonDocument::fromJson(manifest.toUtf8()).object();
    }
    QJsonObject storedSpace(const QUuid &spaceID) const
    {
        for (const QJsonValue &space : manifest().value(QStringLiteral("spaces")).toArray())
            if (QUuid::fromString(space.toObject().value(QStringLiteral("id")).toString()) == spaceID)
                return space.toObject();
        return {};
    }

private:
    X11RunningApp m_app;
};

QList<QUuid> ids(const QJsonValue &array)
{
    QList<QUuid> list;
    for (const QJsonValue &value : array.toArray())
        list.append(QUuid::fromString(value.toString()));
    return list;
}

// The space's notes as stored, by their texts, loose ones first as the list shows them.
QStringList storedOrder(const RunningProgram &app, const Fixture &f)
{
    const QJsonObject space = app.storedSpace(f.work.id);
    QSet<QUuid> grouped;
    for (const QJsonValue &group : space.value(QStringLiteral("groups")).toArray())
        for (const QUuid &id : ids(group.toObject().value(QStringLiteral("noteIDs"))))
            grouped.insert(id);
    QStringList texts;
    for (const QUuid &id : ids(space.value(QStringLiteral("noteIDs"))))
        for (const Note &note : f.work.notes)
            if (note.id == id && !grouped.contains(id))
                texts.append(note.text);
    return texts;
}

// The cards of the list as the screen shows them: runs of rows where the card's glass differs from
// the panel's surface beside the cards, read down a column inside the cards.
QList<QRect> cardsOnScreen(const QRect &panel)
{
    const QImage shot = screen();
    QList<QRect> bands;
    if (shot.isNull())
        return bands;
    const int inside = panel.left() + 40;
    const int outside = panel.left() + 6;
    int start = -1;
    // Below the header row; the footer's dots sit in the last rows.
    for (int y = panel.top() + 70; y < panel.bottom() - 70; ++y) {
        const QColor a = shot.pixelColor(inside, y);
        const QColor b = shot.pixelColor(outside, y);
        const int difference = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        const bool card = difference >= 6;
        if (card && start < 0)
            start = y;
        if (!card && start >= 0) {
            if (y - start >= 24)
                bands.append(QRect(panel.left() + 16, start, panel.width() - 32, y - start));
            start = -1;
        }
    }
    return bands;
}

// The middle of the red text inside `area` of the screen (the destructive row of a menu), or a null point.
QPoint redTextIn(const QRect &area)
{
    const QImage shot = screen();
    QPoint sum;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 170 && c.green() < 120 && c.blue() < 120) {
                sum += QPoint(x, y);
                ++count;
            }
        }
    return count < 10 ? QPoint() : sum / count;
}

class NoteListProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<RunningProgram>(fixture, appearance);
        ASSERT_TRUE(app->start());
        ASSERT_TRUE(waitFor([&] { return app->panel().has_value(); })) << "the panel shows at start";
        panel = app->settledPanel();
        ASSERT_FALSE(panel.isEmpty());
        picture(QStringLiteral("start"));
        ASSERT_TRUE(waitFor([&] {
            cards = cardsOnScreen(panel);
            return cards.size() >= 7;
        })) << "seven cards: " << cards.size();
        picture(QStringLiteral("list"));
    }

    // A press on `from`, a move in small steps to `to` as a hand makes it, and `finish` (a release
    // unless the test gives other input first).
    void drag(const QPoint &from, const QPoint &to, const QStringList &beforeRelease = {})
    {
        X11Session::Drag drag(from, to - from, 24, 0.02);
        drag.beforeRelease = beforeRelease;
        ASSERT_TRUE(session->drag(drag));
    }

    // A drag from `from` by `by` moves the panel, at `before` until then, by as much. The window
    // manager moves the panel with the pointer from where the pointer passed the 3 px start; the first
    // step of the drag goes a little further than that.
    ::testing::AssertionResult dragMovesPanel(const QPoint &from, const QPoint &by, const QRect &before)
    {
        drag(from, from + by);
        const int firstStep = int(std::ceil(std::hypot(by.x(), by.y()) / 24));
        QRect moved;
        if (waitFor([&] {
                moved = app->panel() ? app->panel()->geometry : QRect();
                const QPoint d = moved.topLeft() - before.topLeft() - by;
                return moved.topLeft() != before.topLeft() && std::abs(d.x()) <= firstStep && std::abs(d.y()) <= firstStep;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "from (" << before.left() << "," << before.top() << ") to (" << moved.left() << ","
                                             << moved.top() << ")";
    }

    // The program's latest other window (a menu, a popover) once one is open.
    QRect openedWindow()
    {
        std::vector<X11Session::Window> windows;
        if (!waitFor([&] {
                windows = app->otherWindows();
                return !windows.empty();
            }))
            return {};
        return windows.back().geometry;
    }

    // "Delete note…", the row in red of the card's actions in `menu`, confirmed with "Move to Trash".
    void deleteThroughMenu(const QRect &menu)
    {
        const QPoint remove = redTextIn(menu);
        ASSERT_FALSE(remove.isNull()) << "the destructive row shows";
        ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(remove.x()), number(remove.y()), QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(waitFor([&] {
            const auto windows = app->otherWindows();
            return !windows.empty() && windows.back().geometry != menu;
        })) << "the confirmation comes up";
        picture(QStringLiteral("delete-confirmation-") + appearance);
        // Cancel has the keyboard; the next button is "Move to Trash".
        ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")}));
    }

    Fixture fixture;
    QString appearance = QStringLiteral("dark");
    std::unique_ptr<RunningProgram> app;
    QRect panel;
    QList<QRect> cards;
};

// The card's actions in the light and the dark look.
class NoteListProgramLooks : public NoteListProgram, public ::testing::WithParamInterface<const char *> {
protected:
    void SetUp() override
    {
        appearance = QString::fromLatin1(GetParam());
        NoteListProgram::SetUp();
    }
};

TEST_P(NoteListProgramLooks, ARightClickOpensTheCardsActionsAndDeleteNoteMovesItToTheTrash)
{
    const QUuid two = fixture.noteID(QStringLiteral("Two"));
    const QPoint card = cards[1].center();
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(card.x()), number(card.y()), QStringLiteral("click"), QStringLiteral("3")}));
    const QRect menu = openedWindow();
    ASSERT_FALSE(menu.isEmpty()) << "the card's actions open in a window of their own";
    picture(QStringLiteral("context-menu-") + appearance);
    EXPECT_GE(menu.left(), cards[1].left()) << "beside the card, not at the screen's corner";
    EXPECT_LE(std::abs(menu.center().y() - card.y()), menu.height()) << "beside the card, not at the screen's corner";

    ASSERT_NO_FATAL_FAILURE(deleteThroughMenu(menu));
    EXPECT_TRUE(waitFor([&] { return ids(app->storedSpace(fixture.work.id).value(QStringLiteral("noteIDs"))).size() == 6; }))
        << "the note left its space";
    QList<QUuid> trashed;
    for (const QJsonValue &entry : app->manifest().value(QStringLiteral("trashedNotes")).toArray())
        trashed.append(QUuid::fromString(entry.toObject().value(QStringLiteral("noteID")).toString()));
    EXPECT_EQ(trashed, QList<QUuid>{two}) << "and lies in the trash";
}

INSTANTIATE_TEST_SUITE_P(Appearances, NoteListProgramLooks, ::testing::Values("light", "dark"));

TEST_F(NoteListProgram, ACardDraggedAcrossFourCardsLandsFourth)
{
    // From the first card to the lower half of the fourth: it passes Two, Three and Four.
    drag(cards[0].center(), QPoint(cards[3].center().x(), cards[3].center().y() + cards[3].height() / 4));
    const QStringList expected{QStringLiteral("Two"), QStringLiteral("Three"), QStringLiteral("Four"), QStringLiteral("One"),
                               QStringLiteral("Five")};
    EXPECT_TRUE(waitFor([&] { return storedOrder(*app, fixture) == expected; }))
        << storedOrder(*app, fixture).join(u',').toStdString();
}

TEST_F(NoteListProgram, ACardDroppedOnAGroupsCardsJoinsTheGroup)
{
    // Three, past Four and Five (which it passes on its way), onto Six, the group's first card.
    drag(cards[2].center(), cards[5].center() + QPoint(0, 4));
    const QUuid five = fixture.noteID(QStringLiteral("Three"));
    EXPECT_TRUE(waitFor([&] {
        const QJsonArray groups = app->storedSpace(fixture.work.id).value(QStringLiteral("groups")).toArray();
        return !groups.isEmpty() && ids(groups.first().toObject().value(QStringLiteral("noteIDs"))).contains(five);
    })) << "the group lists the note";
}

TEST_F(NoteListProgram, EscapeInTheMiddleOfADragStoresNothing)
{
    drag(cards[0].center(), cards[3].center(), {QStringLiteral("key"), QStringLiteral("Escape")});
    // Another drag that does store: once it shows, whatever the first one left has been saved too.
    drag(cards[4].center(), cards[0].center() - QPoint(0, cards[0].height() / 4));
    const QStringList expected{QStringLiteral("Five"), QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three"),
                               QStringLiteral("Four")};
    EXPECT_TRUE(waitFor([&] { return storedOrder(*app, fixture) == expected; }))
        << storedOrder(*app, fixture).join(u',').toStdString();
    EXPECT_TRUE(app->panel().has_value()) << "Escape ended the drag, not the panel";
}

TEST_F(NoteListProgram, ADragOnEmptyListSpaceMovesThePanelByTheDragDistance)
{
    const QPoint from(panel.center().x(), cards.last().bottom() + 30);
    ASSERT_LT(from.y(), panel.bottom() - 70) << "room below the cards";
    // Up and to the left, well inside the screen: openbox holds windows back at the screen's edges.
    EXPECT_TRUE(dragMovesPanel(from, QPoint(-90, -36), panel));
}

TEST_F(NoteListProgram, TheMenuKeyOpensTheActionsOfTheSelectedCard)
{
    const QUuid three = fixture.noteID(QStringLiteral("Three"));
    const QPoint card = cards[2].center();
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(card.x()), number(card.y()), QStringLiteral("keydown"), QStringLiteral("shift"),
                     QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("keyup"), QStringLiteral("shift")}));
    // The pointer leaves the cards: the key means the selected card, not what lies under the pointer.
    const QPoint away(panel.center().x(), cards.last().bottom() + 30);
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(away.x()), number(away.y()), QStringLiteral("key"), QStringLiteral("Menu")}));
    const QRect menu = openedWindow();
    ASSERT_FALSE(menu.isEmpty()) << "the card's actions open";
    picture(QStringLiteral("menu-key"));
    // They are the selected card's: "Delete note…" there moves Three to the trash.
    ASSERT_NO_FATAL_FAILURE(deleteThroughMenu(menu));
    EXPECT_TRUE(waitFor([&] {
        const QList<QUuid> left = ids(app->storedSpace(fixture.work.id).value(QStringLiteral("noteIDs")));
        return left.size() == 6 && !left.contains(three);
    })) << "Three left its space";
}

// The strips around the header are the panel's to drag: a press there that moves 3 or more moves the
// panel with the pointer; a click, or a move of 2, leaves it where it is.
TEST_F(NoteListProgram, TheHeaderStripsMoveThePanelOnADragAndNotOnAClick)
{
    const auto stripsOf = [](const QRect &p) {
        // The strip above the header, and the one left of it.
        return QList<QPoint>{QPoint(p.center().x(), p.top() + 8), QPoint(p.left() + 8, p.top() + 30)};
    };
    for (const QPoint &strip : stripsOf(panel)) {
        ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(strip.x()), number(strip.y()), QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(strip.x()), number(strip.y()), QStringLiteral("mousedown"), QStringLiteral("1"),
                         QStringLiteral("mousemove"), number(strip.x() + 1), number(strip.y() + 1), QStringLiteral("mousemove"),
                         number(strip.x() + 2), number(strip.y()), QStringLiteral("mouseup"), QStringLiteral("1")}));
    }
    // Once the program has answered a later click (a card's menu opens), the earlier ones are done.
    const QPoint card = cards[0].center();
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(card.x()), number(card.y()), QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(waitFor([&] { return !app->otherWindows().empty(); })) << "the card's menu opens";
    ASSERT_TRUE(app->panel().has_value());
    EXPECT_EQ(app->panel()->geometry.topLeft(), panel.topLeft()) << "clicks and a move of 2 leave the panel in place";
    ASSERT_TRUE(xdo({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(waitFor([&] { return app->otherWindows().empty(); })) << "the menu closes";

    // Up and left from the top strip, then down and right from the left one, well inside the screen.
    const QList<QPoint> moves{QPoint(-90, -36), QPoint(80, 30)};
    QRect before = panel;
    for (int i = 0; i < moves.size(); ++i) {
        EXPECT_TRUE(dragMovesPanel(stripsOf(before)[i], moves[i], before)) << "strip " << i;
        before = app->settledPanel();
    }
    picture(QStringLiteral("moved-by-header"));
}

// The fixture's space with 40,000 more notes, each holding an "m" where the fixture's notes hold none;
// one in a thousand holds a "k", which no other note holds.
class ManyNotesProgram : public NoteListProgram {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 40000; ++i) {
            Note note = Note::make(QUuid::createUuid(), Timestamp{700000000.0 + i});
            note.text = QStringLiteral("Garden %1\nmeeting about the plan for the beds").arg(i);
            if (i % 1000 == 999)
                note.text += QStringLiteral(", kale");
            fixture.work.notes.append(note);
        }
        NoteListProgram::SetUp();
    }
    // The interface thread's processor time over `rounds` of a letter typed after `query` in the search
    // field and taken back (two searches of the same notes a round, each key handled before the next).
    qint64 typingTimeMs(const QString &query, const QString &letter, int rounds)
    {
        const X11RunningApp &running = app->running();
        for (const char *key : {"BackSpace", "BackSpace", "BackSpace"})
            EXPECT_TRUE(running.press(QString::fromLatin1(key)));
        EXPECT_TRUE(running.press(query));
        const qint64 before = running.interfaceThreadTimeMs();
        for (int round = 0; round < rounds; ++round) {
            EXPECT_TRUE(running.press(letter));
            EXPECT_TRUE(running.press(QStringLiteral("BackSpace")));
        }
        return running.interfaceThreadTimeMs() - before;
    }
};

// Searches that find every note cost the interface no more than ones that find one note in a thousand:
// the list makes the results it shows, whatever their number ("m" and "me" find every note, "k" and
// "ka" forty; the store's scans are alike, and neither changes which cards show).
TEST_F(ManyNotesProgram, TheFirstLettersCostTheInterfaceNoMoreThanRareOnes)
{
    const X11RunningApp &running = app->running();
    ASSERT_TRUE(waitFor([&] { return running.panelHasKeyboard(); })) << "the panel never had the keyboard";
    ASSERT_TRUE(running.press(QStringLiteral("ctrl+f")));
    // The search's first scans and the cards' first paints.
    typingTimeMs(QStringLiteral("k"), QStringLiteral("a"), 2);
    typingTimeMs(QStringLiteral("m"), QStringLiteral("e"), 2);
    const qint64 rare = typingTimeMs(QStringLiteral("k"), QStringLiteral("a"), 20);
    const qint64 every = typingTimeMs(QStringLiteral("m"), QStringLiteral("e"), 20);
    std::printf("interface thread over 20 rounds: after \"m\" %lld ms, after \"k\" %lld ms\n", every, rare);
    EXPECT_LE(every, rare * 13 / 10 + 30) << "after \"m\" " << every << " ms, after \"k\" " << rare << " ms";
}

TEST_F(ManyNotesProgram, TheFirstLetterOfASearchListsItsResultsAndOneOpensOnAClick)
{
    const X11RunningApp &running = app->running();
    ASSERT_TRUE(waitFor([&] { return running.panelHasKeyboard(); })) << "the panel never had the keyboard";
    EXPECT_LT(cards[0].height(), 70) << "the space's cards before the search";
    ASSERT_TRUE(running.press(QStringLiteral("ctrl+f")));
    ASSERT_TRUE(running.press(QStringLiteral("m")));
    ASSERT_TRUE(waitFor([&] {
        cards = cardsOnScreen(panel);
        return cards.size() >= 3 && cards[1].height() >= 78 && cards[2].height() >= 78;
    })) << "excerpt cards: " << cards.size() << " bands, the second " << (cards.size() > 1 ? cards[1].height() : 0) << " high";
    picture(QStringLiteral("search-first-letter"));
    const QImage before = screen();
    const QPoint middle = cards[1].center();
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(middle.x()), number(middle.y())}));
    ASSERT_TRUE(xdo({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("20"), QStringLiteral("5")}));
    ASSERT_TRUE(running.settled());
    ASSERT_TRUE(waitFor([&] { return X11Session::changedPixels(before, screen(), panel) > 2000; })) << "the wheel scrolled the results";
    ASSERT_TRUE(waitFor([&] {
        cards = cardsOnScreen(panel);
        return cards.size() >= 3 && cards[1].height() >= 78;
    })) << "excerpt cards further on";
    picture(QStringLiteral("search-first-letter-scrolled"));
    const QImage results = screen();
    const QPoint open = cards[1].center();
    ASSERT_TRUE(xdo({QStringLiteral("mousemove"), number(open.x()), number(open.y()), QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(running.settled());
    ASSERT_TRUE(waitFor([&] { return X11Session::changedPixels(results, screen(), panel) > 20000; })) << "the result opened";
    picture(QStringLiteral("search-result-opened"));
    // What is typed now goes into the note that opened: one of the newest results, a wheel's turns on.
    for (const char *key : {"q", "z", "x"})
        ASSERT_TRUE(running.press(QString::fromLatin1(key)));
    QStringList typedInto;
    EXPECT_TRUE(waitFor([&] {
        typedInto = LibraryReadBack::column(running.libraryFile(),
                                            QStringLiteral("SELECT CAST(details AS TEXT) FROM notes WHERE CAST(details AS TEXT) LIKE '%qzx%';"));
        return !typedInto.isEmpty();
    })) << "the typing was stored";
    ASSERT_EQ(typedInto.size(), 1);
    EXPECT_TRUE(typedInto[0].contains(QStringLiteral("Garden 399"))) << typedInto[0].left(200).toStdString();
}

}  // namespace
