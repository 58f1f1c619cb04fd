/*
 * Drives a whole editor through MediaHarness with pasted, dropped, dragged and copied content and
 * checks the text, attachments, originals, undo steps and clipboard. Content goes in as mime data
 * through the pasting and dropping objects, through the context menu or as events; image files and
 * external imports wait behind a placeholder until the encoder is done. Time is a fake scheduler
 * moved on by hand, so hand-overs to the store, delete controls and Copy Mode's polls happen when
 * a test lets them. Rich text is read on a worker, which has to be waited for. The clipboard
 * belongs to the whole process, so tests fill or clear it first.
 */
#include "MediaTestSupport.h"
#include "Inkbay/Design/MenuLook.h"

#include "Inkbay/Editor/Core/CopyMode.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Views/PhotoDeleteControl.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Html.h"
#include "Inkbay/RichText/Rtf.h"
#include "WaitFor.h"
#include "TableRows.h"

#include <QAction>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QSemaphore>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>

#include <atomic>

namespace EditorTest {

namespace {

// An empty list gives empty data, to which a test then adds text, HTML or URLs through their own
// setters.
std::unique_ptr<QMimeData> mimeWith(std::initializer_list<std::pair<QString, QByteArray>> types)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto &[type, bytes] : types)
        data->setData(type, bytes);
    return data;
}

// The caller owns the result; the tests put it into a unique_ptr that outlives the paste or drop.
QMimeData *plainMime(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    return data;
}

// Copies through the view's own Copy action and reads the clipboard back.
const QMimeData *copied(MediaHarness &h)
{
    // Cleared first, so that content left by an earlier copy cannot be mistaken for the new one.
    // The pointer returned belongs to the clipboard and holds only until its content changes
    // again.
    QGuiApplication::clipboard()->clear();
    h.view()->copy();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(data);
    return data;
}

}  // namespace

TEST(EditorPaste, PlainTextIntoCodeStaysUnlinkedCode)
{
    MediaHarness h(codeNote());
    h.moveToEnd();
    // Makes sure that the note ends in code, for otherwise a paste at its end would prove nothing.
    ASSERT_TRUE(NoteCodeBlockPresentation::isActive(h.editor->text(), h.editor->text().length() - 1));
    auto data = mimeWith({});
    data->setText(QStringLiteral(" https://example.com/x"));
    EXPECT_TRUE(h.media().pasting().paste(*data));
    const qsizetype at = h.string().indexOf(QLatin1String("https"));
    ASSERT_GE(at, 0);
    // The address stays bare characters that carry the code block's mark, and the last check finds
    // it in full, not shortened.
    EXPECT_FALSE(h.editor->text().attributesAt(at).link.has_value());
    EXPECT_TRUE(h.editor->text().attributesAt(at).display.contains(NoteCodeBlockPresentation::blockKey));
    EXPECT_TRUE(h.string().endsWith(QLatin1String("https://example.com/x")));
}

TEST(EditorPaste, RichTextIntoAQuoteIsMarkedAsQuote)
{
    MediaHarness h(AttributedString(QStringLiteral("Start"), body()));
    h.moveToEnd();
    // Typing attributes with the quote mark added put the caret in a quote although the note has
    // no quoted line, so the pasted words can get the mark only from the caret.
    Attributes typing = RichTextSizing::typingAttributes(h.editor->appearance());
    typing.display.insert(NoteQuotePresentation::blockKey, true);
    h.view()->setCurrentCharFormat(RichText::DocumentBridge::charFormat(typing));
    auto data = mimeWith({{QStringLiteral("text/rtf"), RichText::writeRtf(AttributedString(QStringLiteral("quoted words"), body()))}});
    EXPECT_TRUE(h.pasted(*data));
    const qsizetype at = h.string().indexOf(QLatin1String("quoted"));
    ASSERT_GE(at, 0);
    EXPECT_TRUE(h.editor->text().attributesAt(at).display.value(NoteQuotePresentation::blockKey).toBool());
    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Paste"));
}

TEST(EditorPaste, OverAFoldNothingIsPastedAndFoldsOpen)
{
    MediaHarness h(codeNote());
    DocumentText &text = h.editor->text();
    const qsizetype codeStart = h.string().indexOf(QLatin1String("let a"));
    // A display-only edit without an action name hides the code from its tenth character to the
    // end, which is the state the paste then meets.
    h.editor->session().edit(EditSession::EditKind::displayOnly, QString(), [&] {
        NoteCodeBlockPresentation::foldDisplay(text, Range{codeStart + 9, text.length() - codeStart - 9});
        return true;
    });
    ASSERT_TRUE(NoteCodeBlockPresentation::containsDisplayFold(text, Range{0, text.length()}));
    const QString folded = h.string();
    // The selection covers the fold, so replacing it would delete code that is not in view.
    h.select(0, text.length());
    auto data = mimeWith({});
    data->setText(QStringLiteral("replacement"));
    // Refused, yet not without effect: the attempt opens the fold, so the hidden lines are back in
    // the text while the replacement is nowhere in it.
    EXPECT_FALSE(h.media().pasting().paste(*data));
    EXPECT_FALSE(NoteCodeBlockPresentation::containsDisplayFold(text, Range{0, text.length()}));
    EXPECT_FALSE(h.string().contains(QLatin1String("replacement")));
    EXPECT_TRUE(h.string().contains(QLatin1String("let b = 2")));
    // Folding changes the characters of the displayed text, so opening the fold shows up as a
    // different string.
    EXPECT_NE(h.string(), folded);
}

TEST(EditorPaste, PhotosAreBoundedKeepTheirOriginalAndAreAnnouncedOnce)
{
    MediaHarness h;
    // Twice as wide as high; the check on the bounds below doubles the height and allows 1 for
    // rounding.
    const QByteArray big = pngBytes(1600, 800);
    auto data = mimeWith({{QStringLiteral("image/png"), big}});
    EXPECT_TRUE(h.media().pasting().paste(*data));
    ASSERT_EQ(h.photoIndexes().size(), 1);
    const Attachment photo = *h.editor->text().attributesAt(h.photoIndexes()[0]).attachment;
    // Worked out from the viewport's real width and inset, so the expected size does not depend on
    // how large the harness makes the window.
    const double available = EditorImages::availableWidth(h.view()->viewport()->width(), h.view()->horizontalInset());
    // Inserted no wider than the container less 40, then fitted to the text width like every photo.
    EXPECT_EQ(photo.bounds.width(), available);
    EXPECT_NEAR(photo.bounds.height() * 2, photo.bounds.width(), 1);
    // The display copy is capped in size, yet the original comes back byte for byte.
    EXPECT_EQ(h.media().photos().originalImageData(photo), big);
    EXPECT_EQ(h.imagesInserted, 1);

    // A photo inside pasted RTFD: announced once. Text: never.
    AttributedString rich(QStringLiteral("look "), body());
    // A photo in the middle of rich text, which reaches the note by the rich text path and not as
    // image data. It must be counted all the same.
    rich.append(AttributedString::fromAttachment(Attachment{QStringLiteral("cat.png"), pngBytes(40, 30), {}}, body()));
    auto rtfd = mimeWith({{EditorImages::rtfdType, writeRtfd(rich)}});
    EXPECT_TRUE(h.pasted(*rtfd));
    EXPECT_EQ(h.imagesInserted, 2);
    EXPECT_EQ(h.photoIndexes().size(), 2);
    std::unique_ptr<QMimeData> words(plainMime(QStringLiteral(" plain words")));
    EXPECT_TRUE(h.media().pasting().paste(*words));
    EXPECT_EQ(h.imagesInserted, 2);
    // Every photo reaches the store with its original.
    h.scheduler->advance(275);
    ASSERT_FALSE(h.handedOriginals.isEmpty());
    // The newest hand-over counts: one entry for the pasted PNG and one for the picture inside the
    // RTFD.
    EXPECT_EQ(h.handedOriginals.last().size(), 2);
}

