// Clipboard owners in other processes and a real drag, on a private X display; the clipboard offers
// come from further copies of the test program, in the role of a clipboard owner.
#include "MediaTestSupport.h"
#include "TestMain.h"
#include "X11Session.h"
#include "ClipboardOwnerProcess.h"

#include "Inkbay/Editor/Core/CopyMode.h"

#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace EditorTest;

namespace {

// Another program that puts an item on the clipboard and keeps owning it until told to quit.
struct ClipboardOwner {
    QProcess process;
    explicit ClipboardOwner(const QString &text, bool secret, bool selection = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLNEST_CLIPBOARD_OWNER"), text);
        env.insert(QStringLiteral("QUILLNEST_CLIPBOARD_SECRET"), secret ? QStringLiteral("1") : QStringLiteral("0"));
        env.insert(QStringLiteral("QUILLNEST_CLIPBOARD_MODE"), selection ? QStringLiteral("selection") : QStringLiteral("clipboard"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {});
        process.waitForReadyRead(20000);  // it says so once it owns the clipboard
    }
    ~ClipboardOwner()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }
};

// Shows the editor and waits until the window manager has placed it for good.
bool showPlaced(MediaHarness &h)
{
    h.editor->move(40, 40);
    h.editor->activateWindow();
    if (!QTest::qWaitForWindowExposed(h.editor.get(), faultDeadlineMs))
        return false;
    // Placed for good once the window is where the server shows it, and this application knows it.
    return waitFor([&] {
        for (const X11Session::Window &window : X11Session::current().windowsOfProcess(QCoreApplication::applicationPid()))
            if (window.id == h.editor->winId())
                return window.viewable && window.geometry.topLeft() == h.editor->mapToGlobal(QPoint(0, 0));
        return false;
    });
}

}  // namespace

TEST(EditorX11, MiddleClickPastesTheSelectionThroughTheEditorsOwnPaste)
{
    MediaHarness h(AttributedString(QStringLiteral("Start"), body()));
    ASSERT_TRUE(showPlaced(h));
    ClipboardOwner owner(QStringLiteral("middle words"), false, true);
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text(QClipboard::Selection) == QLatin1String("middle words"); }));
    QTextCursor end(h.view()->document());
    end.movePosition(QTextCursor::End);
    const QPoint point = h.view()->viewport()->mapToGlobal(h.view()->cursorRect(end).center() + QPoint(2, 0));
    QProcess driver;
    driver.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                            QStringLiteral("click"), QStringLiteral("2")});
    ASSERT_TRUE(driver.waitForStarted(5000));
    EXPECT_TRUE(waitFor([&] { return h.string().contains(QLatin1String("middle words")); })) << h.string().toStdString();
    driver.waitForFinished(10000);
    // Through the editor's paste: one undo step named as a paste.
    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Paste"));
}

TEST(EditorX11, CopyModeSkipsASecretItemFromAnotherProgramAndTakesTheNextOne)
{
    MediaHarness h(AttributedString(QStringLiteral("Notes"), body()));
    h.editor->activateWindow();
    h.moveToEnd();
    h.media().pasting().setCopyModeActive(true);
    for (const auto &[text, secret] : {std::pair{QStringLiteral("hunter2"), true}, std::pair{QStringLiteral("visible words"), false}}) {
        const quint64 seen = h.media().pasting().copyMode().changeCount();
        ClipboardOwner owner(text, secret);
        ASSERT_TRUE(waitFor([&] { return h.media().pasting().copyMode().changeCount() > seen; })) << text.toStdString();
        ASSERT_TRUE(waitFor([&] { return QGuiApplication::clipboard()->text() == text; }));
        h.scheduler->advance(CopyModeWatcher::pollIntervalMs);
    }
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\nvisible words"));
}

TEST(EditorX11, ARealDragMovesAPhotoWithinTheNote)
{
    MediaHarness h(photoNote(QStringLiteral("Photo "), pngBytes(80, 60), QStringLiteral(" then some words to drop between"),
                             QStringLiteral("quillnest-image-X11.png")));
    ASSERT_TRUE(showPlaced(h));
    ASSERT_EQ(h.photoIndexes(), QList<qsizetype>{6});
    const auto frame = h.media().photos().photoFrame(6);
    ASSERT_TRUE(frame);
    const QPoint from = h.view()->viewport()->mapToGlobal(frame->center().toPoint());
    const qsizetype targetIndex = h.string().indexOf(QLatin1String("words"));
    QTextCursor target(h.view()->document());
    target.setPosition(int(targetIndex));
    const QPoint to = h.view()->viewport()->mapToGlobal(h.view()->cursorRect(target).center());
    // The driver runs on its own while this process sits in the drag's event loop.
    QProcess driver;
    X11Session::current().dragInBackground(driver, X11Session::Drag(from, to - from, 8, 0.1));
    ASSERT_TRUE(driver.waitForStarted(5000));
    const bool moved = waitFor([&] { return h.photoIndexes() != QList<qsizetype>{6}; });
    driver.waitForFinished(30000);
    ASSERT_TRUE(moved) << "from " << from.x() << "," << from.y() << " to " << to.x() << "," << to.y() << " selection "
                       << h.view()->textCursor().selectionStart() << "-" << h.view()->textCursor().selectionEnd() << " window "
                       << h.editor->geometry().x() << "," << h.editor->geometry().y() << " text " << h.string().toStdString();
    ASSERT_EQ(h.photoIndexes().size(), 1);
    // The photo sits where it was dropped, selected, and one undo takes it back.
    EXPECT_NEAR(double(h.photoIndexes()[0]), double(targetIndex - 1), 2.0);
    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Move Photo"));
    EXPECT_TRUE(h.editor->undo());
    EXPECT_EQ(h.photoIndexes(), QList<qsizetype>{6});
}

namespace {

// A clipboard owner: offers the item, says so, and quits when its input closes.
int clipboardOwner(int argc, char **argv)
{
    const QString offer = qEnvironmentVariable("QUILLNEST_CLIPBOARD_OWNER");
    if (offer.isEmpty())
        return -1;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    auto *data = new QMimeData;
    data->setText(offer);
    if (qEnvironmentVariable("QUILLNEST_CLIPBOARD_SECRET") == QLatin1String("1"))
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    return ownClipboardUntilInputCloses(application, data,
                                        qEnvironmentVariable("QUILLNEST_CLIPBOARD_MODE") == QLatin1String("selection") ? QClipboard::Selection
                                                                                                                     : QClipboard::Clipboard);
}

const bool ownerRegistered = TestMain::setHelperRole(&clipboardOwner);

}  // namespace
