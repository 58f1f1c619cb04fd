// The slash menu on a private X display, where focus and clicks outside the application are real.
#include "X11TestDisplay.h"

#include "EditorTestSupport.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace EditorTest;
using X11TestDisplay::OtherClientWindow;

namespace {

// These events come through the X server and not from QTest, so keys go to whichever window has
// the focus and clicks to whatever lies under the pointer. Their effect arrives later, which is
// why callers follow up with waitFor().
bool xdotool(const QStringList &arguments)
{
    return X11Session::current().xdotool(arguments);
}

// Takes screen coordinates. The pointer has to move first because the click happens where it
// stands; if the move fails, no click is sent.
bool clickAt(const QPoint &global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())})
        && xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Counts the releases of a mouse button that reach this application.
struct Releases : QObject {
    // The filter sits on the application and sees an event again for each object it is delivered
    // to, so one click may count more than once. Test for more than zero, not for an exact number.
    int count = 0;
    Releases() { qApp->installEventFilter(this); }
    ~Releases() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease)
            ++count;
        // Returning false lets the event go on to its receiver, so counting does not change what
        // the click does.
        return false;
    }
};

// A visible editor on a one-line note, driven by a fake scheduler, so work put off for later runs
// when the test advances the clock. Call focusAtEnd() before typeSlash(), since typed keys need
// the focus in the note.
struct ShownEditor {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::unique_ptr<RichEditor> editor;
    ShownEditor()
    {
        // The trailing line feed leaves an empty last block, which is where focusAtEnd() puts the
        // caret. The stored bytes and the plain string given to the editor both come from this one
        // value, so they agree.
        const AttributedString note = text({{QStringLiteral("First line\n"), body()}});
        editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), writeRtfd(note), note.string(), {}}, appearance(15), scheduler,
                                              [](const AttributedString &, const QMap<QString, QByteArray> &) {});
        editor->setGeometry(100, 100, 500, 400);
        editor->show();
        editor->activateWindow();
    }
    PasteTextView *view() const { return editor->textView(); }
    SlashMenuController &slash() const { return editor->slashMenu(); }
    // Clicks at the end of the note's text, so the caret and the keyboard are there.
    bool focusAtEnd()
    {
        // A click sent before the window is exposed could land on whatever is there instead. The
        // window handle is tested first because a widget has none until its native window exists.
        if (!waitFor([&] { return editor->isVisible() && editor->windowHandle() && editor->windowHandle()->isExposed(); }))
            return false;
        // The point goes from document to viewport to screen coordinates, and clickAt() needs the
        // last of these.
        const QTextBlock last = view()->document()->lastBlock();
        const QPointF point = view()->viewportPoint(view()->document()->documentLayout()->blockBoundingRect(last).center() + QPointF(100, 0));
        return clickAt(view()->viewport()->mapToGlobal(point.toPoint())) && waitFor([&] { return QApplication::focusWidget() == view(); });
    }
    bool typeSlash()
    {
        // Waits for the controller's state and for the popover being visible, so later steps can
        // take positions from a menu that is really shown.
        return xdotool({QStringLiteral("type"), QStringLiteral("/")}) && waitFor([&] { return slash().isOpen() && slash().popover()->isVisible(); });
    }
};

}  // namespace

// The letters must reach both the note and the menu's query, which leaves out the slash. That
// works only while the focus stays in the text view, hence the checks that the popover is visible
// without being the active window.
TEST(X11SlashMenu, TypingGoesOnIntoTheNoteWhileTheMenuShows)
{
    ShownEditor e;
    ASSERT_TRUE(e.focusAtEnd());
    ASSERT_TRUE(e.typeSlash());
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("hea")}));
    EXPECT_TRUE(waitFor([&] { return e.editor->text().string() == QStringLiteral("First line\n/hea"); }));
    EXPECT_EQ(e.slash().model()->query(), QStringLiteral("hea"));
    EXPECT_EQ(QApplication::focusWidget(), e.view());
    EXPECT_TRUE(e.slash().popover()->isVisible());
    EXPECT_FALSE(e.slash().popover()->isActiveWindow());
    // Return picks through the menu, never a line break.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Right")}));
    // The model is tested for null on each poll, so a menu that closed unexpectedly fails the wait
    // instead of crashing the test.
    EXPECT_TRUE(waitFor([&] { return e.slash().model() && e.slash().model()->page() == SlashCommandMenuModel::Page::headings; }));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(waitFor([&] { return !e.slash().isOpen(); }));
    // Picking a command removes the typed "/hea" as well, and the unchanged line count shows that
    // Return did not reach the note.
    EXPECT_EQ(e.editor->text().string(), QStringLiteral("First line\n"));
}

TEST(X11SlashMenu, AClickInTheMenuKeepsItAndAClickInTheNoteClosesIt)
{
    ShownEditor e;
    ASSERT_TRUE(e.focusAtEnd());
    ASSERT_TRUE(e.typeSlash());
    SlashCommandMenu *menu = e.slash().menu();
    ASSERT_TRUE(menu);
    // Created just before the click, so that the wait below cannot be met by a release from
    // focusAtEnd().
    Releases releases;
    ASSERT_TRUE(clickAt(menu->mapToGlobal(menu->currentLayout().header.center().toPoint())));
    ASSERT_TRUE(waitFor([&] { return releases.count > 0; })) << "the click never came";
    // Whatever the click set off has run: what it posted, and what it put off for later.
    QCoreApplication::processEvents();
    // The menu staying open proves something only once nothing is left that could close it. The
    // first round of events may schedule work, the clock then runs it, and the second round
    // delivers what that work posted.
    e.scheduler->advance(5000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(e.slash().isOpen()) << "a click in the menu keeps it";
    EXPECT_EQ(QApplication::focusWidget(), e.view());
    ASSERT_TRUE(clickAt(e.view()->viewport()->mapToGlobal(QPoint(40, 10))));
    EXPECT_TRUE(waitFor([&] { return !e.slash().isOpen(); }));
    EXPECT_TRUE(e.editor->text().string().endsWith(u'/')) << "the slash stays in the note";
}

TEST(X11SlashMenu, AClickInAnotherWindowClosesIt)
{
    // The second window is shown before focusAtEnd(), because a newly shown window may take the
    // activation away from the editor. It starts at x 700, to the right of the editor's requested
    // span from 100 to 600.
    ShownEditor e;
    QWidget other;
    other.setGeometry(700, 100, 200, 200);
    other.show();
    ASSERT_TRUE(waitFor([&] { return other.windowHandle() && other.windowHandle()->isExposed(); }));
    ASSERT_TRUE(e.focusAtEnd());
    ASSERT_TRUE(e.typeSlash());
    ASSERT_TRUE(clickAt(other.mapToGlobal(QPoint(100, 100))));
    EXPECT_TRUE(waitFor([&] { return !e.slash().isOpen(); })) << "another window of the application";

    ASSERT_TRUE(e.focusAtEnd());
    // The space sets the second slash apart from what the first round typed.
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral(" ")}));
    ASSERT_TRUE(e.typeSlash());
    OtherClientWindow foreign(QRect(700, 400, 200, 150));
    // Clicking before the foreign window is mapped would hit whatever lies beneath it. The point
    // (800, 470) is 100 across and 70 down inside its 200 by 150 area.
    ASSERT_TRUE(waitFor([&] { return foreign.viewable(); })) << "the other application's window was never mapped";
    ASSERT_TRUE(clickAt(QPoint(800, 470)));
    EXPECT_TRUE(waitFor([&] { return !e.slash().isOpen(); })) << "a window of another application";
}
