// The editor as a user meets it: the real executable on a private X display with openbox and trayer,
// driven by xdotool keys and clicks, with the library read back from library.sqlite by the sqlite3
// program and the screen read through the window manager's properties and grabs of the root window.
#include "LibraryReadBack.h"
#include "TestMain.h"
#include "X11RunningApp.h"
#include "ClipboardOwnerProcess.h"
#include "ClipboardOwnerThread.h"

#include "Inkbay/App/Core/PanelRules.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Editor/Core/CopyMode.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/SlashMenuLayout.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/RichText/MutableAttributedText.h"
#include "Inkbay/RichText/Rtfd.h"
#include "Inkbay/Library/SettingKeys.h"
#include "TableRows.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include <xcb/xcb.h>

using namespace Inkbay;

namespace {

X11Session *const session = &X11Session::current();
const QString divider(QChar(0x2500));

struct StoredNote {
    QString id;
    QString text;
    RichText::AttributedString rich;
};

// Keeps a picture for a person to look at, in the folder EDITOR_X11_PICTURES names (none by default).
void keepPicture(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("EDITOR_X11_PICTURES");
    if (!folder.isEmpty())
        image.save(QDir(folder).filePath(name));
}

// How many pixels of `rect` differ between two grabs.
int changedPixels(const QImage &before, const QImage &after, const QRect &rect)
{
    return X11Session::changedPixels(before, after, rect);
}

// Where `rect` of two grabs differs: the band of rows with the most changed pixels (a line of text
// typed; a caret blinking elsewhere is a thin band of its own) and the columns that changed in it.
QRect changedLine(const QImage &before, const QImage &after, const QRect &rect)
{
    const QRect r = rect.intersected(before.rect()).intersected(after.rect());
    QList<int> changedInRow(r.height(), 0);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            changedInRow[y - r.top()] += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    QRect best;
    int bestCount = 0;
    for (int y = 0; y < r.height();) {
        if (changedInRow[y] == 0) {
            ++y;
            continue;
        }
        int count = 0;
        const int top = y;
        for (; y < r.height() && changedInRow[y] > 0; ++y)
            count += changedInRow[y];
        if (count > bestCount) {
            bestCount = count;
            best = QRect(r.left(), r.top() + top, r.width(), y - top);
        }
    }
    if (best.isEmpty())
        return best;
    int left = best.right(), right = best.left();
    for (int y = best.top(); y <= best.bottom(); ++y)
        for (int x = best.left(); x <= best.right(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return QRect(QPoint(left, best.top()), QPoint(right, best.bottom()));
}

// Client windows, bottom to top, as the window manager stacks them.
QList<unsigned> stacking()
{
    const QString out = session->run(QStringLiteral("xprop"), {QStringLiteral("-display"), session->display(), QStringLiteral("-root"),
                                                      QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<unsigned> ids;
    const qsizetype hash = out.indexOf(u'#');
    if (hash < 0)
        return ids;
    for (const QString &part : out.mid(hash + 1).split(u',', Qt::SkipEmptyParts))
        ids.append(part.trimmed().toUInt(nullptr, 16));
    return ids;
}

// Settings that put the panel at `frame` on the 1280×800 screen, in `look` when one is given.
std::function<void(UserDefaults &)> panelAt(const QRect &frame, const QString &look = {})
{
    return [frame, look](UserDefaults &defaults) {
        if (!look.isEmpty())
            defaults.setString(SettingKeys::appearance, look);
        defaults.setString(SettingKeys::panelFrame, PanelRules::encodeFrame(frame, QRect(0, 0, 1280, 800)));
    };
}

// A user with Quillnest in the tray and its panel open.
class NoteSession {
public:
    explicit NoteSession(const std::function<void(UserDefaults &)> &prepare = {})
        : app([prepare](UserDefaults &defaults) {
              // The first-run tour would sit over the panel.
              defaults.setBool(SettingKeys::tourFinished, true);
              if (prepare)
                  prepare(defaults);
          })
    {
    }
    // A user whose library holds `notes` (in one space) when the program starts; they count as made
    // since the panel opened.
    NoteSession(const QList<Note> &notes, const std::function<void(UserDefaults &)> &prepare) : NoteSession(prepare)
    {
        Library library;
        Space space;
        space.id = QUuid::createUuid();
        space.name = QStringLiteral("Notes");
        space.notes = notes;
        library.spaces = {space};
        library.selectedSpace = space.id;
        QFile legacy(QDir(app.libraryFolder()).filePath(QStringLiteral("library.json")));
        if (legacy.open(QIODevice::WriteOnly))
            legacy.write(Json::write(library.toJson()));
        for (const Note &note : notes)
            m_prepared.insert(note.id.toString(QUuid::WithoutBraces).toUpper());
    }

    // Starts in the tray, shows the panel with Alt+S and waits until the panel has the keyboard.
    ::testing::AssertionResult openPanel()
    {
        if (!app.start({QStringLiteral("--background")}))
            return ::testing::AssertionFailure() << "Quillnest did not start";
        if (!waitFor([&] { return app.icon().has_value(); }))
            return ::testing::AssertionFailure() << "no icon in the tray";
        app.settledIcon();
        key(QStringLiteral("alt+s"));
        if (!waitFor([&] { return app.panelVisible(); }))
            return ::testing::AssertionFailure() << "Alt+S shows no panel";
        panel = app.settledPanel();
        if (!waitFor([&] { return activeWindow() == app.panel()->id; }))
            return ::testing::AssertionFailure() << "the panel never had the keyboard";
        // The starter notes were stored at launch; only notes made from now on count.
        if (!waitFor([&] { return !notes().isEmpty(); }))
            return ::testing::AssertionFailure() << "no library stored at launch";
        for (const StoredNote &note : notes())
            if (!m_prepared.contains(note.id.toUpper()))
                m_before.insert(note.id);
        return ::testing::AssertionSuccess();
    }
    // The panel opened and a new note begun in it; `firstWords`, when given, typed and stored.
    ::testing::AssertionResult startNote(const QString &firstWords = {})
    {
        if (auto opened = openPanel(); !opened)
            return opened;
        if (auto made = newNote(); !made)
            return made;
        if (firstWords.isEmpty())
            return ::testing::AssertionSuccess();
        type(firstWords);
        return storedAs(firstWords);
    }
    // Quits the program, which stores whatever it still holds, and starts it again on the same folders
    // with its panel shown: the notes made so far still count as made since the panel first opened.
    ::testing::AssertionResult restart()
    {
        app.process().terminate();
        if (!app.process().waitForFinished(faultDeadlineMs))
            return ::testing::AssertionFailure() << "the program did not quit";
        if (app.process().exitStatus() != QProcess::NormalExit || app.process().exitCode() != 0)
            return ::testing::AssertionFailure() << "the program did not quit cleanly: exit code " << app.process().exitCode();
        const QSet<QString> before = m_before;
        auto opened = openPanel();
        m_before = before;
        return opened;
    }
    // Ctrl+N, then waits until the panel shows something else (the editor of the new note).
    ::testing::AssertionResult newNote()
    {
        const QImage before = session->grab();
        key(QStringLiteral("ctrl+n"));
        if (!waitFor([&] { return changedPixels(before, session->grab(), panel) > 500; }))
            return ::testing::AssertionFailure() << "Ctrl+N changed nothing in the panel";
        // The editor takes the keyboard on a later turn of the program's event loop.
        if (!app.answered())
            return ::testing::AssertionFailure() << "the program stopped answering after Ctrl+N";
        return ::testing::AssertionSuccess();
    }

    // After a click or key of ours the panel is still shown and holds the keyboard: nothing the user
    // does inside it hides it or sends the keys elsewhere.
    ::testing::AssertionResult keepsKeyboard() const
    {
        const auto hasKeyboard = [&] { return app.panelVisible() && app.panel() && activeWindow() == app.panel()->id; };
        if (waitFor(hasKeyboard))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (app.panelVisible() ? "the panel lost the keyboard to window " : "the panel hid; window ")
                                             << activeWindow() << " has the keyboard";
    }

    // Presses `keys` for the panel's editor and waits until `arrived` holds.
    ::testing::AssertionResult pressInPanel(const QString &keys, const std::function<bool()> &arrived, int timeoutMs = 15000)
    {
        key(keys);
        if (waitFor(arrived, timeoutMs))
            return ::testing::AssertionSuccess();
        const auto keyboard = keepsKeyboard();
        return ::testing::AssertionFailure() << keys.toStdString() << " changed nothing"
                                             << (keyboard ? std::string(" though the panel has the keyboard") : "; " + std::string(keyboard.message()));
    }

    // The same, until the one note made since the panel opened is stored as `text`.
    ::testing::AssertionResult pressInPanel(const QString &keys, const QString &text, int timeoutMs = 15000)
    {
        return pressInPanel(keys, [&] { return bool(storedAs(text, nullptr, 0)); }, timeoutMs);
    }

    unsigned activeWindow() const { return session->activeWindow(); }
    void key(const QString &keys) const { EXPECT_TRUE(app.press(keys)); }
    void type(const QString &text) const
    {
        // "--": text that starts with "-" is text, not an option.
        session->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), text});
    }

    QList<StoredNote> notes() const
    {
        const QJsonArray rows = LibraryReadBack::rows(app.libraryFile(), QStringLiteral("SELECT id, json_extract(CAST(details AS TEXT), '$.text') AS text, "
                                                                                        "hex(rich_text) AS rich FROM notes;"));
        QList<StoredNote> notes;
        for (const QJsonValue &row : rows) {
            StoredNote note;
            note.id = row[QStringLiteral("id")].toString();
            if (m_before.contains(note.id))
                continue;
            note.text = row[QStringLiteral("text")].toString();
            const QByteArray rtfd = QByteArray::fromHex(row[QStringLiteral("rich")].toString().toLatin1());
            try {
                note.rich = RichText::readRtfd(rtfd);
            } catch (...) {
            }
            notes.append(note);
        }
        return notes;
    }
    // The one note made since the panel opened, once its stored text is `text`.
    ::testing::AssertionResult storedAs(const QString &text, StoredNote *note = nullptr, int timeoutMs = 15000) const
    {
        QList<StoredNote> last;
        if (waitFor([&] {
                last = notes();
                return last.size() == 1 && last.first().text == text;
            }, timeoutMs)) {
            if (note)
                *note = last.first();
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "expected one note «" << text.toStdString() << "», stored:";
        for (const StoredNote &n : last) {
            failure << " «" << n.text.toStdString() << "» ending";
            for (const QChar c : n.text.right(4))
                failure << " U+" << QString::number(c.unicode(), 16).toStdString();
        }
        return failure;
    }

    // The one note made since the panel opened, once its stored text passes `test`.
    ::testing::AssertionResult stored(const std::function<bool(const QString &)> &test, StoredNote *note = nullptr, int timeoutMs = 15000) const
    {
        QList<StoredNote> last;
        if (waitFor([&] {
                last = notes();
                return last.size() == 1 && test(last.first().text);
            }, timeoutMs)) {
            if (note)
                *note = last.first();
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "stored:";
        for (const StoredNote &n : last)
            failure << " «" << n.text.toStdString() << "»";
        return failure;
    }

    // The windows of the program on screen other than the tray icon and the panel.
    QList<X11Session::Window> otherWindows() const
    {
        QList<X11Session::Window> windows;
        const auto panelWindow = app.panel();
        for (const auto &window : session->windowsOfProcess(app.pid()))
            if (window.viewable && window.geometry.width() > 64 && (!panelWindow || window.id != panelWindow->id))
                windows.append(window);
        return windows;
    }

    X11RunningApp app;
    QRect panel;

private:
    QSet<QString> m_before;
    QSet<QString> m_prepared;
};

// The text of every run of `note` that has `test`, joined.
QString runsWith(const RichText::AttributedString &note, const std::function<bool(const RichText::Attributes &)> &test)
{
    QString found;
    RichText::AttributedString copy = note;
    RichText::AttributedStringText text(copy);
    text.enumerateRuns(RichText::Range{0, text.length()}, [&](const RichText::Range &range, const RichText::Attributes &a) {
        if (test(a))
            found += text.string().mid(range.location, range.length);
    });
    return found;
}

bool isBold(const RichText::Attributes &a) { return a.font && a.font->isBold(); }
bool isItalic(const RichText::Attributes &a) { return a.font && a.font->italic; }
bool isUnderlined(const RichText::Attributes &a) { return a.underlineStyle != RichText::LineStyle::None; }
bool isStruck(const RichText::Attributes &a) { return a.strikethroughStyle != RichText::LineStyle::None; }

// Once the new note's bold text, run by run, is `expected`.
bool storedBold(const NoteSession &user, const QString &expected)
{
    return waitFor([&] {
        const auto notes = user.notes();
        return notes.size() == 1 && runsWith(notes.first().rich, isBold) == expected;
    });
}

TEST(X11EditorApp, CtrlZAndCtrlShiftZUndoAndRedoTypingInThePanel)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote());
    user.type(QStringLiteral("alpha"));
    user.key(QStringLiteral("Return"));
    user.type(QStringLiteral("beta gamma"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("alpha\nbeta gamma")));

    // Typed words are one step; the line break is one of its own.
    user.key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("alpha\n")));
    user.key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("alpha")));
    user.key(QStringLiteral("ctrl+shift+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("alpha\n")));

    // The caret and the keyboard stayed in the editor, where the undone text ended.
    EXPECT_EQ(user.activeWindow(), user.app.panel()->id);
    user.type(QStringLiteral("z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("alpha\nz")));
    user.key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("alpha\n")));
    user.key(QStringLiteral("ctrl+shift+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("alpha\nz")));
    EXPECT_TRUE(user.app.panelVisible());
}

TEST(X11EditorApp, FormattingKeysStyleWhatIsTypedAndWhatIsSelected)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote());
    // Nothing selected: each key styles what is typed next, the second press ends it.
    user.type(QStringLiteral("aa "));
    for (const auto &[keys, word] : {std::pair{QStringLiteral("ctrl+b"), QStringLiteral("bb")}, std::pair{QStringLiteral("ctrl+i"), QStringLiteral("cc")},
                                     std::pair{QStringLiteral("ctrl+u"), QStringLiteral("dd")},
                                     std::pair{QStringLiteral("ctrl+shift+x"), QStringLiteral("ee")}}) {
        user.key(keys);
        user.type(word);
        user.key(keys);
        user.type(QStringLiteral(" "));
    }
    user.type(QStringLiteral("ff"));
    StoredNote note;
    ASSERT_TRUE(user.storedAs(QStringLiteral("aa bb cc dd ee ff"), &note));
    EXPECT_EQ(runsWith(note.rich, isBold), QStringLiteral("bb"));
    EXPECT_EQ(runsWith(note.rich, isItalic), QStringLiteral("cc"));
    EXPECT_EQ(runsWith(note.rich, isUnderlined), QStringLiteral("dd"));
    EXPECT_EQ(runsWith(note.rich, isStruck), QStringLiteral("ee"));

    // A selection that is partly bold becomes bold everywhere, as one step of undo.
    user.key(QStringLiteral("ctrl+a"));
    user.key(QStringLiteral("ctrl+b"));
    EXPECT_TRUE(storedBold(user, QStringLiteral("aa bb cc dd ee ff"))) << "Ctrl+B on a mixed selection";
    user.key(QStringLiteral("ctrl+b"));
    EXPECT_TRUE(storedBold(user, QString())) << "Ctrl+B on a bold selection";
    user.key(QStringLiteral("ctrl+z"));
    user.key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(storedBold(user, QStringLiteral("bb"))) << "two undos bring back the typed styles";
    ASSERT_TRUE(user.storedAs(QStringLiteral("aa bb cc dd ee ff"), &note));
    EXPECT_EQ(runsWith(note.rich, isStruck), QStringLiteral("ee"));
    EXPECT_EQ(user.activeWindow(), user.app.panel()->id);
}

TEST(X11EditorApp, TheSlashMenuOpensUnderTheCaretOverThePanelAndItsRowsTakeClicks)
{
    NoteSession user([](UserDefaults &defaults) { defaults.setString(SettingKeys::appearance, QStringLiteral("light")); });
    ASSERT_TRUE(user.startNote());
    user.type(QStringLiteral("abc"));
    user.key(QStringLiteral("Return"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("abc\n")));
    const QImage before = session->grab();
    user.type(QStringLiteral("/"));
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no menu window";
    const X11Session::Window menu = user.otherWindows().first();
    const QRect surface = menu.geometry.marginsRemoved(PopupGlassSurfaceLook::shadowMargins());
    const QRect panel = user.app.panel()->geometry;

    // Under the second line of the note, from the caret rightwards, inside the panel and the screen.
    EXPECT_GE(surface.left(), panel.left()) << "not left of the panel";
    EXPECT_LE(surface.left(), panel.left() + 80) << "starts near the caret";
    EXPECT_GT(surface.top(), panel.top() + 20);
    EXPECT_LT(surface.top(), panel.top() + panel.height() / 2) << "just below the caret's line";
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(surface));
    // Stacked over the panel, and drawn there.
    const QList<unsigned> stack = stacking();
    EXPECT_GT(stack.indexOf(menu.id), stack.indexOf(user.app.panel()->id)) << "the menu lies above the panel";
    EXPECT_GE(stack.indexOf(user.app.panel()->id), 0);
    const int rows = int(SlashCommandMenuModel().choices().size());
    EXPECT_EQ(surface.height(), int(SlashMenuLayout::popoverHeight(SlashMenuLayout::Page::main, rows)));
    QImage after;
    ASSERT_TRUE(waitFor([&] {
        after = session->grab();
        return changedPixels(before, after, surface.intersected(panel)) > surface.intersected(panel).width() * surface.intersected(panel).height() / 3;
    })) << "the menu is not drawn over the panel";
    keepPicture(after.copy(panel.united(menu.geometry)), QStringLiteral("slash-menu-light.png"));

    // Filter to the divider and click its row: the click reaches the menu, the divider is stored.
    user.type(QStringLiteral("div"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("abc\n/div")));
    SlashCommandMenuModel model;
    model.setQuery(QStringLiteral("div"));
    ASSERT_EQ(model.choices().size(), 1);
    const SlashMenuLayout layout = SlashMenuLayout::make(SlashMenuLayout::Page::main, model.query(), model.choices(), 0);
    ASSERT_TRUE(waitFor([&] {
        const auto windows = user.otherWindows();
        return !windows.isEmpty() && windows.first().geometry.height() - menu.geometry.height() + surface.height() == int(layout.height);
    })) << "the menu did not filter";
    const QRect filtered = user.otherWindows().first().geometry.marginsRemoved(PopupGlassSurfaceLook::shadowMargins());
    user.app.click(filtered.topLeft() + layout.rows.first().frame.center().toPoint());
    EXPECT_TRUE(user.storedAs(QStringLiteral("abc\n") + divider + u'\n')) << "the click inserts a divider";
    EXPECT_TRUE(waitFor([&] { return user.otherWindows().isEmpty(); })) << "and closes the menu";

    // One undo takes the divider away again.
    EXPECT_TRUE(user.pressInPanel(QStringLiteral("ctrl+z"), QStringLiteral("abc\n/div")));
}