TEST(EditorPaste, OutsideReferencesNeverBecomePhotos)
{
    QTemporaryDir dir;
    // A real, readable picture: if the editor followed the reference, a photo would appear and the
    // test would fail.
    const QString png = dir.filePath(QStringLiteral("secret.png"));
    {
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(20, 20));
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(20, 20));
        // Starts as a valid PNG but is 64 KiB long, over the 32 KiB cap that the harness is given
        // below.
        ASSERT_TRUE(f.resize(64 * 1024));
    }
    struct Case {
        const char *name;
        std::function<std::unique_ptr<QMimeData>()> make;
    };
    const QList<Case> cases{
        {"HTML naming a local file by file: URL", [&] {
             auto d = mimeWith({});
             d->setHtml(QStringLiteral("<p>x<img src=\"") + QUrl::fromLocalFile(png).toString() + QStringLiteral("\"></p>"));
             return d;
         }},
        {"HTML naming it by a relative path", [&] {
             auto d = mimeWith({});
             d->setHtml(QStringLiteral("<p>x<img src=\"secret.png\"></p>"));
             return d;
         }},
        {"URI list: FIFO, /dev/zero, huge file", [&] {
             auto d = mimeWith({});
             d->setUrls({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(QStringLiteral("/dev/zero")), QUrl::fromLocalFile(huge)});
             return d;
         }},
    };
    const QString oldDir = QDir::currentPath();
    // Makes secret.png reachable by its bare name, as the second case needs. The working directory
    // belongs to the whole process, so it is put back after the loop.
    QDir::setCurrent(dir.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaHarness h({}, {}, true, [](EditorPorts &ports) { ports.fileSizeCap = 32 * 1024; });
        auto data = c.make();
        // The result is not checked, because the HTML cases may still paste their words; what
        // counts is that no photo comes.
        h.pasted(*data);
        EXPECT_TRUE(h.photoIndexes().isEmpty());
        EXPECT_EQ(h.imagesInserted, 0);
        EXPECT_FALSE(h.string().contains(QChar(RichText::AttachmentCharacter)));
        EXPECT_FALSE(h.string().contains(QLatin1String("file:"))) << "a file list is not pasted as text";
    }
    QDir::setCurrent(oldDir);
}

TEST(EditorPaste, TruncatedRtfdPastesAsPlainText)
{
    MediaHarness h;
    const QByteArray whole = writeRtfd(AttributedString(QStringLiteral("Rich words"), body()));
    // Half of the container cannot be read as rich text, so the paste has to fall back on the
    // plain text offered beside it.
    auto data = mimeWith({{EditorImages::rtfdType, whole.left(whole.size() / 2)}});
    data->setText(QStringLiteral("Plain fallback"));
    EXPECT_TRUE(h.pasted(*data));
    EXPECT_EQ(h.string(), QStringLiteral("Plain fallback"));
}

TEST(EditorPaste, ReadOnlyPastesAndDropsNothing)
{
    MediaHarness h(AttributedString(QStringLiteral("x"), body()), {}, false);
    ASSERT_TRUE(h.editor->isReadOnly());
    const QString before = h.string();
    std::unique_ptr<QMimeData> words(plainMime(QStringLiteral("more")));
    EXPECT_FALSE(h.media().pasting().paste(*words));
    EXPECT_FALSE(h.media().dropping().insertDraggedContent(*words, 0));
    // The import is started directly, past both paste and drop. The empty request list shows that
    // it stopped before the encoder, and the unchanged text that it left no placeholder.
    h.media().photos().beginExternalImageImport(pngBytes(10, 10), 0);
    EXPECT_TRUE(h.encoder->requests.isEmpty());
    EXPECT_EQ(h.string(), before);
    EXPECT_TRUE(h.media().photos().photoDeleteControls().isEmpty());
}