TEST(X11EditorApp, TheSlashMenuOpensAboveTheCaretWithoutRoomBelow)
{
    // The panel sits at the bottom of the screen.
    NoteSession user(panelAt(QRect(400, 800 - 430, 420, 420), QStringLiteral("dark")));
    ASSERT_TRUE(user.openPanel());
    ASSERT_GT(user.panel.top(), 300) << "the saved place was not used";
    ASSERT_TRUE(user.newNote());
    for (int line = 0; line < 8; ++line) {
        user.type(QStringLiteral("line"));
        user.key(QStringLiteral("Return"));
    }
    ASSERT_TRUE(user.storedAs(QStringLiteral("line\n").repeated(8)));
    user.type(QStringLiteral("/"));
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no menu window";
    const X11Session::Window menu = user.otherWindows().first();
    const QRect surface = menu.geometry.marginsRemoved(PopupGlassSurfaceLook::shadowMargins());
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(surface)) << "inside the screen";
    EXPECT_GE(surface.left(), user.panel.left());
    // Above the caret, which is on the ninth line, in the panel's lower part: the menu ends there.
    EXPECT_LT(surface.bottom(), user.panel.bottom() - 20) << "flipped above the caret's line";
    EXPECT_GT(surface.bottom(), user.panel.top() + user.panel.height() / 2);
    const QList<unsigned> stack = stacking();
    EXPECT_GT(stack.indexOf(menu.id), stack.indexOf(user.app.panel()->id));
    keepPicture(session->grab().copy(user.panel.united(menu.geometry)), QStringLiteral("slash-menu-dark.png"));

    // Return on the first row applies it; the menu goes.
    user.type(QStringLiteral("divider"));
    user.key(QStringLiteral("Return"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("line\n").repeated(8) + divider + u'\n'));
    EXPECT_TRUE(waitFor([&] { return user.otherWindows().isEmpty(); }));
}

// The menu keeps inside the panel though the screen goes on under it: with the caret on the last line
// the panel shows, a menu of one row opens above the line instead of hanging past the panel's bottom.
TEST(X11EditorApp, TheSlashMenuStaysInsideThePanelWhereTheScreenGoesOn)
{
    forEachRow({QStringLiteral("light"), QStringLiteral("dark")}, [&](const QString &look) {
        SCOPED_TRACE(look.toStdString());
        NoteSession user(panelAt(QRect(400, 60, 420, 420), look));
        ASSERT_TRUE(user.openPanel());
        ASSERT_LT(user.panel.bottom(), 800 - 200) << "the screen goes on under the panel";
        ASSERT_TRUE(user.newNote());
        // More lines than the panel shows: the caret stays on the last line in view.
        for (int line = 0; line < 20; ++line) {
            user.type(QStringLiteral("line"));
            user.key(QStringLiteral("Return"));
        }
        ASSERT_TRUE(user.storedAs(QStringLiteral("line\n").repeated(20)));
        user.type(QStringLiteral("/div"));
        ASSERT_TRUE(user.storedAs(QStringLiteral("line\n").repeated(20) + QStringLiteral("/div")));
        const int oneRow = int(SlashMenuLayout::popoverHeight(SlashMenuLayout::Page::main, 1));
        QRect surface;
        ASSERT_TRUE(waitFor([&] {
            const auto windows = user.otherWindows();
            if (windows.isEmpty())
                return false;
            surface = windows.first().geometry.marginsRemoved(PopupGlassSurfaceLook::shadowMargins());
            return surface.height() == oneRow;
        })) << "no menu of one row";
        keepPicture(session->grab().copy(user.panel.adjusted(-20, -20, 20, 120)), QStringLiteral("slash-menu-panel-bottom-%1.png").arg(look));
        EXPECT_TRUE(user.panel.contains(surface)) << "the menu " << surface.top() << ".." << surface.bottom() << " hangs out of the panel "
                                                  << user.panel.top() << ".." << user.panel.bottom();
        EXPECT_LT(surface.bottom(), user.panel.bottom() - 20) << "above the caret's line, which is near the panel's bottom";

        // It still applies: Return stores the divider.
        user.key(QStringLiteral("Return"));
        EXPECT_TRUE(user.storedAs(QStringLiteral("line\n").repeated(20) + divider + u'\n'));
        EXPECT_TRUE(waitFor([&] { return user.otherWindows().isEmpty(); }));
    });
}

// The paragraph style stored at `position` of a note, as indents: none for a body line.
QString storedIndent(const StoredNote &note, qsizetype position)
{
    const auto style = note.rich.attributesAt(position).paragraphStyle;
    if (!style)
        return QString();
    if (style->headIndent == 0 && style->firstLineHeadIndent == 0 && style->textLists.isEmpty())
        return QString();
    return QStringLiteral("head indent %1, first line %2, lists %3").arg(style->headIndent).arg(style->firstLineHeadIndent).arg(style->textLists.size());
}

// Leaving a list, a numbered list, a checklist or a quote the way a writer does (Return on the empty
// item, Backspace on an empty box, Return at a quote's end) starts a body line: the word typed there
// is stored without the block's indent, list or quote, and it is drawn where the note's first line
// starts.
TEST(X11EditorApp, LeavingABlockTypesABodyLine)
{
    // A tall panel: the note never scrolls, so each word typed is the only line that changes.
    NoteSession user(panelAt(QRect(400, 20, 420, 740)));
    ASSERT_TRUE(user.startNote());
    // Below the header, whose buttons come and go with the note's content.
    const QRect editor = user.panel.adjusted(0, 64, 0, -60);

    // One step of the user's: its keys, then the whole note as it is stored after them (a loaded
    // machine may take long to get there). An empty `after`: any change (a state on the way whose
    // stored form is not what is checked).
    QString expected;
    const int deadline = 40000;
    const auto step = [&](const std::function<void()> &act, const QString &after, StoredNote *note = nullptr) {
        const QString was = expected;
        const auto arrived = [&] {
            if (!after.isEmpty())
                return user.storedAs(after, note, deadline);
            StoredNote now;
            const bool changed = user.stored([&](const QString &text) { return text != was; }, &now, deadline);
            expected = now.text;
            return changed ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "nothing changed";
        };
        if (!after.isEmpty())
            expected = after;
        act();
        auto result = arrived();
        if (!result) {
            keepPicture(session->grab(), QStringLiteral("block-exit-failed.png"));
            result << " running: " << (user.app.process().state() == QProcess::Running);
        }
        return result;
    };
    const auto typing = [&](const QString &text) { return [&user, text] { user.type(text); }; };
    const auto pressing = [&](const QString &keys) { return [&user, keys] { user.key(keys); }; };

    QImage before = session->grab();
    ASSERT_TRUE(step(typing(QStringLiteral("first")), QStringLiteral("first")));
    // The caret may blink between two grabs: the line is the band that changed most.
    QRect first;
    ASSERT_TRUE(waitFor([&] {
        first = changedLine(before, session->grab(), editor);
        return first.width() > 20;
    })) << "the first line is not drawn";
    ASSERT_TRUE(step(pressing(QStringLiteral("Return")), QStringLiteral("first\n")));

    const struct Case {
        const char *name;
        QString typed;                             // a block by its typed prefix, and an item
        QString stored;                            // the item as stored
        QList<std::pair<QString, QString>> leave;  // the keys that leave the block, each with what the note then ends with (empty: not checked)
    } cases[] = {
        {"a bullet list", QStringLiteral("- milk"), QStringLiteral("• milk"),
         {{QStringLiteral("Return"), QString()}, {QStringLiteral("Return"), QStringLiteral("• milk\n")}}},
        {"a numbered list", QStringLiteral("1. eggs"), QStringLiteral("1. eggs"),
         {{QStringLiteral("Return"), QString()}, {QStringLiteral("Return"), QStringLiteral("1. eggs\n")}}},
        {"a checklist", QStringLiteral("[] tea"), QStringLiteral("☐ tea"),
         {{QStringLiteral("Return"), QString()}, {QStringLiteral("Return"), QStringLiteral("☐ tea\n")}}},
        {"a checklist, by Backspace", QStringLiteral("[] jam"), QStringLiteral("☐ jam"),
         {{QStringLiteral("Return"), QString()}, {QStringLiteral("BackSpace"), QStringLiteral("☐ jam\n")}}},
        {"a quote", QStringLiteral("> said"), QStringLiteral("said"), {{QStringLiteral("Return"), QStringLiteral("said\n")}}},
    };
    int number = 0;
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const QString start = expected;
        ASSERT_TRUE(step(typing(c.typed), start + c.stored));
        for (const auto &[key, end] : c.leave)
            ASSERT_TRUE(step(pressing(key), end.isEmpty() ? QString() : start + end)) << key.toStdString();
        const QString word = QStringLiteral("body") + QString::number(++number);
        before = session->grab();
        StoredNote note;
        ASSERT_TRUE(step(typing(word), expected + word, &note));
        EXPECT_EQ(storedIndent(note, note.rich.length() - 1), QString()) << "stored as a body line";
        QRect line;
        ASSERT_TRUE(waitFor([&] {
            line = changedLine(before, session->grab(), editor);
            return line.width() > 20;
        })) << "the word is not drawn";
        EXPECT_LE(std::abs(line.left() - first.left()), 2) << "drawn from x " << line.left() << ", the first line from " << first.left();
        keepPicture(session->grab().copy(user.panel), QStringLiteral("block-exit-%1.png").arg(number));
        ASSERT_TRUE(step(pressing(QStringLiteral("Return")), expected + u'\n'));
    });
}