TEST(EditorPhotos, DeleteWithUndoKeepsTheOriginalAndLeavesItOutOfTheStore)
{
    const QByteArray original = pngBytes(900, 600);
    // "Before" and its newline take 0 to 6, so the photo stands at 7. The note holds a 90 × 60
    // copy and the map the 900 × 600 original.
    MediaHarness h(photoNote(QStringLiteral("Before\n"), pngBytes(90, 60), QStringLiteral("\nAfter"), QStringLiteral("quillnest-image-P1.jpg")),
                   {{QStringLiteral("P1"), original}});
    ASSERT_EQ(h.photoIndexes(), QList<qsizetype>{7});
    // The delete controls are placed by scheduled work, so they can be counted only after it has
    // run.
    h.scheduler->runPending();
    const auto controls = h.media().photos().photoDeleteControls();
    ASSERT_EQ(controls.size(), 1);
    EXPECT_EQ(controls[0]->toolTip(), QStringLiteral("Delete photo · Undo with Ctrl+Z"));
    EXPECT_EQ(controls[0]->accessibleDescription(), QStringLiteral("Removes this photo from the note. Press Ctrl+Z to undo."));
    // Card frames are fractional and widget geometry is whole, hence the rounding before the
    // comparison.
    EXPECT_EQ(QRectF(controls[0]->geometry()), h.media().photos().photoCards(QRectF(h.view()->viewport()->rect()))[0].deleteFrame.toRect());

    controls[0]->click();
    // The photo was alone on its line, so its newline goes with it and no empty line is left.
    EXPECT_EQ(h.string(), QStringLiteral("Before\nAfter"));
    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Delete Photo"));
    h.scheduler->advance(275);
    ASSERT_FALSE(h.handedOriginals.isEmpty());
    EXPECT_TRUE(h.handedOriginals.last().isEmpty());  // a deleted photo's original is not handed over
    h.scheduler->runPending();
    EXPECT_TRUE(h.media().photos().photoDeleteControls().isEmpty());

    // A key press and not a call to undo(), so the shortcut named in the tool tip is tested too.
    QTest::keyClick(h.view(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(h.photoIndexes(), QList<qsizetype>{7});
    const Attachment back = *h.editor->text().attributesAt(7).attachment;
    EXPECT_EQ(back.fileName, QStringLiteral("quillnest-image-P1.jpg"));
    // The original has outlived the deletion in the editor's memory, even though the store was
    // last handed a map without it. The next hand-over has it again.
    EXPECT_EQ(h.media().photos().originalImageData(back), original);
    h.scheduler->advance(275);
    EXPECT_EQ(h.handedOriginals.last().value(QStringLiteral("P1")), original);
}

// Every photo shown keeps a delete control over it, at its index, through keys before, between and
// after the photos; only the controls of photos from the key's paragraph on are placed again.
TEST(EditorPhotos, DeleteControlsFollowTheKeysAndOnlyThoseAfterThemMove)
{
    // The first photo is at 7 and the second at 22, each alone on its line.
    AttributedString note = photoNote(QStringLiteral("Before\n"), pngBytes(90, 60), QStringLiteral("\nMiddle words\n"), QStringLiteral("quillnest-image-P1.jpg"));
    note.append(photoNote(QString(), pngBytes(80, 50), QStringLiteral("\nAfter"), QStringLiteral("quillnest-image-P2.jpg")));
    struct Case {
        const char *name;
        QString caretBefore;  // the caret goes before this text
        std::function<void(MediaHarness &)> keys;
        int photosFromTheKey;  // photos in or after the paragraph the keys change
    };
    // Returns a closure with its own copy of the keys, as it runs long after type() has returned.
    const auto type = [](const QString &keys) { return [keys](MediaHarness &h) { QTest::keyClicks(h.view(), keys); }; };
    // The caret text picks the paragraph: "fore" lies inside Before, "words" between the photos,
    // "ter" inside After. "\nAfter" starts right behind the second photo, so Backspace there
    // deletes that photo.
    const Case cases[] = {
        {"a key before both photos", QStringLiteral("fore"), type(QStringLiteral("x")), 2},
        {"a key between them", QStringLiteral("words"), type(QStringLiteral("xy")), 1},
        {"a key after both", QStringLiteral("ter"), type(QStringLiteral("x")), 0},
        {"a new line above the first", QStringLiteral("Before"), [](MediaHarness &h) { QTest::keyClick(h.view(), Qt::Key_Return); }, 2},
        {"the second photo taken back", QStringLiteral("\nAfter"), [](MediaHarness &h) { QTest::keyClick(h.view(), Qt::Key_Backspace); }, 1},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        MediaHarness h(note, {{QStringLiteral("P1"), pngBytes(900, 600)}, {QStringLiteral("P2"), pngBytes(800, 500)}});
        // High enough for both photos to lie in the viewport, which the counts of controls and
        // cards below rely on.
        h.editor->resize(420, 600);
        QCoreApplication::processEvents();
        h.scheduler->runPending();
        ASSERT_EQ(h.media().photos().photoDeleteControls().size(), 2);
        QTextCursor caret = h.view()->textCursor();
        caret.setPosition(int(h.string().indexOf(c.caretBefore)));
        h.view()->setTextCursor(caret);
        // Works off what moving the caret may have set going, so that the baseline taken next
        // leaves it out and only placements caused by the keys are counted.
        h.scheduler->runPending();
        const int placed = h.media().photos().controlPlacements();
        c.keys(h);
        h.scheduler->runPending();
        // An upper limit: a key after both photos must place nothing, and keys between them at
        // most the control of the second.
        EXPECT_LE(h.media().photos().controlPlacements() - placed, c.photosFromTheKey);
        const auto cards = h.media().photos().photoCards(QRectF(h.view()->viewport()->rect()));
        const auto controls = h.media().photos().photoDeleteControls();
        // One control for each card and one card for each photo, so a control left behind by the
        // deleted photo fails here.
        ASSERT_EQ(controls.size(), cards.size());
        ASSERT_EQ(qsizetype(cards.size()), h.photoIndexes().size());
        for (const auto &card : cards) {
            // Looked up by the photo's index, so the test does not rely on the order of the
            // controls.
            const auto control = std::find_if(controls.begin(), controls.end(), [&](PhotoDeleteControl *p) { return p->index() == card.index; });
            ASSERT_NE(control, controls.end()) << card.index;
            EXPECT_EQ((*control)->geometry(), card.deleteFrame.toRect());
            // isVisibleTo() asks whether the control would show if the viewport did, so the answer
            // does not depend on the window being on screen.
            EXPECT_TRUE((*control)->isVisibleTo(h.view()->viewport()));
        }
    });
}

TEST(EditorPhotos, DoubleClickOpensTheOriginalFromThePreviewFolder)
{
    // A format unlike both the PNG copy in the note and its .jpg name, so the suffix and the bytes
    // show that the original was opened.
    const QByteArray original = encoded(picture(300, 200), "tiff");
    MediaHarness h(photoNote(QString(), pngBytes(120, 80), QString(), QStringLiteral("quillnest-image-T.jpg")), {{QStringLiteral("T"), original}});
    const auto frame = h.media().photos().photoFrame(0);
    ASSERT_TRUE(frame);
    QTest::mouseDClick(h.view()->viewport(), Qt::LeftButton, Qt::NoModifier, frame->center().toPoint());
    ASSERT_EQ(h.opener->opened.size(), 1);
    EXPECT_TRUE(h.opener->opened[0].endsWith(QLatin1String(".tiff")));
    EXPECT_EQ(QFileInfo(h.opener->opened[0]).dir().dirName(), QStringLiteral("Inkbay Preview"));
    QFile file(h.opener->opened[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

TEST(EditorCopy, WhatTheSelectionPutsOnTheClipboard)
{
    // Link chips: the full address in all four types.
    {
        MediaHarness h(AttributedString(QStringLiteral("see https://example.com/some/long/path/page.html now"), body()));
        // The note shows a shortened address; without that, finding the full one in the copy would
        // be no test.
        ASSERT_TRUE(NoteLinkPresentation::containsCompactLink(h.editor->text()));
        h.select(0, h.editor->text().length());
        const QMimeData *data = copied(h);
        EXPECT_TRUE(data->text().contains(QLatin1String("https://example.com/some/long/path/page.html")));
        EXPECT_TRUE(data->hasFormat(EditorImages::rtfdType));
        EXPECT_TRUE(data->hasFormat(QStringLiteral("text/rtf")));
        EXPECT_TRUE(data->hasHtml());
        // Reads the RTFD back: both forms must hold the same characters, with no shortened address
        // in either.
        EXPECT_EQ(readRtfd(data->data(EditorImages::rtfdType)).string(), data->text());
    }
    // Folded code: the whole code as plain text only.
    {
        MediaHarness h(codeNote());
        DocumentText &text = h.editor->text();
        const qsizetype codeStart = h.string().indexOf(QLatin1String("let a"));
        // Hides the end of the code in the display only; the copy still has to contain "let b = 2"
        // from the hidden part.
        h.editor->session().edit(EditSession::EditKind::displayOnly, QString(), [&] {
            NoteCodeBlockPresentation::foldDisplay(text, Range{codeStart + 9, text.length() - codeStart - 9});
            return true;
        });
        h.select(0, text.length());
        const QMimeData *data = copied(h);
        // An exact list, so any further format on the clipboard fails the test.
        EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/plain")});
        EXPECT_TRUE(data->text().contains(QLatin1String("let b = 2")));
    }
    // A selection starting with a photo: the photo as PNG and as a private file.
    {
        const QByteArray original = encoded(picture(200, 100), "jpeg");
        MediaHarness h(photoNote(QString(), pngBytes(20, 10), QStringLiteral(" text"), QStringLiteral("quillnest-image-C.jpg")),
                       {{QStringLiteral("C"), original}});
        // The photo and two characters after it: because the selection begins with the photo, the
        // words are left out of the copy.
        h.select(0, 3);
        const QMimeData *data = copied(h);
        ASSERT_TRUE(data->hasFormat(EditorImages::pngType));
        // 200 × 100 is the size of the original, not of the 20 × 10 copy in the note, so the PNG
        // was made from the original JPEG.
        EXPECT_EQ(EditorImages::imageSize(data->data(EditorImages::pngType)), QSize(200, 100));
        ASSERT_EQ(data->urls().size(), 1);
        const QString path = data->urls()[0].toLocalFile();
        EXPECT_EQ(QFileInfo(path).dir().dirName(), QStringLiteral("Inkbay Dragged Images"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Read and write for the owner and nothing for others; the mask drops the bits that give
        // the file type.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_FALSE(data->hasHtml());
        EXPECT_FALSE(data->hasFormat(QStringLiteral("text/plain")));
    }
    // Standard copy: plain text and our own HTML, no display formats.
    {
        MediaHarness h(AttributedString(QStringLiteral("plain words"), body()));
        h.select(0, 5);
        const QMimeData *data = copied(h);
        EXPECT_EQ(data->text(), QStringLiteral("plain"));
        // Compared with the writer's output for the same five characters, so extra display
        // formatting would show as a difference.
        EXPECT_EQ(data->html(), RichText::writeHtml(AttributedString(QStringLiteral("plain"), body())));
    }
}

TEST(EditorCopy, CopyLinkLocationWritesTextAndUrl)
{
    const QString address = QStringLiteral("https://example.com/a/very/long/path/to/a/page.html");
    MediaHarness h(AttributedString(QStringLiteral("go ") + address, body()));
    // The position is found by the link attribute and not by searching for the address, because
    // the displayed text may be shortened.
    qsizetype linked = -1;
    for (qsizetype i = 0; i < h.editor->text().length() && linked < 0; ++i)
        if (h.editor->text().attributesAt(i).link)
            linked = i;
    ASSERT_GE(linked, 0);
    QTextCursor cursor(h.view()->document());
    // Two characters into the link, so the point lies clearly inside it and not on its edge.
    cursor.setPosition(int(linked) + 2);
    const QPoint point = h.view()->cursorRect(cursor).center();
    ASSERT_TRUE(h.media().copying().linkAt(point));
    std::unique_ptr<QMenu> menu(h.media().copying().contextMenu(point));
    ASSERT_TRUE(menu);
    // Found by object name, so the test does not depend on the wording of the menu.
    QAction *copyLink = menu->findChild<QAction *>(QStringLiteral("link-copy"));
    ASSERT_TRUE(copyLink);
    QGuiApplication::clipboard()->clear();
    copyLink->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), address);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl(address)});
}

// Headings copied from a web page (a tag, CSS pixels or a keyword) arrive as the note's headings; the
// page's body text as body text.
TEST(EditorPaste, WebPageHeadingsArriveAsHeadings)
{
    MediaHarness h;
    QMimeData data;
    // Body text is 16 px here. The 32 px div has no heading tag, but at twice the body size it has
    // to come out as level 1, like the h1.
    data.setHtml(QStringLiteral("<meta charset=\"utf-8\"><h1>Big title</h1><p style=\"font-size:16px\">Some body text of the page</p>"
                                "<h2>Section</h2><div style=\"font-size:32px\">Styled title</div><p>More body text of the page</p>"));
    // Offered beside the HTML; if the paste took this instead, none of the words looked for below
    // would be found.
    data.setText(QStringLiteral("plain"));
    ASSERT_TRUE(h.pasted(data));
    // Hands the pending change to the store at once, without moving the scheduler's clock.
    h.editor->coordinator().flushPendingChange();
    ASSERT_FALSE(h.handedTexts.isEmpty());
    const AttributedString stored = h.handedTexts.last();
    // Gives 0 when the words or their font are absent, which equals none of the expected sizes and
    // so fails the comparison.
    const auto sizeOf = [&](const QString &words) {
        const qsizetype at = stored.string().indexOf(words);
        return at < 0 || !stored.attributesAt(at).font ? 0.0 : stored.attributesAt(at).font->pointSize;
    };
    const auto heading = [](int level) { return *RichTextSizing::blockFontAttributes(appearance(15), level).font; };
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Big title")), heading(1).pointSize);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Section")), heading(2).pointSize);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Styled title")), heading(1).pointSize);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("Some body")), 15);
    EXPECT_DOUBLE_EQ(sizeOf(QStringLiteral("More body")), 15);
}