// The text rows of the panel's editor, top to bottom: bands of rows with ink left of the panel's middle,
// below its header and above its footer.
QList<QRect> textRows(const QImage &screen, const QRect &panel)
{
    QList<QRect> rows;
    const int left = panel.left() + 8, right = panel.left() + panel.width() / 2;
    int start = -1, inkLeft = right;
    for (int y = panel.top() + 58; y < panel.bottom() - 50; ++y) {
        // Ink: a pixel that stands out from the one two pixels left of it (the glass beneath is smooth).
        int rowInk = right;
        for (int x = left; x < right; ++x) {
            const QColor a = screen.pixelColor(x, y), b = screen.pixelColor(x - 2, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90) {
                rowInk = x;
                break;
            }
        }
        if (rowInk < right) {
            if (start < 0)
                start = y;
            inkLeft = std::min(inkLeft, rowInk);
        } else if (start >= 0) {
            if (y - start >= 5)
                rows.append(QRect(QPoint(inkLeft, start), QPoint(right, y - 1)));
            start = -1;
            inkLeft = right;
        }
    }
    return rows;
}

// The stored text of a note with the CR of every CR LF taken out.
QString withLineFeeds(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A note whose paragraphs end in CR LF (imported or synced from elsewhere) is edited as the same note
// with line feeds: a typed prefix, a slash command, Backspace, leaving a list and ticking a box store
// what they store in the line-feed note, and the note keeps its CR LF ends.
TEST(X11EditorApp, ANoteWithCrLfEndsIsEditedAsOneWithLineFeeds)
{
    const QStringList lines{QStringLiteral("first"), QStringLiteral("☐ task"), QStringLiteral("second"), QStringLiteral("third")};
    const auto edit = [&](const QString &end) -> StoredNote {
        RichText::Attributes body;
        body.font = RichText::Font::system(15);
        Note note = Note::make(QUuid::createUuid(), Timestamp{800000000});
        note.text = lines.join(end);
        note.richText = RichText::writeRtfd(RichText::AttributedString(note.text, body));
        NoteSession user({note}, [](UserDefaults &defaults) { defaults.setBool(SettingKeys::moveCompleted, false); });
        EXPECT_TRUE(user.openPanel());
        // The note's card, then its editor.
        QList<QRect> rows;
        EXPECT_TRUE(waitFor([&] {
            rows = textRows(session->grab(), user.panel);
            return !rows.isEmpty();
        })) << "no card";
        if (rows.isEmpty())
            return {};
        // The four lines of the note, the box on the second.
        const QImage list = session->grab();
        user.app.click(rows.first().center());
        EXPECT_TRUE(waitFor([&] { return changedPixels(list, session->grab(), user.panel) > 500; })) << "the card did not open";
        waitFor([&] {
            rows = textRows(session->grab(), user.panel);
            return rows.size() == lines.size() || !user.app.panelVisible();
        });
        EXPECT_TRUE(user.keepsKeyboard()) << "after the click on the card";
        EXPECT_EQ(rows.size(), lines.size()) << "lines on screen";
        keepPicture(session->grab().copy(user.panel), QStringLiteral("crlf-opened-%1.png").arg(end.size()));
        if (rows.size() != lines.size())
            return {};
        user.app.click(QPoint(rows[1].left() + 4, rows[1].center().y()));
        EXPECT_TRUE(user.stored([](const QString &text) { return text.contains(QStringLiteral("☑ task")); })) << "the box is not ticked";
        EXPECT_TRUE(user.keepsKeyboard()) << "after the click on the box";

        // At the end of the third line: a list by its typed prefix, left on its empty item.
        user.key(QStringLiteral("ctrl+End"));
        user.key(QStringLiteral("Return"));
        user.type(QStringLiteral("- item"));
        EXPECT_TRUE(user.stored([](const QString &text) { return text.endsWith(QStringLiteral("• item")); }));
        user.key(QStringLiteral("Return"));
        user.key(QStringLiteral("Return"));
        EXPECT_TRUE(user.stored([](const QString &text) { return text.endsWith(QStringLiteral("• item\n")); }));
        // A checklist by the block menu; Backspace in its word, then on the empty box of the next line.
        user.type(QStringLiteral("/check"));
        EXPECT_TRUE(user.stored([](const QString &text) { return text.endsWith(QStringLiteral("/check")); }));
        user.key(QStringLiteral("Return"));
        user.type(QStringLiteral("todo"));
        EXPECT_TRUE(user.stored([](const QString &text) { return text.endsWith(QStringLiteral("todo")); }));
        user.key(QStringLiteral("BackSpace"));
        user.key(QStringLiteral("Return"));
        user.key(QStringLiteral("BackSpace"));
        user.type(QStringLiteral("end"));
        StoredNote stored;
        EXPECT_TRUE(user.stored([](const QString &text) { return text.endsWith(QStringLiteral("tod\nend")); }, &stored));
        return stored;
    };
    const StoredNote lf = edit(QStringLiteral("\n"));
    const StoredNote crlf = edit(QStringLiteral("\r\n"));
    EXPECT_EQ(lf.text, QStringLiteral("first\n☑ task\nsecond\nthird\n• item\n☐ tod\nend"));
    EXPECT_EQ(withLineFeeds(crlf.text), lf.text);
    EXPECT_EQ(crlf.text.count(QStringLiteral("\r\n")), 3) << "the note's own ends are kept";
    EXPECT_EQ(withLineFeeds(crlf.rich.string()), lf.rich.string());
    // Line by line, the same styles.
    const QStringList crlfLines = withLineFeeds(crlf.rich.string()).split(u'\n');
    for (qsizetype line = 0, lfAt = 0, crlfAt = 0; line < crlfLines.size(); ++line) {
        EXPECT_EQ(crlf.rich.attributesAt(crlfAt).paragraphStyle, lf.rich.attributesAt(lfAt).paragraphStyle) << "line " << line;
        const auto font = [](const RichText::Attributes &a) {
            return a.font ? QStringLiteral("%1 %2 %3").arg(a.font->family).arg(a.font->pointSize).arg(a.font->weight) : QString();
        };
        EXPECT_EQ(font(crlf.rich.attributesAt(crlfAt)), font(lf.rich.attributesAt(lfAt))) << "line " << line;
        lfAt += crlfLines[line].size() + 1;
        crlfAt = crlf.rich.string().indexOf(u'\n', crlfAt) + 1;
    }
}

TEST(X11EditorApp, ZenModesEditorUndoesAndFormatsToo)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("zen ")));
    user.type(QStringLiteral("/zen"));
    user.key(QStringLiteral("Return"));
    // The Zen window covers the screen, and has the keyboard.
    unsigned zen = 0;
    ASSERT_TRUE(waitFor([&] {
        for (const auto &window : user.otherWindows())
            if (window.geometry.width() >= 1000)
                zen = window.id;
        return zen != 0;
    })) << "no Zen window";
    ASSERT_TRUE(user.storedAs(QStringLiteral("zen ")));
    ASSERT_TRUE(waitFor([&] { return user.activeWindow() == zen; })) << "the Zen window never had the keyboard";
    ASSERT_TRUE(user.app.answered());
    user.type(QStringLiteral("words"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("zen words")));
    user.key(QStringLiteral("ctrl+a"));
    user.key(QStringLiteral("ctrl+b"));
    EXPECT_TRUE(storedBold(user, QStringLiteral("zen words"))) << "Ctrl+B in Zen mode";
    user.key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(storedBold(user, QString())) << "Ctrl+Z undoes the bold";
    user.key(QStringLiteral("ctrl+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("zen "))) << "and then the typing";
    user.key(QStringLiteral("ctrl+shift+z"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("zen words")));
}


// Another program that owns the clipboard, offering what `variable` names for the test program's
// clipboardOwner() to put there, until it is destroyed.
struct ClipboardOwner {
    QTemporaryFile file;  // a value longer than the environment takes goes in a file, named by VARIABLE_FILE
    QProcess process;
    ClipboardOwner(const QString &variable, const QString &value)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (value.size() > 64 * 1024 && file.open()) {
            file.write(value.toUtf8());
            file.flush();
            env.insert(variable + QStringLiteral("_FILE"), file.fileName());
        } else {
            env.insert(variable, value);
        }
        env.insert(QStringLiteral("DISPLAY"), session->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {});
    }
    // Once it says it owns the clipboard.
    bool owning() { return process.waitForReadyRead(20000) && process.readLine().trimmed() == "owned"; }
    ~ClipboardOwner()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// Files, as a file manager offers them: a text/uri-list of file URLs, CRLF after each.
struct FileClipboardOwner : ClipboardOwner {
    explicit FileClipboardOwner(const QStringList &paths) : ClipboardOwner(QStringLiteral("QUILLNEST_CLIPBOARD_URIS"), uriList(paths)) {}
    static QString uriList(const QStringList &paths)
    {
        QByteArray uris;
        for (const QString &path : paths)
            uris += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        return QString::fromUtf8(uris);
    }
};

// A piece of a web page, as a browser offers it: HTML and its plain text.
struct HtmlClipboardOwner : ClipboardOwner {
    explicit HtmlClipboardOwner(const QString &html) : ClipboardOwner(QStringLiteral("QUILLNEST_CLIPBOARD_HTML"), html) {}
};

// Plain text, as a terminal or a text editor offers it.
struct TextClipboardOwner : ClipboardOwner {
    explicit TextClipboardOwner(const QString &text) : ClipboardOwner(QStringLiteral("QUILLNEST_CLIPBOARD_TEXT"), text) {}
};

// The photos of a stored note: their attachments, in text order.
QList<RichText::Attachment> storedPhotos(const StoredNote &note)
{
    QList<RichText::Attachment> photos;
    note.rich.enumerateRuns(RichText::Range{0, note.rich.length()}, [&](const RichText::Range &, const RichText::Attributes &a) {
        if (a.attachment && a.attachment->fileName.startsWith(QStringLiteral("quillnest-image-")))
            photos.append(*a.attachment);
    });
    return photos;
}

// How many pixels of `rect` are within `tolerance` of `colour` in every channel.
int pixelsNear(const QImage &image, const QRect &rect, QColor colour, int tolerance = 24)
{
    int near = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            near += std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                            && std::abs(qBlue(p) - colour.blue()) <= tolerance
                        ? 1
                        : 0;
        }
    return near;
}

TEST(X11EditorApp, AnImageFilePastedFromTheClipboardBecomesAPhotoInTheStoredNote)
{
    // A small picture in a colour nothing else in the panel has, as a file manager would copy it.
    const QColor colour(214, 38, 160);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("magenta block.png"));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(path, "PNG"));

    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("photo ")));
    const QImage before = session->grab();
    ASSERT_LT(pixelsNear(before, user.panel, colour), 20) << "the colour is in the panel before the paste";

    FileClipboardOwner owner({path});
    ASSERT_TRUE(owner.owning());
    // The file is read away from the editor and the placeholder becomes the photo, after the word.
    StoredNote note;
    ASSERT_TRUE(user.pressInPanel(QStringLiteral("ctrl+v"), [&] {
        const auto notes = user.notes();
        if (notes.size() != 1 || storedPhotos(notes.first()).size() != 1)
            return false;
        note = notes.first();
        return true;
    })) << "no photo stored; stored text: " << (user.notes().isEmpty() ? std::string() : user.notes().first().text.toStdString());
    EXPECT_TRUE(note.text.startsWith(QStringLiteral("photo "))) << note.text.toStdString();
    EXPECT_EQ(note.text.count(QChar(0xFFFC)), 1) << "one attachment character";
    EXPECT_FALSE(note.text.contains(QStringLiteral("file:"))) << "the file's address was pasted as text";
    const RichText::Attachment photo = storedPhotos(note).first();
    const QImage stored = QImage::fromData(photo.contents);
    ASSERT_FALSE(stored.isNull()) << photo.fileName.toStdString();
    EXPECT_EQ(stored.size(), QSize(40, 30));
    EXPECT_EQ(pixelsNear(stored.convertToFormat(QImage::Format_RGB32), stored.rect(), colour, 12), 40 * 30) << "the stored photo's colour";

    // And the panel shows it.
    QImage after;
    EXPECT_TRUE(waitFor([&] {
        after = session->grab();
        return pixelsNear(after, user.panel, colour) >= 40 * 30 / 2;
    })) << "the photo's colour covers " << pixelsNear(after, user.panel, colour) << " pixels of the panel";
    keepPicture(after.copy(user.panel), QStringLiteral("pasted-photo.png"));
    EXPECT_TRUE(user.app.panelVisible());
}

// A large item from a program that sends it in small pieces: the panel shows the keys typed after Ctrl+V
// while the item is still coming, and the note is stored with all of it, the typing after it.
TEST(X11EditorApp, ThePanelAnswersWhileALargeItemFromAnotherProgramComes)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("Head ")));
    const QByteArray served = EditorTest::servedText(3'800'000);
    const int pieces = int(served.size() / (64 * 1024)) + 1;
    EditorTest::ClipboardOwnerThread owner({served, 64 * 1024, 40, -1});
    // The program has heard that the clipboard is another program's.
    ASSERT_TRUE(session->hasSelectionOwner("CLIPBOARD"));
    ASSERT_TRUE(user.app.answered());
    const QImage before = session->grab();
    user.key(QStringLiteral("ctrl+v"));
    user.type(QStringLiteral("typed"));
    // The pieces the owner had sent when the panel first showed the paste or the typing.
    std::optional<int> sentWhenShown;
    EXPECT_TRUE(waitFor([&] {
        if (!sentWhenShown && changedPixels(before, session->grab(), user.panel) > 200)
            sentWhenShown = owner.piecesSent();
        return sentWhenShown.has_value();
    })) << "the panel showed nothing of the paste or the typing";
    EXPECT_LT(sentWhenShown.value_or(pieces), pieces) << "the panel changed only once the item had come";
    const QString expected = QStringLiteral("Head ") + QString::fromUtf8(served) + QStringLiteral("typed");
    QString stored;
    EXPECT_TRUE(waitFor([&] {
        const auto notes = user.notes();
        stored = notes.size() == 1 ? notes.first().text : QString();
        return stored == expected;
    })) << "stored " << stored.size() << " characters of " << expected.size() << ", ending «" << stored.right(20).toStdString() << "»";
    EXPECT_TRUE(user.keepsKeyboard());
}

// Copy Mode with owners that hand the clipboard on as programs do: each lets it go (quits) a moment
// before the next copies, from 0.05 s to 0.2 s, while the program is held up as on a busy machine
// (it hears of the owner going away, then of nothing until Copy Mode's next look is due). Each copied
// item is stored once, in order.
TEST(X11EditorApp, CopyModeStoresEachItemOnceWhateverTheOwnersDoBetweenCopies)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("Copies")));
    user.key(QStringLiteral("Return"));
    user.type(QStringLiteral("/copy"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("Copies\n/copy")));
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); }, faultDeadlineMs)) << "no menu window";
    ASSERT_TRUE(user.pressInPanel(QStringLiteral("Return"), QStringLiteral("Copies\n")));
    const auto item = [](int round) { return QStringLiteral("copied item %1").arg(round, 2, 10, QLatin1Char('0')); };
    const auto stored = [&] {
        const auto notes = user.notes();
        return notes.size() == 1 ? notes.first().text : QString();
    };
    auto owner = std::make_unique<EditorTest::ClipboardOwnerThread>(EditorTest::ClipboardOwnerThread::Serving{item(1).toUtf8()});
    ASSERT_TRUE(waitFor([&] { return stored().contains(item(1)); })) << "Copy Mode took nothing; stored «" << stored().toStdString() << "»";
    constexpr int rounds = 10;
    for (int round = 2; round <= rounds + 1; ++round) {
        const QString next = round <= rounds ? item(round) : QStringLiteral("last item");
        // Let go, and the next program copies 0.05 to 0.2 s later, while Quillnest is held up for longer
        // than Copy Mode looks at the clipboard.
        owner.reset();
        QThread::msleep(50 + (round - 2) * 150 / (rounds - 1));
        ASSERT_EQ(kill(pid_t(user.app.pid()), SIGSTOP), 0);
        owner = std::make_unique<EditorTest::ClipboardOwnerThread>(EditorTest::ClipboardOwnerThread::Serving{next.toUtf8()});
        QThread::msleep(2 * CopyModeWatcher::pollIntervalMs);
        ASSERT_EQ(kill(pid_t(user.app.pid()), SIGCONT), 0);
        ASSERT_TRUE(waitFor([&] { return stored().contains(next); })) << next.toStdString() << " not stored; stored «" << stored().toStdString() << "»";
    }
    const QString text = stored();
    for (int round = 1; round <= rounds; ++round)
        EXPECT_EQ(text.count(item(round)), 1) << item(round).toStdString() << " in «" << text.toStdString() << "»";
    EXPECT_EQ(text.count(QStringLiteral("last item")), 1) << text.toStdString();
    QStringList order;
    for (int round = 1; round <= rounds; ++round)
        order << item(round);
    order << QStringLiteral("last item");
    EXPECT_EQ(text.trimmed().section(u'\n', 1).split(u'\n', Qt::SkipEmptyParts), order) << "each item once, in order, after the title";
}

// Files that are no pictures: one named as a picture is read and reported in the note, a text file
// is no photo; neither leaves a placeholder behind or takes the program down.
TEST(X11EditorApp, PastedFilesThatAreNoPicturesLeaveNoPhotoAndNoPlaceholder)
{
    struct Case {
        QString name;
        QString expected;  // what follows the typed word once the paste has settled, when it is known
    };
    const QList<Case> cases = {
        {QStringLiteral("not a picture.png"), QStringLiteral("[Unable to import image]")},
        {QStringLiteral("shopping.txt"), QString()},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name.toStdString());
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("milk\neggs\n");
        file.close();

        NoteSession user;
        ASSERT_TRUE(user.startNote(QStringLiteral("list ")));
        FileClipboardOwner owner({path});
        ASSERT_TRUE(owner.owning());
        if (c.expected.isEmpty())
            user.key(QStringLiteral("ctrl+v"));
        else
            EXPECT_TRUE(user.pressInPanel(QStringLiteral("ctrl+v"), QStringLiteral("list ") + c.expected, 20000));
        // The editor still takes typing after the paste, and nothing in the note is a photo or waits
        // for one.
        user.type(QStringLiteral("!"));
        StoredNote note;
        ASSERT_TRUE(user.stored([](const QString &text) { return text.startsWith(QStringLiteral("list ")) && text.endsWith(u'!'); }, &note, 30000));
        EXPECT_TRUE(storedPhotos(note).isEmpty());
        EXPECT_FALSE(note.text.contains(QChar(0xFFFC))) << note.text.toStdString();
        EXPECT_TRUE(user.app.panelVisible());
        EXPECT_EQ(user.app.process().state(), QProcess::Running);
    });
}

}  // namespace