// The right-click menu is the application's menu, as its other menus are: rows at the design's height on
// the menu surface, and titles without underlined letters.
TEST(EditorContextMenu, IsTheApplicationsMenu)
{
    MediaHarness h(AttributedString(QStringLiteral("Notes"), body()));
    std::unique_ptr<QMenu> menu(h.media().copying().contextMenu(QPoint(20, 10)));
    ASSERT_TRUE(menu);
    menu->popup(h.view()->mapToGlobal(QPoint(20, 10)));
    // Row geometry and the grabbed picture are settled only once the popup is laid out and on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_EQ(menu->style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, menu.get()), 0) << "letters are underlined";
    int rows = 0;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        ++rows;
        EXPECT_EQ(menu->actionGeometry(action).height(), AppDesign::MenuLook::kRowHeight) << action->text().toStdString();
    }
    EXPECT_GE(rows, 5);
    const QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Samples halfway down the top margin, above the first row, where no title or highlight is
    // drawn.
    const QColor surface = image.pixelColor(image.width() / 2, AppDesign::MenuLook::kMargin / 2);
    const QColor expected = AppDesign::MenuLook::colours(menu->palette()).surface;
    // A difference of up to 3 on the lightness scale of 0 to 255 is allowed; hue is not compared.
    EXPECT_LE(std::abs(surface.lightness() - expected.lightness()), 3) << surface.name().toStdString() << " for " << expected.name().toStdString();
    menu->hide();
}

// The right-click menu acts on the note: Undo and Redo run the editor's history and are enabled as it
// can go; Cut, Copy and Paste write and read the note's clipboard forms, each Cut and Paste one undo step.
TEST(EditorContextMenu, UndoRedoCutCopyAndPasteActOnTheNote)
{
    MediaHarness h(AttributedString(QStringLiteral("Notes"), body()));
    h.moveToEnd();
    // Builds a new menu at each call, so the enabled states are current. The menu is returned with
    // the action because the action is its child: letting go of the menu would destroy both.
    const auto menuAction = [&](const char *name) {
        auto menu = std::shared_ptr<QMenu>(h.media().copying().contextMenu(QPoint(20, 10)));
        QAction *action = menu ? menu->findChild<QAction *>(QString::fromLatin1(name)) : nullptr;
        return std::pair{menu, action};
    };
    {
        const auto [menu, undo] = menuAction("edit-undo");
        ASSERT_TRUE(undo);
        EXPECT_FALSE(undo->isEnabled()) << "nothing typed yet";
    }
    // Five keys that the history joins into one step: a single undo below gives back "Notes".
    QTest::keyClicks(h.view(), QStringLiteral(" more"));
    ASSERT_EQ(h.string(), QStringLiteral("Notes more"));
    {
        const auto [menu, undo] = menuAction("edit-undo");
        const auto [menu2, redo] = menuAction("edit-redo");
        ASSERT_TRUE(undo && redo);
        EXPECT_TRUE(undo->isEnabled());
        EXPECT_FALSE(redo->isEnabled());
        undo->trigger();
    }
    EXPECT_EQ(h.string(), QStringLiteral("Notes"));
    {
        const auto [menu, redo] = menuAction("edit-redo");
        ASSERT_TRUE(redo);
        EXPECT_TRUE(redo->isEnabled());
        redo->trigger();
    }
    EXPECT_EQ(h.string(), QStringLiteral("Notes more"));

    // Copy puts the note's forms on the clipboard; Cut takes the text away as one undo step; Paste
    // brings it back through the note's paste.
    h.select(0, 5);
    // The returned pair lives until the end of the statement, so the menu is still there while its
    // action runs.
    menuAction("edit-copy").second->trigger();
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->html(), RichText::writeHtml(AttributedString(QStringLiteral("Notes"), body())));
    // Copy has left the selection alone, so Cut works on the same five characters.
    menuAction("edit-cut").second->trigger();
    EXPECT_EQ(h.string(), QStringLiteral(" more"));
    // Called with a position alone, this puts the caret there, behind " more".
    h.select(h.editor->text().length());
    const auto [menu, paste] = menuAction("edit-paste");
    ASSERT_TRUE(paste);
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    EXPECT_TRUE(h.arrive()) << "rich text is read on a worker";
    EXPECT_EQ(h.string(), QStringLiteral(" moreNotes"));
    EXPECT_EQ(*h.editor->text().attributesAt(h.editor->text().length() - 1).font, Font::system(15)) << "pasted in the note's body font";
    // The paste and the cut are taken back one at a time, which shows that each is one step.
    ASSERT_TRUE(h.editor->undo());
    EXPECT_EQ(h.string(), QStringLiteral(" more"));
    ASSERT_TRUE(h.editor->undo());
    EXPECT_EQ(h.string(), QStringLiteral("Notes more"));
}

TEST(CopyMode, CapturesNewItemsOneEmptyLineApartAndUndoesEachAsOneStep)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Content from before Copy Mode starts does not count as new: two polls later the note is
    // unchanged.
    clipboard->setText(QStringLiteral("already there"));
    MediaHarness h(AttributedString(QStringLiteral("Notes"), body()));
    h.moveToEnd();
    h.media().pasting().setCopyModeActive(true);
    h.scheduler->advance(CopyModeWatcher::pollIntervalMs * 2);
    EXPECT_EQ(h.string(), QStringLiteral("Notes"));

    // The second "two" is the same text copied again and must be taken again.
    for (const QString &item : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("two")}) {
        clipboard->setText(item);
        h.scheduler->advance(CopyModeWatcher::pollIntervalMs);
    }
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\none\n\ntwo\n\ntwo"));
    // Nothing new: nothing more.
    h.scheduler->advance(CopyModeWatcher::pollIntervalMs * 3);
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\none\n\ntwo\n\ntwo"));

    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Copy Mode Paste"));
    EXPECT_TRUE(h.editor->undo());
    // One undo removes the item together with the empty line put before it.
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\none\n\ntwo"));

    // A password manager's item is skipped; the next plain one is captured.
    auto *secret = new QMimeData;
    secret->setText(QStringLiteral("hunter2"));
    // The words are offered as plain text like any other item, so the hint format alone keeps them
    // out of the note.
    secret->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    clipboard->setMimeData(secret);
    h.scheduler->advance(CopyModeWatcher::pollIntervalMs);
    EXPECT_FALSE(h.string().contains(QLatin1String("hunter2")));
    h.moveToEnd();
    clipboard->setText(QStringLiteral("three"));
    h.scheduler->advance(CopyModeWatcher::pollIntervalMs);
    EXPECT_TRUE(h.string().endsWith(QLatin1String("two\n\nthree")));

    // Once the mode is off, two more polls must not bring in the new text.
    h.media().pasting().setCopyModeActive(false);
    clipboard->setText(QStringLiteral("after"));
    h.scheduler->advance(CopyModeWatcher::pollIntervalMs * 2);
    EXPECT_FALSE(h.string().contains(QLatin1String("after")));
}

// Whether a change of the clipboard brings a new item is decided by what the tick reads: the owner
// going away leaves nothing, and a copy told of again by a later change (its owner's time and offer
// unchanged, as when the going away of the owner before it is signalled only after this copy) is the
// copy already taken. The same words copied again are a new copy, and so is every change of an owner
// that does not tell the time.
TEST(CopyMode, TakesEachCopyOnceHoweverManyChangesTellOfIt)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The time goes in as the four raw bytes of the number in the machine's own order. Zero means
    // an owner that does not tell the time, and the format is then left out. The clipboard takes
    // ownership of the data.
    const auto copy = [&](const QString &text, quint32 time) {
        auto *data = new QMimeData;
        data->setText(text);
        if (time)
            data->setData(QStringLiteral("TIMESTAMP"), QByteArray(reinterpret_cast<const char *>(&time), sizeof time));
        clipboard->setMimeData(data);
    };
    MediaHarness h(AttributedString(QStringLiteral("Notes"), body()));
    h.moveToEnd();
    h.media().pasting().setCopyModeActive(true);
    const auto tick = [&] { h.scheduler->advance(CopyModeWatcher::pollIntervalMs); };
    copy(QStringLiteral("one"), 1000);
    tick();
    // Signals a change although nothing on the clipboard is different, so only the time offered
    // with the copy can tell that it was already taken.
    emit clipboard->dataChanged();
    tick();
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\none")) << "the same copy, told of twice";
    clipboard->clear();
    tick();
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\none")) << "the owner went away";
    // The same word, but its time has gone from 1000 to 2000, so it counts as a new copy.
    copy(QStringLiteral("one"), 2000);
    tick();
    // No time is offered, so the second signal cannot be told from a new copy and "two" is taken
    // twice.
    copy(QStringLiteral("two"), 0);
    tick();
    emit clipboard->dataChanged();
    tick();
    EXPECT_EQ(h.string(), QStringLiteral("Notes\n\none\n\none\n\ntwo\n\ntwo"));
    h.media().pasting().setCopyModeActive(false);
}