// The editor's part of the panel: below the header (whose buttons follow the note) and above the footer.
QRect editorArea(const QRect &panel)
{
    return panel.adjusted(8, 64, -8, -60);
}

// A grab of the panel once it has stopped changing (two grabs a moment apart differ by no more than a
// blinking caret).
QImage settledGrab(const QRect &panel)
{
    return session->settledGrab(editorArea(panel));
}

// Opens the list's first card and waits until the note's lines fill the panel.
::testing::AssertionResult openFirstCardFillingThePanel(NoteSession &user)
{
    QList<QRect> rows;
    if (!waitFor([&] {
            rows = textRows(session->grab(), user.panel);
            return !rows.isEmpty();
        }))
        return ::testing::AssertionFailure() << "no card";
    const QImage list = session->grab();
    user.app.click(rows.first().center());
    if (!waitFor([&] { return changedPixels(list, session->grab(), user.panel) > 500; }))
        return ::testing::AssertionFailure() << "the card did not open";
    if (!waitFor([&] { return textRows(session->grab(), user.panel).size() >= 8; }))
        return ::testing::AssertionFailure() << "the note's text never showed";
    return ::testing::AssertionSuccess();
}

// The open note, shown as `shown`, closed with Esc and opened again from its card, the first of the
// list, looks the same. The caret may blink in one grab and not the other, or stand elsewhere: a few
// dozen pixels. The grab after reopening is kept as `picture`.
::testing::AssertionResult looksTheSameOpenedAgain(NoteSession &user, const QImage &shown, const QString &picture)
{
    user.key(QStringLiteral("Escape"));
    QList<QRect> rows;
    if (!waitFor([&] {
            rows = textRows(session->grab(), user.panel);
            return changedPixels(shown, session->grab(), editorArea(user.panel)) > 500 && !rows.isEmpty();
        }))
        return ::testing::AssertionFailure() << "Esc did not close the note";
    // The list slides in and the note just closed takes its place at the top: the first row is the
    // note's card once the list has come to rest, not at the first frame that shows any row.
    const QImage list = session->settledGrab(editorArea(user.panel));
    rows = textRows(list, user.panel);
    if (rows.isEmpty())
        return ::testing::AssertionFailure() << "the list came to rest without a row";
    user.app.click(rows.first().center());
    if (!waitFor([&] { return changedPixels(list, session->grab(), editorArea(user.panel)) > 500; }))
        return ::testing::AssertionFailure() << "the card did not open";
    if (!user.app.panelVisible())
        return ::testing::AssertionFailure() << "the click hid the panel";
    const QImage reopened = settledGrab(user.panel);
    keepPicture(reopened.copy(user.panel), picture);
    const int differing = changedPixels(shown, reopened, editorArea(user.panel));
    if (differing <= 60)
        return ::testing::AssertionSuccess();
    const QRect line = changedLine(shown, reopened, editorArea(user.panel));
    // Both grabs are kept where the failure can be looked at, whether or not pictures were asked for.
    const QString kept = QDir::temp().filePath(QStringLiteral("inkbay-x11-%1-").arg(QCoreApplication::applicationPid()));
    shown.copy(user.panel).save(kept + QStringLiteral("shown.png"));
    reopened.copy(user.panel).save(kept + picture);
    return ::testing::AssertionFailure() << differing << " pixels differ between the note as it was and as opened again, most in the band "
                                         << line.x() << "," << line.y() << " " << line.width() << "x" << line.height() << " (grabs kept as "
                                         << kept.toStdString() << "*.png)";
}

// What a user types into a new note looks the same after the note is closed (Esc) and opened again from
// its card, and the note is stored as typed.
TEST(X11EditorApp, TypedBlocksLookAsTheyDoWhenTheNoteIsOpenedAgain)
{
    enum class Step { type, press, menu };  // menu: wait until the block menu is open
    const struct Case {
        const char *name;
        QList<std::pair<Step, QString>> steps;
        QString stored;
    } cases[] = {
        {"four lines in a code block",
         {{Step::type, QStringLiteral("/code")}, {Step::press, QStringLiteral("Return")}, {Step::type, QStringLiteral("let a = 1")},
          {Step::press, QStringLiteral("Return")}, {Step::type, QStringLiteral("let b = 2")}, {Step::press, QStringLiteral("Return")},
          {Step::type, QStringLiteral("let c = 3")}, {Step::press, QStringLiteral("Return")}, {Step::type, QStringLiteral("let d = 4")}},
         QStringLiteral("let a = 1\nlet b = 2\nlet c = 3\nlet d = 4\n")},
        {"a bullet taken away by Backspace",
         {{Step::type, QStringLiteral("- milk")}, {Step::press, QStringLiteral("Return")}, {Step::press, QStringLiteral("BackSpace")},
          {Step::type, QStringLiteral("plain words")}},
         QStringLiteral("• milk\nplain words")},
        {"a quote typed with its prefix", {{Step::type, QStringLiteral("> ")}, {Step::type, QStringLiteral("said it all")}}, QStringLiteral("said it all")},
        {"a divider from the block menu after a quote",
         {{Step::type, QStringLiteral("> said it")}, {Step::press, QStringLiteral("Return")}, {Step::type, QStringLiteral("/divider")},
          {Step::menu, QString()}, {Step::press, QStringLiteral("Return")}, {Step::type, QStringLiteral("after")}},
         QStringLiteral("said it\n") + divider + QStringLiteral("\nafter")},
        {"a heading typed with its prefix, and a line after it",
         {{Step::type, QStringLiteral("# Title")}, {Step::press, QStringLiteral("Return")}, {Step::type, QStringLiteral("after")}},
         QStringLiteral("Title\nafter")},
    };
    int number = 0;
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        ++number;
        NoteSession user(panelAt(QRect(400, 40, 420, 600)));
        ASSERT_TRUE(user.startNote());
        for (const auto &[step, text] : c.steps) {
            if (step == Step::press)
                user.key(text);
            else if (step == Step::type)
                user.type(text);
            else
                ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no block menu";
        }
        StoredNote note;
        ASSERT_TRUE(user.storedAs(c.stored, &note));
        const QImage typed = settledGrab(user.panel);
        keepPicture(typed.copy(user.panel), QStringLiteral("typed-%1.png").arg(number));

        EXPECT_TRUE(looksTheSameOpenedAgain(user, typed, QStringLiteral("reopened-%1.png").arg(number)));
        EXPECT_TRUE(user.storedAs(c.stored)) << "opening changed the note";
    });
}

// Esc with the block menu open closes the menu and leaves the note open, "/" and its filter in it;
// the next Esc closes the note.
TEST(X11EditorApp, EscapeClosesTheBlockMenuFirstAndThenTheNote)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("/li")));
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no menu window";
    const QImage open = session->grab();
    user.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return user.otherWindows().isEmpty(); })) << "Esc left the menu open";
    // Still editing the same note: what is typed next joins "/li".
    user.type(QStringLiteral("st"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("/list"))) << "the note was closed";
    EXPECT_TRUE(user.app.panelVisible());
    EXPECT_TRUE(user.otherWindows().isEmpty()) << "typing on opened the menu again";
    const QImage editing = session->grab();
    user.key(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([&] { return changedPixels(editing, session->grab(), editorArea(user.panel)) > 500; })) << "the second Esc did not close the note";
    EXPECT_TRUE(user.storedAs(QStringLiteral("/list")));
    keepPicture(open.copy(user.panel), QStringLiteral("escape-menu-open.png"));
}

// Return at the end of a quote leaves it: a divider made from the block menu on the next line is
// stored without the quote's indent, and the quote keeps its own.
TEST(X11EditorApp, ADividerAfterAQuoteIsStoredOutsideTheQuote)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote());
    user.type(QStringLiteral("> said it"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("said it")));
    user.key(QStringLiteral("Return"));
    user.type(QStringLiteral("/divider"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("said it\n/divider")));
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no menu window";
    user.key(QStringLiteral("Return"));
    StoredNote note;
    ASSERT_TRUE(user.storedAs(QStringLiteral("said it\n") + divider + u'\n', &note));
    EXPECT_EQ(storedIndent(note, 0), QStringLiteral("head indent 12, first line 12, lists 0")) << "the quote";
    EXPECT_EQ(storedIndent(note, note.text.indexOf(divider)), QString()) << "the divider";
    keepPicture(session->grab().copy(user.panel), QStringLiteral("divider-after-quote.png"));
}

// A piece of a web page pasted from another program: its headings by tag and by CSS pixels are stored
// as the note's headings, its body text as body text.
TEST(X11EditorApp, HeadingsPastedFromAWebPageAreStoredAsHeadings)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("web ")));
    HtmlClipboardOwner owner(QStringLiteral("<meta charset=\"utf-8\"><h1>Main title</h1><p>Some body text of the page.</p>"
                                            "<h2>A section</h2><p>More body text of the page.</p>"
                                            "<div style=\"font-size:32px;font-weight:700\">Styled title</div><p>The end of the page.</p>"));
    ASSERT_TRUE(owner.owning());
    StoredNote note;
    ASSERT_TRUE(user.pressInPanel(QStringLiteral("ctrl+v"), [&] {
        const auto notes = user.notes();
        if (notes.size() != 1 || !notes.first().text.contains(QStringLiteral("The end of the page.")))
            return false;
        note = notes.first();
        return true;
    })) << "nothing pasted";
    const auto sizeOf = [&](const QString &words) {
        const qsizetype at = note.rich.string().indexOf(words);
        return at < 0 || !note.rich.attributesAt(at).font ? 0.0 : note.rich.attributesAt(at).font->pointSize;
    };
    NoteAppearance stored;
    stored.fontSize = 15;
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Main title")), RichTextSizing::blockFontAttributes(stored, 1).font->pointSize);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("A section")), RichTextSizing::blockFontAttributes(stored, 2).font->pointSize);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Styled title")), RichTextSizing::blockFontAttributes(stored, 1).font->pointSize);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Some body")), 15);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("The end")), 15);
    keepPicture(session->grab().copy(user.panel), QStringLiteral("pasted-web-headings.png"));
}

// Lines of plain text pasted from another program into a new code block are stored as code and drawn
// in the code colour, light and dark: the note looks the same when it is opened again.
TEST(X11EditorApp, PlainTextPastedIntoACodeBlockLooksAsItDoesWhenTheNoteIsOpenedAgain)
{
    forEachRow({QStringLiteral("light"), QStringLiteral("dark")}, [&](const QString &look) {
        SCOPED_TRACE(look.toStdString());
        NoteSession user(panelAt(QRect(400, 40, 420, 600), look));
        ASSERT_TRUE(user.startNote());
        user.type(QStringLiteral("/code"));
        user.key(QStringLiteral("Return"));
        const QString lines = QStringLiteral("let a = 1\nlet b = 2");
        TextClipboardOwner owner(lines);
        ASSERT_TRUE(owner.owning());
        ASSERT_TRUE(user.pressInPanel(QStringLiteral("ctrl+v"), lines + u'\n')) << "nothing pasted";
        StoredNote note;
        ASSERT_TRUE(user.storedAs(lines + u'\n', &note));
        for (const qsizetype at : {qsizetype(0), note.rich.string().indexOf(QStringLiteral("let b"))})
            EXPECT_TRUE(NoteCodeBlockPresentation::isStorageMarker(note.rich.attributesAt(at).backgroundColor)) << "stored as code at " << at;
        const QImage pasted = settledGrab(user.panel);
        keepPicture(pasted.copy(user.panel), QStringLiteral("pasted-code-%1.png").arg(look));
        EXPECT_TRUE(looksTheSameOpenedAgain(user, pasted, QStringLiteral("pasted-code-reopened-%1.png").arg(look)));
    });
}

// The block menu, arrowed down past what it shows, scrolls by whole rows and keeps its highlighted row
// the one Return applies; a click lands on the row drawn under it.
TEST(X11EditorApp, TheBlockMenuScrollsByWholeRows)
{
    NoteSession user([](UserDefaults &defaults) { defaults.setString(SettingKeys::appearance, QStringLiteral("light")); });
    ASSERT_TRUE(user.startNote(QStringLiteral("x /")));
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no menu window";
    const X11Session::Window menu = user.otherWindows().first();
    keepPicture(session->grab().copy(user.panel.united(menu.geometry)), QStringLiteral("slash-menu-top.png"));
    const QList<NoteBlockCommand> all = NoteBlockCommands::mainPage();
    const int down = 7;
    for (int i = 0; i < down; ++i)
        user.key(QStringLiteral("Down"));
    keepPicture(session->settledGrab(menu.geometry).copy(user.panel.united(menu.geometry)), QStringLiteral("slash-menu-scrolled.png"));
    // The top row shown, clicked: it is the row the layout puts there.
    const SlashMenuLayout layout = SlashMenuLayout::make(SlashMenuLayout::Page::main, QString(), all, down);
    const double offset = layout.scrollOffset();
    ASSERT_GT(offset, 0) << "the menu did not need to scroll";
    const auto top = std::find_if(layout.rows.begin(), layout.rows.end(), [&](const auto &r) { return r.frame.top() >= offset; });
    ASSERT_NE(top, layout.rows.end());
    EXPECT_EQ(top->frame.top() - offset, SlashMenuLayout::spacing) << "the top row shown is whole";
    const QRect surface = menu.geometry.marginsRemoved(PopupGlassSurfaceLook::shadowMargins());
    ASSERT_EQ(top->command, NoteBlockCommand::quote);
    user.app.click(surface.topLeft() + (top->frame.center() - QPointF(0, offset)).toPoint());
    StoredNote note;
    EXPECT_TRUE(user.storedAs(QStringLiteral("x "), &note)) << "the click chose nothing";
    EXPECT_EQ(storedIndent(note, 0), QStringLiteral("head indent 12, first line 12, lists 0")) << "the line is no quote";
    EXPECT_TRUE(waitFor([&] { return user.otherWindows().isEmpty(); }));
}

// The editor's right-click menu: its Undo takes back the last typing, as Ctrl+Z does.
TEST(X11EditorApp, TheRightClickMenusUndoTakesBackTheLastTyping)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote());
    user.type(QStringLiteral("first"));
    user.key(QStringLiteral("Return"));
    user.type(QStringLiteral("second"));
    ASSERT_TRUE(user.storedAs(QStringLiteral("first\nsecond")));
    user.app.click(editorArea(user.panel).topLeft() + QPoint(40, 10), 3);
    ASSERT_TRUE(waitFor([&] { return !user.otherWindows().isEmpty(); })) << "no menu";
    keepPicture(session->grab().copy(user.panel.united(user.otherWindows().first().geometry)), QStringLiteral("editor-context-menu.png"));
    // Undo is the menu's first item, and enabled: the first Down reaches it.
    user.key(QStringLiteral("Down"));
    user.key(QStringLiteral("Return"));
    EXPECT_TRUE(user.storedAs(QStringLiteral("first\n"))) << "Undo did not take back «second»";
    EXPECT_TRUE(waitFor([&] { return user.otherWindows().isEmpty(); }));
    EXPECT_TRUE(user.app.panelVisible());
}

namespace {

// A clipboard owner offering files, a piece of a web page or plain text, as a file manager, a browser
// or a terminal does: says so once it owns the clipboard, quits when its input closes.
int clipboardOwner(int argc, char **argv)
{
    const QByteArray uris = qgetenv("QUILLNEST_CLIPBOARD_URIS");
    QByteArray html = qgetenv("QUILLNEST_CLIPBOARD_HTML");
    if (QFile file(qEnvironmentVariable("QUILLNEST_CLIPBOARD_HTML_FILE")); !file.fileName().isEmpty() && file.open(QIODevice::ReadOnly))
        html = file.readAll();
    const QByteArray text = qgetenv("QUILLNEST_CLIPBOARD_TEXT");
    if (uris.isEmpty() && html.isEmpty() && text.isEmpty())
        return -1;
    QGuiApplication application(argc, argv);
    auto *data = new QMimeData;
    if (!uris.isEmpty()) {
        data->setData(QStringLiteral("text/uri-list"), uris);
    } else if (!text.isEmpty()) {
        data->setText(QString::fromUtf8(text));
    } else {
        data->setHtml(QString::fromUtf8(html));
        data->setText(QStringLiteral("web page"));
    }
    return EditorTest::ownClipboardUntilInputCloses(application, data, QClipboard::Clipboard);
}

const bool ownerRegistered = TestMain::setHelperRole(&clipboardOwner);

}  // namespace

namespace {

// A long note as stored: about 10 MB of paragraphs whose words change weight.
Note longStoredNote()
{
    RichText::Attributes body;
    body.font = RichText::Font::system(15);
    RichText::Attributes bold = body;
    bold.font = RichText::Font::system(15, RichText::Font::Bold);
    RichText::AttributedString text;
    text.append(QStringLiteral("A long logbook\n"), bold);
    for (int paragraph = 0; text.length() < 9'500'000; ++paragraph) {
        for (int sentence = 0; sentence < 8; ++sentence) {
            text.append(QStringLiteral("Day %1: the tide came in early, ").arg(paragraph), body);
            text.append(QStringLiteral("nets dried "), bold);
            text.append(QStringLiteral("on the stones and the boats went out at noon. "), body);
        }
        text.append(QStringLiteral("\n"), body);
    }
    Note note = Note::make(QUuid::createUuid(), Timestamp{800000000});
    note.text = text.string();
    note.richText = RichText::writeRtfd(text);
    return note;
}

}  // namespace