TEST(ImageDrops, ClickSelectsAndOnlyFourPointsStartADrag)
{
    const QByteArray original = pngBytes(160, 120);
    QList<QStringList> drags;
    QByteArray token;
    // Runs in place of the real drag loop, which would block until a drop: it notes the formats
    // and the token and returns at once.
    const auto runDrag = [&](QDrag &drag) {
        drags.append(drag.mimeData()->formats());
        token = drag.mimeData()->data(EditorImages::internalImageDragType);
        EXPECT_EQ(drag.mimeData()->data(EditorImages::pngType), *ImageHelpers::pngData(*ImageHelpers::decode(original)));
        EXPECT_EQ(QFileInfo(drag.mimeData()->urls().value(0).toLocalFile()).dir().dirName(), QStringLiteral("Inkbay Dragged Images"));
    };
    // "x " takes 0 and 1, so the photo is at 2 and a press on it selects 2 to 3.
    MediaHarness h(photoNote(QStringLiteral("x "), pngBytes(160, 120), QString(), QStringLiteral("quillnest-image-D.png")),
                   {{QStringLiteral("D"), original}}, true, [&](EditorPorts &ports) { ports.dragRunner = runDrag; });
    const auto frame = h.media().photos().photoFrame(2);
    ASSERT_TRUE(frame);
    const QPoint start = frame->center().toPoint();
    QTest::mousePress(h.view()->viewport(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_EQ(h.view()->textCursor().selectionStart(), 2);
    EXPECT_EQ(h.view()->textCursor().selectionEnd(), 3);
    // Built by hand so that the event says the left button is held during the move. Three points
    // away from the press are too few to start a drag; four, in the next event, are enough.
    QMouseEvent three(QEvent::MouseMove, QPointF(start + QPoint(3, 0)), h.view()->viewport()->mapToGlobal(QPointF(start + QPoint(3, 0))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.view()->viewport(), &three);
    EXPECT_TRUE(drags.isEmpty());
    QMouseEvent four(QEvent::MouseMove, QPointF(start + QPoint(0, 4)), h.view()->viewport()->mapToGlobal(QPointF(start + QPoint(0, 4))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.view()->viewport(), &four);
    ASSERT_EQ(drags.size(), 1);
    EXPECT_TRUE(drags[0].contains(EditorImages::pngType));
    EXPECT_TRUE(drags[0].contains(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(drags[0].contains(EditorImages::internalImageDragType));
    EXPECT_EQ(QUuid::fromString(QString::fromUtf8(token)).isNull(), false);
    QTest::mouseRelease(h.view()->viewport(), Qt::LeftButton, Qt::NoModifier, start + QPoint(0, 4));
    // A drag from elsewhere carrying a token is never taken for an internal move.
    auto data = mimeWith({{EditorImages::internalImageDragType, token}});
    // The token is the genuine one taken from the drag above, so its value alone does not make a
    // drag an internal move.
    EXPECT_FALSE(h.media().dropping().isInternalImageMove(*data, nullptr));
}

TEST(ImageDrops, InternalMoveIsItsOwnUndoStep)
{
    MediaHarness h(photoNote(QStringLiteral("ab"), pngBytes(20, 20), QStringLiteral("cdef"), QStringLiteral("quillnest-image-M.png")));
    // Leaves an empty history, so that canUndo() and the depth below count the moves alone.
    h.editor->undoManager()->clear();
    const QChar photo(RichText::AttachmentCharacter);
    EXPECT_FALSE(h.media().dropping().movePhoto(2, 3));  // dropped back on its own place
    EXPECT_EQ(h.string(), QStringLiteral("ab") + photo + QStringLiteral("cdef"));
    EXPECT_FALSE(h.editor->undoManager()->canUndo());
    // Targets are gaps in the text as it is before the move. Gap 6 lies before f; once the photo
    // has left index 2, what stood behind it shifts down by one, so it lands at 5. Gap 3 is right
    // behind the photo, which is why the first call changed nothing.
    EXPECT_TRUE(h.media().dropping().movePhoto(2, 6));
    EXPECT_EQ(h.string(), QStringLiteral("abcde") + photo + QStringLiteral("f"));
    EXPECT_EQ(h.view()->textCursor().selectionStart(), 5);
    EXPECT_EQ(h.view()->textCursor().selectionEnd(), 6);
    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Move Photo"));
    EXPECT_EQ(h.editor->undoManager()->undoDepth(), 1);
    EXPECT_TRUE(h.editor->undo());
    EXPECT_EQ(h.string(), QStringLiteral("ab") + photo + QStringLiteral("cdef"));
    EXPECT_EQ(h.editor->text().attributesAt(2).attachment->fileName, QStringLiteral("quillnest-image-M.png"));
}

TEST(ImageDrops, ImportsReplaceTheirPlaceholderOrLeaveNothing)
{
    const QByteArray photo = pngBytes(300, 200);
    const QChar object(RichText::AttachmentCharacter);
    // Finished: the placeholder becomes the photo, with its original, inside the drop's undo step.
    {
        MediaHarness h(AttributedString(QStringLiteral("abc"), body()));
        // The placeholder goes in at 1 right away; the photo comes only when the harness's encoder
        // is told to finish.
        h.media().photos().beginExternalImageImport(photo, 1);
        EXPECT_EQ(h.string(), QStringLiteral("a") + object + QStringLiteral("bc"));
        const Attachment placeholder = *h.editor->text().attributesAt(1).attachment;
        EXPECT_TRUE(EditorImages::isImportPlaceholder(placeholder));
        EXPECT_EQ(placeholder.bounds.size(), QSizeF(28, 22));
        h.moveToEnd();
        QTest::keyClicks(h.view(), QStringLiteral("xy"));  // typing goes on during the import
        h.encoder->finishNext();
        ASSERT_EQ(h.photoIndexes(), QList<qsizetype>{1});
        const Attachment done = *h.editor->text().attributesAt(1).attachment;
        EXPECT_EQ(h.media().photos().originalImageData(done), photo);
        EXPECT_EQ(h.imagesInserted, 1);
        // Swapping the placeholder for the photo must not move the caret, which is still behind
        // the typed "xy".
        EXPECT_EQ(h.view()->textCursor().position(), h.editor->text().length());
        // Undo of the typing keeps the photo (the history holds it, not the placeholder); undo of the
        // drop removes it; redo brings the photo back.
        EXPECT_TRUE(h.editor->undo());
        EXPECT_EQ(h.photoIndexes(), QList<qsizetype>{1});
        EXPECT_FALSE(h.string().contains(QLatin1String("xy")));
        EXPECT_TRUE(h.editor->undo());
        EXPECT_EQ(h.string(), QStringLiteral("abc"));
        EXPECT_TRUE(h.editor->redo());
        EXPECT_EQ(h.photoIndexes(), QList<qsizetype>{1});
    }
    // Deleted first: nothing comes back.
    {
        MediaHarness h(AttributedString(QStringLiteral("abc"), body()));
        h.media().photos().beginExternalImageImport(photo, 3);
        // The placeholder is a single character of the note and can be selected and deleted while
        // its import is under way.
        h.select(3, 1);
        QTest::keyClick(h.view(), Qt::Key_Backspace);
        EXPECT_EQ(h.string(), QStringLiteral("abc"));
        // The result arrives for a placeholder that is gone, so it is dropped and no photo is
        // announced.
        h.encoder->finishNext();
        EXPECT_EQ(h.string(), QStringLiteral("abc"));
        EXPECT_EQ(h.imagesInserted, 0);
    }
    // Undecodable bytes: the literal notice.
    {
        MediaHarness h(AttributedString(QStringLiteral("abc"), body()));
        // Eighty bytes of a PNG are enough to be offered as image data, as the next line checks,
        // but not to decode. The failure therefore comes from the encoder, when the placeholder is
        // already in the text.
        auto data = mimeWith({{EditorImages::pngType, pngBytes(64, 64).left(80)}});
        ASSERT_TRUE(EditorImages::imageBytes(*data));
        h.media().photos().beginExternalImageImport(data->data(EditorImages::pngType), 0);
        h.encoder->finishNext();
        EXPECT_EQ(h.string(), QStringLiteral("[Unable to import image]abc"));
        EXPECT_EQ(h.imagesInserted, 0);
    }
}

TEST(ImageDrops, DroppedTextThatInsertsNothingGivesBackSelectionAndTyping)
{
    MediaHarness h(AttributedString(QStringLiteral("Hello world"), body()));
    h.select(0, 5);
    QTextCharFormat typing = h.view()->currentCharFormat();
    // Italic sets the current format apart from the body's, so losing it in the failed drop would
    // be noticed.
    typing.setFontItalic(true);
    h.view()->setCurrentCharFormat(typing);
    auto empty = mimeWith({});
    empty->setText(QString());
    EXPECT_FALSE(h.media().dropping().insertDraggedContent(*empty, 8));
    EXPECT_EQ(h.view()->textCursor().selectionStart(), 0);
    EXPECT_EQ(h.view()->textCursor().selectionEnd(), 5);
    EXPECT_TRUE(h.view()->currentCharFormat().fontItalic());
    std::unique_ptr<QMimeData> words(plainMime(QStringLiteral("big ")));
    EXPECT_TRUE(h.media().dropping().insertDraggedContent(*words, 6));
    EXPECT_EQ(h.string(), QStringLiteral("Hello big world"));
    // The caret ends behind the dropped words: 6 + 4 = 10.
    EXPECT_EQ(h.view()->textCursor().position(), 10);
}

}  // namespace EditorTest

namespace EditorTest {

TEST(EditorPhotos, RendersPhotosWithTheirDeleteControlsInLightAndDark)
{
    AttributedString stored(QStringLiteral("Trip notes\n"), body());
    stored.append(AttributedString::fromAttachment(Attachment{QStringLiteral("quillnest-image-R1.jpg"), encoded(picture(600, 300), "jpeg"), {}}, body()));
    stored.append(AttributedString(QStringLiteral("\nA small one "), body()));
    stored.append(AttributedString::fromAttachment(Attachment{QStringLiteral("quillnest-image-R2.png"), pngBytes(20, 20), {}}, body()));
    stored.append(AttributedString(QStringLiteral(" inside a line."), body()));
    forEachRow({false, true}, [&](const bool dark) {
        SCOPED_TRACE(dark ? "dark" : "light");
        MediaHarness h(stored);
        QPalette palette = h.editor->palette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::WindowText, Qt::white);
            palette.setColor(QPalette::Text, Qt::white);
        }
        h.editor->setPalette(palette);
        h.scheduler->runPending();
        const auto cards = h.media().photos().photoCards(QRectF(h.view()->viewport()->rect()));
        ASSERT_EQ(cards.size(), 2);
        EXPECT_EQ(cards[0].deleteFrame.size(), QSizeF(26, 26));
        EXPECT_EQ(cards[1].deleteFrame, cards[1].imageFrame);  // 20 × 20: the whole photo, no inset
        // Taken before the lambda below hides the controls, which are not shown again in this row.
        const QImage image = h.editor->grab().toImage();
        const QImage plain = [&] {
            for (PhotoDeleteControl *control : h.media().photos().photoDeleteControls())
                control->hide();
            return h.editor->grab().toImage();
        }();
        // The card's frame is in the viewport's coordinates and the picture is of the whole
        // editor, so the point is mapped from one to the other.
        const QPoint centre = h.view()->viewport()->mapTo(h.editor.get(), cards[0].deleteFrame.center().toPoint());
        EXPECT_NE(image.pixel(centre), plain.pixel(centre));  // the control is drawn over the photo
        // With the variable set to a folder, the picture of each theme is saved there; otherwise
        // nothing is written.
        if (const QByteArray out = qgetenv("QUILLNEST_SCREENSHOTS"); !out.isEmpty())
            image.save(QString::fromLocal8Bit(out) + (dark ? "/editor-photos-dark.png" : "/editor-photos-light.png"));
    });
}

}  // namespace EditorTest

namespace EditorTest {

TEST(ImageDrops, DropsFromOtherProgramsGoThroughImportOrPaste)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dropped.png"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(50, 40));
    }
    struct Case {
        const char *name;
        // Returns new data owned by the caller, which the loop puts into a unique_ptr.
        std::function<QMimeData *()> make;
        int imports;
        QString text;
    };
    const QList<Case> cases{
        {"an image file", [&] {
             auto *d = new QMimeData;
             d->setUrls({QUrl::fromLocalFile(file)});
             return d;
         }, 1, QStringLiteral("ab") + QChar(RichText::AttachmentCharacter) + QStringLiteral("cd")},
        {"rich text", [] {
             auto *d = new QMimeData;
             d->setData(QStringLiteral("text/rtf"), RichText::writeRtf(AttributedString(QStringLiteral("XY"), body())));
             return d;
         }, 0, QStringLiteral("abXYcd")},
        {"a FIFO named like an image", [&] {
             // Reading this pipe would block, as it has no writer. The row expects no import and
             // the text as it was.
             const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
             ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
             auto *d = new QMimeData;
             d->setUrls({QUrl::fromLocalFile(fifo)});
             return d;
         }, 0, QStringLiteral("abcd")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaHarness h(AttributedString(QStringLiteral("abcd"), body()));
        QTextCursor at(h.view()->document());
        at.setPosition(2);
        // The drop point is taken from the caret's rectangle between b and c, so the expected
        // texts have the new content after "ab".
        const QPointF point = h.view()->cursorRect(at).center();
        std::unique_ptr<QMimeData> data(c.make());
        QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.view()->viewport(), &enter);
        QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(h.view()->viewport(), &drop);
        // Rich text is read on a worker, so its words can be compared only after this wait.
        EXPECT_TRUE(h.arrive());
        EXPECT_EQ(h.encoder->requests.size(), c.imports);
        EXPECT_EQ(h.string(), c.text);
    }
    // Read-only: the drop is refused.
    MediaHarness h(AttributedString(QStringLiteral("abcd"), body()), {}, false);
    auto *data = new QMimeData;
    data->setText(QStringLiteral("XY"));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.view()->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_FALSE(h.string().contains(QLatin1String("XY")));
    // The drop event does not own its mime data, so the test frees it.
    delete data;
}

}  // namespace EditorTest

namespace EditorTest {

// A file dropped, pasted or captured by Copy Mode is read, classified and encoded on a worker while a
// placeholder holds its place: the editor keeps taking keys meanwhile, the photo replaces the
// placeholder (one undo step with the drop or paste), and a file that cannot be read leaves
// "[Unable to import image]" and no placeholder.
TEST(ImageImports, FilesAreReadOnAWorkerBehindAPlaceholder)
{
    QTemporaryDir dir;
    const QByteArray photo = pngBytes(300, 200);
    const QString file = dir.filePath(QStringLiteral("large.png"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(photo);
    }
    // New data at each call, because one way hands it to the clipboard, which takes ownership, and
    // the others keep it in a unique_ptr.
    const auto files = [&] {
        auto *d = new QMimeData;
        d->setUrls({QUrl::fromLocalFile(file)});
        return d;
    };
    const struct Case {
        const char *name;
        std::function<void(MediaHarness &)> bring;  // the file arrives after "ab"
        QString actionName;
    } ways[] = {
        {"dropped", [&](MediaHarness &h) {
             QTextCursor at(h.view()->document());
             at.setPosition(2);
             const QPointF point = h.view()->cursorRect(at).center();
             std::unique_ptr<QMimeData> data(files());
             QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(h.view()->viewport(), &enter);
             QDropEvent drop(point, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(h.view()->viewport(), &drop);
         }, QStringLiteral("Drop")},
        {"pasted", [&](MediaHarness &h) {
             h.select(2);
             std::unique_ptr<QMimeData> data(files());
             h.media().pasting().paste(*data);
         }, QStringLiteral("Paste")},
        {"captured by Copy Mode", [&](MediaHarness &h) {
             h.select(2);
             // Content that is there before the mode is switched on, so that only the file set
             // afterwards is captured. The mode goes off once the file is taken, while the import
             // it started is still pending.
             QGuiApplication::clipboard()->setText(QStringLiteral("before"));
             h.media().pasting().setCopyModeActive(true);
             h.scheduler->advance(CopyModeWatcher::pollIntervalMs * 2);
             QGuiApplication::clipboard()->setMimeData(files());
             h.scheduler->advance(CopyModeWatcher::pollIntervalMs);
             h.media().pasting().setCopyModeActive(false);
         }, QStringLiteral("Copy Mode Paste")},
    };
    const QChar object(RichText::AttachmentCharacter);
    for (const bool readable : {true, false}) {
        forEachRow(ways, [&](const Case &way) {
            SCOPED_TRACE(std::string(way.name) + (readable ? "" : ", unreadable"));
            // A slow reader: it holds the worker until the test lets it go.
            auto release = std::make_shared<QSemaphore>();
            // Written on the worker and read on the main thread, hence atomic. It stays null until
            // the reader has started, which the wait below looks for.
            auto readOn = std::make_shared<std::atomic<Qt::HANDLE>>(nullptr);
            // Captures by value, so the worker shares ownership of the semaphore and the thread id
            // and does not depend on this row's locals. The unreadable case waits for the release
            // as well, so that both outcomes arrive late.
            const auto slowEncoder = ImageEncoder::background([=](const QString &path, qint64 cap) -> std::optional<QByteArray> {
                readOn->store(QThread::currentThreadId());
                release->acquire();
                if (!readable)
                    return std::nullopt;
                return EditorImages::outsideFileReader()(path, cap);
            });
            MediaHarness h(AttributedString(QStringLiteral("abcd"), body()), {}, true, [&](EditorPorts &ports) { ports.encoder = slowEncoder; });
            way.bring(h);
            ASSERT_EQ(h.media().photos().pendingImports(), 1);
            // Four letters and the placeholder.
            ASSERT_EQ(h.string().size(), 5);
            ASSERT_TRUE(EditorImages::isImportPlaceholder(*h.editor->text().attributesAt(2).attachment)) << h.string().toStdString();
            // The main thread goes on while the file is being read: typing lands at once.
            ASSERT_TRUE(QTest::qWaitFor([&] { return readOn->load() != nullptr; }, faultDeadlineMs)) << "the reader never started";
            EXPECT_NE(readOn->load(), QThread::currentThreadId());
            h.moveToEnd();
            // Typed while the worker is held. Were the file read on this thread, the test would
            // hang before it got here.
            QTest::keyClicks(h.view(), QStringLiteral("xy"));
            EXPECT_TRUE(h.string().endsWith(QLatin1String("cdxy")));
            EXPECT_EQ(h.media().photos().pendingImports(), 1);
            // Only now can the read finish; the checks above ran with the import still pending.
            release->release();
            // The wait lets events be handled, so the result can reach the editor, and gives up
            // after the deadline.
            ASSERT_TRUE(QTest::qWaitFor([&] { return h.media().photos().pendingImports() == 0; }, faultDeadlineMs));
            bool placeholder = false;
            for (qsizetype i = 0; i < h.editor->text().length(); ++i)
                if (const auto a = h.editor->text().attributesAt(i).attachment)
                    placeholder = placeholder || EditorImages::isImportPlaceholder(*a);
            EXPECT_FALSE(placeholder);
            if (readable) {
                EXPECT_EQ(h.string(), QStringLiteral("ab") + object + QStringLiteral("cdxy"));
                ASSERT_EQ(h.photoIndexes(), QList<qsizetype>{2});
                EXPECT_EQ(h.media().photos().originalImageData(*h.editor->text().attributesAt(2).attachment), photo);
                EXPECT_EQ(h.imagesInserted, 1);
            } else {
                EXPECT_EQ(h.string(), QStringLiteral("ab[Unable to import image]cdxy"));
                EXPECT_EQ(h.imagesInserted, 0);
            }
            // Undo takes the typing, then the import as the step that brought it; redo brings it back.
            EXPECT_TRUE(h.editor->undo());
            EXPECT_EQ(h.string().endsWith(QLatin1String("cd")), true) << h.string().toStdString();
            // Goes past steps that may lie above the import. canUndo() ends the loop when no step
            // has that name, and the check after it then fails.
            while (h.editor->undoManager()->canUndo() && h.editor->undoManager()->undoActionName() != way.actionName)
                h.editor->undo();
            EXPECT_EQ(h.editor->undoManager()->undoActionName(), way.actionName);
            EXPECT_TRUE(h.editor->undo());
            EXPECT_FALSE(h.string().contains(object));
            EXPECT_FALSE(h.string().contains(QLatin1String("Unable")));
            EXPECT_TRUE(h.editor->redo());
            // Redo brings back the photo's character or, for the unreadable file, the notice,
            // which contains none.
            EXPECT_EQ(h.string().contains(object), readable);
        });
    }
}

}  // namespace EditorTest