// A very long note opened from the list: the panel shows it is opening at once and keeps answering
// clicks, its back button while it is still being read goes back to the list, and opened again the whole note
// shows. Nothing of it is stored again, so the library holds the note byte for byte as before.
TEST(X11EditorApp, AVeryLongNoteOpensWhileThePanelKeepsAnswering)
{
    const Note note = longStoredNote();
    NoteSession user({note}, {});
    ASSERT_TRUE(user.openPanel());
    const QString id = note.id.toString(QUuid::WithoutBraces).toUpper();
    const auto storedBytes = [&] {
        const QJsonArray rows = LibraryReadBack::rows(user.app.libraryFile(),
                                                      QStringLiteral("SELECT hex(rich_text) AS rich FROM notes WHERE upper(id) = '%1';").arg(id));
        return rows.isEmpty() ? QString() : rows.first()[QStringLiteral("rich")].toString();
    };
    const QString before = storedBytes();
    ASSERT_FALSE(before.isEmpty()) << "the long note is not in the library";

    QList<QRect> rows;
    ASSERT_TRUE(waitFor([&] {
        rows = textRows(session->grab(), user.panel);
        return !rows.isEmpty();
    })) << "no card";
    const QImage list = session->grab();
    keepPicture(list.copy(user.panel), QStringLiteral("long-note-list.png"));
    // The program's interface thread's own work from a click until it has handled the click and what
    // came before it: what holds the panel up, whatever else the machine runs.
    const auto workToAnswer = [&](const QPoint &point) {
        const qint64 before = user.app.interfaceThreadTimeMs();
        user.app.click(point);
        EXPECT_TRUE(waitFor([&] { return user.app.answered(); })) << "the program never answered the display";
        return user.app.interfaceThreadTimeMs() - before;
    };
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "left while it is read" : "read to the end");
        const qint64 opened = workToAnswer(rows.first().center());
        ASSERT_TRUE(waitFor([&] { return changedPixels(list, session->grab(), user.panel) > 500; })) << "the card did not open";
        std::printf("the editor's opening took %lld ms of the interface thread's work\n", static_cast<long long>(opened));
        EXPECT_LE(opened, 1500) << "the panel was held up by the opening note";
        keepPicture(session->grab().copy(user.panel), QStringLiteral("long-note-opening-%1.png").arg(opening));
        if (opening == 0) {
            // While the note is read, the panel answers a click at once: the pin button turns on.
            const QRect pin(user.panel.right() - 139, user.panel.top() + 15, 40, 40);
            const QImage unpinned = session->grab();
            const qint64 pinned = workToAnswer(pin.center());
            EXPECT_TRUE(waitFor([&] { return changedPixels(unpinned, session->grab(), pin) > 20; }))
                << "the pin button did not answer while the note was read";
            std::printf("the pin button answered after %lld ms of the interface thread's work\n", static_cast<long long>(pinned));
            EXPECT_LE(pinned, 1500) << "the pin button did not answer while the note was read";
            user.app.click(pin.center());
            // Back to the list while the note is still being read: the list's title is shown again
            // (its card may keep a mark of the note just left).
            user.app.click(QPoint(user.panel.left() + 35, user.panel.top() + 35));
            const QRect title(user.panel.left() + 48, user.panel.top() + 15, 80, 40);
            const bool back = waitFor([&] { return changedPixels(list, session->grab(), title) < 20; });
            keepPicture(session->grab().copy(user.panel), QStringLiteral("long-note-left.png"));
            EXPECT_TRUE(back) << "the back button did not go back to the list: " << changedPixels(list, session->grab(), title)
                              << " pixels of the title differ";
            EXPECT_TRUE(user.keepsKeyboard());
            continue;
        }
        // The whole note shows: its lines fill the panel, the notice above them is gone.
        QList<QRect> lines;
        EXPECT_TRUE(waitFor([&] {
            lines = textRows(session->grab(), user.panel);
            return lines.size() >= 8;
        })) << "the note's text never showed";
        keepPicture(settledGrab(user.panel).copy(user.panel), QStringLiteral("long-note-opened.png"));
        EXPECT_TRUE(user.keepsKeyboard());
    }
    // Nothing was typed: the note stays stored as it was, also once the program has quit, which stores
    // whatever it still held.
    user.app.process().terminate();
    ASSERT_TRUE(user.app.process().waitForFinished(faultDeadlineMs)) << "the program did not quit";
    EXPECT_EQ(user.app.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(user.app.process().exitCode(), 0);
    EXPECT_TRUE(storedBytes() == before) << "the long note was stored again";
}

// Syntax-coloured code copied from an editor or a web page (a coloured span for every token, a line
// break every 40 tokens) arrives within seconds, two megabytes of it, whole, with a word typed at once
// after it. Once the program has quit and started again, the note opens as it was stored and takes
// typing: its text, its runs and their colours as pasted.
TEST(X11EditorApp, TwoMegabytesOfColouredCodeArriveWithinSecondsAndOpenAgainAsPasted)
{
    NoteSession user;
    ASSERT_TRUE(user.startNote(QStringLiteral("code ")));
    const char *const tokens[] = {"int", "count", "=", "0;", "return", "value", "+", "1;", "if", "(ready)", "{", "}"};
    const char *const colours[] = {"#c41a16", "#1c00cf", "#aa0d91", "#5c2699", "#3f6e74", "#000000"};
    QString html = QStringLiteral("<meta charset=\"utf-8\"><pre>");
    for (int i = 0; html.size() < 2 * 1024 * 1024; ++i) {
        html += QStringLiteral("<span style=\"color:%1\">%2</span> ").arg(QLatin1String(colours[i % 6]), QLatin1String(tokens[i % 12]));
        if (i % 40 == 39)
            html += QStringLiteral("<br>");
    }
    html += QStringLiteral("<span style=\"color:#c41a16\">last_token</span></pre>");
    HtmlClipboardOwner owner(html);
    ASSERT_TRUE(owner.owning());
    QElapsedTimer clock;
    clock.start();
    user.key(QStringLiteral("ctrl+v"));
    // At once, while the paste arrives.
    user.type(QStringLiteral("typed"));
    StoredNote pasted;
    const bool arrived = waitFor([&] {
        const auto notes = user.notes();
        if (notes.size() != 1)
            return false;
        pasted = notes.first();
        return pasted.text.contains(QStringLiteral("last_token")) && pasted.text.contains(QStringLiteral("typed"));
    }, faultDeadlineMs);
    std::printf("%.1f MB of coloured code and a word typed after it stored %lld ms after the paste\n", html.size() / 1e6,
                static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(arrived) << "not stored within the fault deadline; stored " << pasted.text.size() << " characters";
    EXPECT_TRUE(pasted.text.startsWith(QStringLiteral("code int count = 0; return"))) << pasted.text.left(40).toStdString();
    // The word went where it was typed: after the paste.
    EXPECT_TRUE(pasted.text.endsWith(QStringLiteral("last_tokentyped"))) << pasted.text.right(40).toStdString();
    EXPECT_EQ(pasted.rich.string(), pasted.text);
    EXPECT_TRUE(user.keepsKeyboard());
    keepPicture(session->grab().copy(user.panel), QStringLiteral("pasted-coloured-code.png"));

    // Quit, start again, and open the note from the list.
    ASSERT_TRUE(user.restart());
    ASSERT_TRUE(openFirstCardFillingThePanel(user));
    keepPicture(settledGrab(user.panel).copy(user.panel), QStringLiteral("pasted-coloured-code-opened.png"));
    ASSERT_TRUE(user.keepsKeyboard());
    user.key(QStringLiteral("ctrl+End"));
    user.type(QStringLiteral(" again"));
    StoredNote reopened;
    ASSERT_TRUE(user.stored([&](const QString &text) { return text == pasted.text + QStringLiteral(" again"); }, &reopened, faultDeadlineMs))
        << "the typing after opening it again was not stored";
    // What was stored before stays as it was, run by run, colours and all. (A paste takes the note's own
    // look: its text has the label colour, whatever colours the page gave it.)
    EXPECT_EQ(reopened.rich.substring(RichText::Range{0, pasted.rich.length()}), pasted.rich) << "the note changed when it was opened again";
    for (const auto &run : reopened.rich.runs())
        EXPECT_TRUE(run.attributes->foregroundColor.has_value()) << "a run without its colour at " << run.range.location;
}

// A note of short runs cycling through five colours, as the program writes it, opens as the note it
// is: typing goes into it, and it is stored again with its colours.
TEST(X11EditorApp, ANoteOfShortRunsInFiveColoursOpensToBeEdited)
{
    RichText::Attributes body;
    body.font = RichText::Font::system(15);
    QList<RichText::Attributes> coloured;
    for (int k = 0; k < 5; ++k) {
        RichText::Attributes a = body;
        a.foregroundColor = RichText::Color::srgb(k / 5.0, 0.2, (5 - k) / 5.0);
        coloured.append(a);
    }
    RichText::AttributedString text;
    for (int i = 0; i < 300000; ++i)
        text.append(i % 60 == 59 ? QStringLiteral("x\n") : QStringLiteral("x"), coloured.at(i % 5));
    Note note = Note::make(QUuid::createUuid(), Timestamp{800000000});
    note.text = text.string();
    note.richText = RichText::writeRtfd(text);
    NoteSession user({note}, {});
    ASSERT_TRUE(user.openPanel());
    // The whole note shows: its lines fill the panel, and the keyboard is the editor's.
    ASSERT_TRUE(openFirstCardFillingThePanel(user));
    ASSERT_TRUE(user.keepsKeyboard());
    user.key(QStringLiteral("ctrl+End"));
    user.type(QStringLiteral("typed"));
    StoredNote stored;
    EXPECT_TRUE(user.stored([](const QString &text) { return text.endsWith(QStringLiteral("typed")); }, &stored, faultDeadlineMs))
        << "the typing was not stored";
    keepPicture(session->grab().copy(user.panel), QStringLiteral("five-colour-note.png"));
    QSet<QString> colours;
    for (qsizetype i = 0; i < 5 && i < stored.rich.length(); ++i) {
        const auto colour = stored.rich.attributesAt(i).foregroundColor;
        colours.insert(colour ? colour->toQColor().name() : QString());
    }
    EXPECT_EQ(colours.size(), 5) << "the note lost its colours";
}
