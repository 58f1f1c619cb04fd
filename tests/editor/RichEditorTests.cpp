/*
 * Drives a RichEditor with key, focus and input method events and checks what it hands over for
 * saving, what undo brings back and what ends up in the library file. Time comes from a fake
 * scheduler, so a delayed hand-over happens when a test advances the clock. Harness joins the
 * parts: a note is written as rich text, the editor loads it, keys go to its text view, and its
 * callback records the stored text with the time. A test has to advance past the quiet delay of
 * 275 ms, or flush, before it reads typed text from the records. The last tests use a bare
 * PasteTextView to check how its layout measures the viewport.
 */
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/EditorRegistry.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Platform/UserDefaults.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>

#include <functional>

namespace EditorTest {


namespace {
// One call of the editor's callback: the text in its stored form and the fake clock's time at that
// moment, so that tests can check when a change was handed over as well as what it held.
struct HandOver {
    AttributedString stored;
    qint64 atMs;
};

// The scheduler and the list are declared before the editor, so they exist before it can call back
// and are destroyed after it. The callback holds this object's address, so a Harness has to stay
// where it was built.
struct Harness {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QList<HandOver> handOvers;
    std::unique_ptr<RichEditor> editor;

    explicit Harness(const RichEditor::Note &note, const NoteAppearance &a = appearance(15))
    {
        editor = std::make_unique<RichEditor>(note, a, scheduler, [this](const AttributedString &stored, const QMap<QString, QByteArray> &) {
            handOvers.append({stored, scheduler->nowMs()});
        });
        editor->resize(400, 300);
    }

    void type(const QString &keys) { QTest::keyClicks(editor->textView(), keys); }
    void moveToEnd()
    {
        // textCursor() returns a copy, so moving it has no effect on the view until it is set
        // back.
        QTextCursor c = editor->textView()->textCursor();
        c.movePosition(QTextCursor::End);
        editor->textView()->setTextCursor(c);
    }
};

RichEditor::Note noteWith(const AttributedString &stored)
{
    // The plain text is taken from the same string as the rich text, so the two forms of the note
    // agree from the start.
    return RichEditor::Note{QUuid::createUuid(), writeRtfd(stored), stored.string(), {}};
}
}  // namespace

// The keys arrive at 0, 100 and 200 ms, and each one starts the delay again. After the loop the
// clock stands at 300, where a delay counted from the first key would already have run out at 275.
// Another 174 ms reaches 474, and one more reaches 475, which is 200 + 275.
TEST(RichEditor, KeystrokesAreHandedOverAfterTheQuietDelay)
{
    Harness h(noteWith(text({{QStringLiteral("Hello"), body()}})));
    h.moveToEnd();
    for (const QString &key : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        h.type(key);
        h.scheduler->advance(100);
    }
    EXPECT_TRUE(h.handOvers.isEmpty());
    h.scheduler->advance(174);
    EXPECT_TRUE(h.handOvers.isEmpty());
    h.scheduler->advance(1);
    ASSERT_EQ(h.handOvers.size(), 1);
    EXPECT_EQ(h.handOvers[0].atMs, 200 + 275);
    EXPECT_EQ(h.handOvers[0].stored.string(), QStringLiteral("Helloabc"));
    // Position 6 is the typed "b" in "Helloabc", so this checks that typed letters are stored with
    // the body font and not just the text that was loaded.
    EXPECT_EQ(*h.handOvers[0].stored.attributesAt(6).font, Font::system(15));
    h.scheduler->advance(2000);
    EXPECT_EQ(h.handOvers.size(), 1);
}

TEST(RichEditor, FlushHandsOverOnceAndNothingLater)
{
    Harness h(noteWith(text({{QStringLiteral("Hello"), body()}})));
    h.moveToEnd();
    h.editor->coordinator().flushPendingChange();
    EXPECT_TRUE(h.handOvers.isEmpty());  // nothing pending: nothing handed over
    h.type(QStringLiteral("!"));
    h.scheduler->advance(100);
    // Asking for the null id finds no editor, since the harness gave its note a fresh id.
    // flushAll() below takes no id and still reaches this editor.
    EXPECT_EQ(EditorRegistry::shared().editors(QUuid()).size(), 0);
    EditorRegistry::shared().flushAll();
    ASSERT_EQ(h.handOvers.size(), 1);
    // A time of 100 shows that the flush handed the change over itself, well before the quiet
    // delay would have ended at 275.
    EXPECT_EQ(h.handOvers[0].atMs, 100);
    // The flush must also settle the delay that the key had started. If that still ran out, or if
    // retiring the editor handed over again, the same text would be recorded twice.
    h.scheduler->advance(1000);
    EXPECT_EQ(h.handOvers.size(), 1);
    h.editor->retireForNavigation();
    EXPECT_EQ(h.handOvers.size(), 1);
}

TEST(RichEditor, LosingTheKeyboardHandsTheChangeOverAtOnce)
{
    Harness h(noteWith(text({{QStringLiteral("Hello"), body()}})));
    h.moveToEnd();
    QFocusEvent noChange(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(h.editor->textView(), &noChange);
    EXPECT_TRUE(h.handOvers.isEmpty()) << "nothing pending, nothing handed over";
    h.type(QStringLiteral("!"));
    h.scheduler->advance(100);
    // The context menu takes the keyboard only for a moment: editing goes on.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(h.editor->textView(), &popup);
    EXPECT_TRUE(h.handOvers.isEmpty());
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(h.editor->textView(), &away);
    ASSERT_EQ(h.handOvers.size(), 1);
    // The clock has not moved since the key was followed by 100 ms, so the hand-over came from the
    // loss of focus and not from the delay.
    EXPECT_EQ(h.handOvers[0].atMs, 100);
    EXPECT_EQ(h.handOvers[0].stored.string(), QStringLiteral("Hello!"));
    h.scheduler->advance(1000);
    EXPECT_EQ(h.handOvers.size(), 1) << "and nothing later";
}

TEST(RichEditor, ThePlaceholderLendsTheBodyFontAndItsColourToThePrompt)
{
    for (const NoteFontStyle style : {NoteFontStyle::system, NoteFontStyle::serif}) {
        Harness h(noteWith(AttributedString()), appearance(19, style));
        const auto &placeholder = h.editor->textView()->placeholderText();
        ASSERT_TRUE(placeholder);
        EXPECT_EQ(placeholder->string(), QStringLiteral("Start a thought…"));
        const Attributes a = placeholder->attributesAt(0);
        EXPECT_EQ(*a.font, EditorTypography::bodyFont(appearance(19, style), 19.0, Font::Regular));
        EXPECT_EQ(a.foregroundColor->catalogName, QStringLiteral("InkbayEditorPlaceholder"));
        // The look is a pair of the font and the colour to draw the prompt with. The font must be
        // the Qt form of the one in the prompt's own attributes.
        const auto look = h.editor->textView()->placeholderLook();
        ASSERT_TRUE(look);
        EXPECT_EQ(look->first, DocumentBridge::qFont(*a.font));
        QPalette light = h.editor->textView()->palette();
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        h.editor->textView()->setPalette(light);
        // The expected opacity is the product of two factors, 0.84706 * 0.38, or about 0.322. The
        // tolerance leaves room for rounding in the colour's channels.
        EXPECT_NEAR(h.editor->textView()->placeholderLook()->second.alphaF(), 0.84706 * 0.38, 0.01);
        EXPECT_LT(h.editor->textView()->placeholderLook()->second.lightnessF(), 0.1) << "dark text on light";
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, Qt::white);
        // Only the palette changes here, and the prompt text is not set again. The colour
        // therefore has to be worked out from the current palette when it is asked for; one kept
        // from the light palette would stay dark on dark.
        h.editor->textView()->setPalette(dark);
        EXPECT_GT(h.editor->textView()->placeholderLook()->second.lightnessF(), 0.9) << "light text on dark";
        // A new size re-makes it.
        NoteAppearance larger = appearance(24, style);
        h.editor->setAppearance(larger);
        EXPECT_EQ(h.editor->textView()->placeholderText()->attributesAt(0).font->pointSize, 24);
    }
}

// What reaches the library file after `keys` are typed into a new note and the quiet delay passes.
static std::optional<Inkbay::Note> savedAfterTyping(const QString &keys)
{
    // Declared first so that it is destroyed last: the folder must outlive the store, the editor
    // and the database that work inside it.
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    const QString folder = dir.filePath(QStringLiteral("Quillnest"));
    NoteStore store(folder, defaults, false, 0x1000000, 0x1800000);
    store.createNote();
    if (!store.draftNote())
        return std::nullopt;
    // The editor and the store must use the same id, because the callback passes it to
    // updateNote() and the search at the end looks for it in the file.
    const QUuid id = store.draftNote()->id;
    auto scheduler = std::make_shared<FakeScheduler>();
    RichEditor editor(RichEditor::Note{id, {}, {}, {}}, appearance(15), scheduler,
                      [&](const AttributedString &stored, const QMap<QString, QByteArray> &originals) { store.updateNote(id, stored, originals); });
    QTest::keyClicks(editor.textView(), keys);
    // Exactly the quiet delay after the last key, as the fake clock stands still while the keys
    // are sent. Without this step the store would not have the typed text when it saves.
    scheduler->advance(275);
    store.saveNow();
    // The file is opened by a database object of its own after saveNow(), so the note returned was
    // read back from disk and is not the store's copy in memory.
    LibraryDatabase database(LibraryDatabase::filePathIn(folder));
    const Library library = database.load();
    for (const Space &space : library.spaces)
        for (const Inkbay::Note &n : space.notes)
            if (n.id == id)
                return n;
    return std::nullopt;
}

TEST(RichEditor, TypedTextReachesTheLibraryFile)
{
    const auto saved = savedAfterTyping(QStringLiteral("Milk and eggs"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->text, QStringLiteral("Milk and eggs"));
    // The plain text and the rich text are saved as separate fields, so both are checked. Absent
    // rich text is read as empty bytes and fails the comparison instead of the test crashing.
    EXPECT_EQ(readRtfd(saved->richText.value_or(QByteArray())).string(), QStringLiteral("Milk and eggs"));
}

TEST(RichEditor, UnreadableRichTextIsReadOnlyAndNeverHandedOver)
{
    // The length is given because the bytes contain a zero: without it the array would end after
    // "rtfd", at 4 bytes instead of 33.
    const QByteArray unreadable("rtfd\0garbage that is no container", 33);
    const struct {
        const char *name;
        // No bytes at all means a note that has just its plain text, which is an ordinary note and
        // stays editable. Bytes that are there but cannot be read lock the note, so that an edit
        // cannot replace them.
        QByteArray bytes;
        bool readOnly;
    } cases[] = {{"unreadable", unreadable, true}, {"zero length", QByteArray(), false}};
    forEachRow(cases, [&](const auto &c) {
        Harness h(RichEditor::Note{QUuid::createUuid(), c.bytes, QStringLiteral("plain words"), {}});
        EXPECT_EQ(h.editor->isReadOnly(), c.readOnly) << c.name;
        EXPECT_EQ(h.editor->textView()->isReadOnly(), c.readOnly) << c.name;
        EXPECT_EQ(!h.editor->notice().isEmpty(), c.readOnly) << c.name;
        h.moveToEnd();
        h.type(QStringLiteral("xyz"));
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        h.editor->textView()->paste();
        h.scheduler->advance(1000);
        // Typing, pasting, the delay, a flush and retiring are the ways a change could get out.
        // The read-only row must stay silent through the whole sequence, and the editable row must
        // have handed over by its end.
        h.editor->coordinator().flushPendingChange();
        h.editor->retireForNavigation();
        if (c.readOnly) {
            EXPECT_TRUE(h.handOvers.isEmpty()) << c.name;
            EXPECT_EQ(h.editor->textView()->toPlainText(), QStringLiteral("plain words")) << c.name;
        } else {
            ASSERT_FALSE(h.handOvers.isEmpty()) << c.name;
            // The paste comes after the typed letters, so only the beginning of the text is
            // compared.
            EXPECT_TRUE(h.handOvers.last().stored.string().startsWith(QStringLiteral("plain wordsxyz"))) << c.name;
        }
    });
    // A font change on a read-only note hands nothing over either.
    Harness h(RichEditor::Note{QUuid::createUuid(), unreadable, QStringLiteral("plain"), {}});
    // These calls go straight to the coordinator, past the text view's own read-only state. They
    // show that the coordinator refuses as well, even when handOver() is called directly.
    h.editor->coordinator().setAppearance(appearance(20));
    h.editor->coordinator().textDidChange();
    h.editor->coordinator().handOver();
    h.scheduler->advance(1000);
    EXPECT_TRUE(h.handOvers.isEmpty());
}

TEST(RichEditor, RepairedPhotoNeighbourIsWrittenBackOnce)
{
    Attributes helvetica;
    helvetica.font = Font{QStringLiteral("Helvetica"), 12, Font::Regular, false};
    Attributes photo = helvetica;
    photo.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("C.png"), twoPixelPng(), {}};
    // "Intro\n" fills positions 0 to 5, the photo is at 6 and "after" starts at 7. That text has
    // the photo's Helvetica 12 and is expected to come back in the system font at 15.
    Harness h(noteWith(text({{QStringLiteral("Intro\n"), body()}, {QString(QChar(AttachmentCharacter)), photo}, {QStringLiteral("after"), helvetica}})));
    EXPECT_TRUE(h.handOvers.isEmpty());
    // The repair is made while the note loads, but its hand-over is queued: the list is still
    // empty after construction and holds one entry once the pending work has run.
    h.scheduler->runPending();
    ASSERT_EQ(h.handOvers.size(), 1);
    EXPECT_EQ(*h.handOvers[0].stored.attributesAt(7).font, Font::system(15));
    h.scheduler->advance(1000);
    EXPECT_EQ(h.handOvers.size(), 1);

    // A note that needs no repair must not be written back, or merely opening it would count as a
    // change.
    Harness untouched(noteWith(goldenNote()));
    untouched.scheduler->advance(1000);
    EXPECT_TRUE(untouched.handOvers.isEmpty());
}

TEST(RichEditor, TypedPrefixesOfListsKeepTheirStyleAndTheInsetRule)
{
    Harness h(noteWith(text({{QStringLiteral("• milk"), body()}})), appearance(14));
    // The indent the list item was given on loading, kept as the measure for the text typed after
    // it. Position 8 below falls inside the typed "and".
    const double head = h.editor->text().paragraphStyleAt(0)->headIndent;
    h.moveToEnd();
    h.type(QStringLiteral(" and bread"));
    EXPECT_EQ(h.editor->text().paragraphStyleAt(8)->headIndent, head);
    EXPECT_TRUE(h.editor->text().attributesAt(0).display.contains(QStringLiteral("InkbayVisualMarker")));
    h.editor->coordinator().flushPendingChange();
    ASSERT_EQ(h.handOvers.size(), 1);
    EXPECT_EQ(h.handOvers[0].stored.string(), QStringLiteral("• milk and bread"));
    // The list indent belongs to the display and is left out of what is stored, so even the typed
    // part at position 10 has no paragraph style there.
    EXPECT_FALSE(h.handOvers[0].stored.attributesAt(10).paragraphStyle.has_value());

    const struct {
        bool copyMode;
        // In copy mode the inset is raised to at least 62, so 20 becomes 62 while 80 stays.
        // Outside copy mode 20 is returned as given.
        double inset, expected;
    } insets[] = {{true, 20, 62}, {true, 80, 80}, {false, 20, 20}};
    for (const auto &c : insets)
        EXPECT_EQ(RichEditor::verticalInset(c.copyMode, c.inset), c.expected);
}

}  // namespace EditorTest

namespace EditorTest {

TEST(RichEditorUndo, StepsThroughTypingReturnAndTabAsWholeStates)
{
    Harness h(noteWith(text({{QStringLiteral("1. one"), body()}})), appearance(14));
    h.moveToEnd();
    // Holds the text before the first edit and after each of the five that follow: six states with
    // five undo steps between them. The loops below walk this list backwards and then forwards.
    QStringList seen{h.editor->textView()->toPlainText()};
    h.type(QStringLiteral(" two"));                 // one typing group
    seen << h.editor->textView()->toPlainText();
    QTest::keyClick(h.editor->textView(), Qt::Key_Return);  // a group of its own
    seen << h.editor->textView()->toPlainText();
    h.type(QStringLiteral("next"));
    seen << h.editor->textView()->toPlainText();
    QTest::keyClick(h.editor->textView(), Qt::Key_Tab);
    seen << h.editor->textView()->toPlainText();
    QTest::keyClick(h.editor->textView(), Qt::Key_Backspace);  // deleting after typing starts a group
    seen << h.editor->textView()->toPlainText();
    ASSERT_EQ(h.editor->undoManager()->undoDepth(), 5);
    EXPECT_EQ(h.editor->undoManager()->undoActionName(), QStringLiteral("Typing"));

    // The last entry is what the view shows now, so the first undo must lead to the one before it,
    // at index size() - 2 = 4.
    for (qsizetype i = seen.size() - 2; i >= 0; --i) {
        QTest::keyClick(h.editor->textView(), Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(h.editor->textView()->toPlainText(), seen[i]) << i;
    }
    EXPECT_FALSE(h.editor->undo());
    // The first state keeps its list display: a whole state, not replayed edits.
    EXPECT_TRUE(h.editor->text().attributesAt(0).display.contains(QStringLiteral("InkbayVisualMarker")));
    // Redo must pass through the same states in the same order, ending with the text after
    // Backspace.
    for (qsizetype i = 1; i < seen.size(); ++i) {
        QTest::keyClick(h.editor->textView(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(h.editor->textView()->toPlainText(), seen[i]) << i;
    }
    EXPECT_FALSE(h.editor->redo());
    // Each undo and redo is a change to hand over.
    h.scheduler->advance(275);
    ASSERT_FALSE(h.handOvers.isEmpty());
    EXPECT_EQ(h.handOvers.last().stored.string(), seen.last());
}

TEST(RichEditorUndo, CaretMovesBreakTypingAndAFontSizeChangeAddsNoEntry)
{
    Harness h(noteWith(text({{QStringLiteral("Words here"), body()}})));
    h.moveToEnd();
    h.type(QStringLiteral("ab"));
    // Moving the caret closes the typing group, so "c" goes between "a" and "b" as a second step.
    // The undo further down then takes away "c" alone and leaves "Words hereab".
    QTest::keyClick(h.editor->textView(), Qt::Key_Left);
    h.type(QStringLiteral("c"));
    EXPECT_EQ(h.editor->undoManager()->undoDepth(), 2);

    QTextCursor c = h.editor->textView()->textCursor();
    c.setPosition(2);
    // Selects positions 2 to 5 with the anchor at 2. The size change reformats the text, and the
    // selection has to survive that just as the undo depth does.
    c.setPosition(5, QTextCursor::KeepAnchor);
    h.editor->textView()->setTextCursor(c);
    NoteAppearance bigger = appearance(20);
    h.editor->setAppearance(bigger);
    EXPECT_EQ(h.editor->undoManager()->undoDepth(), 2);
    EXPECT_EQ(h.editor->textView()->textCursor().selectionStart(), 2);
    EXPECT_EQ(h.editor->textView()->textCursor().selectionEnd(), 5);
    EXPECT_EQ(h.editor->text().attributesAt(0).font->pointSize, 20);
    // Undo restores the older snapshot converted to the new size.
    EXPECT_TRUE(h.editor->undo());
    EXPECT_EQ(h.editor->textView()->toPlainText(), QStringLiteral("Words hereab"));
    // The snapshot was taken at 15 points. Restoring it as it was would bring the old size back
    // into an editor that now shows 20.
    EXPECT_EQ(h.editor->text().attributesAt(0).font->pointSize, 20);

    // Opacity alone changes no text.
    const AttributedString before = h.editor->text().value();
    NoteAppearance dimmer = bigger;
    dimmer.contentOpacity = 0.5;
    h.editor->setAppearance(dimmer);
    EXPECT_EQ(h.editor->text().value(), before);

    // Read-only editors have no history.
    Harness readOnly(RichEditor::Note{QUuid::createUuid(), QByteArray("rtfd\0bad", 8), QStringLiteral("x"), {}});
    // The pointer is null for such a note, so code that asks for the undo manager has to check it
    // before use.
    EXPECT_EQ(readOnly.editor->undoManager(), nullptr);
}

}  // namespace EditorTest

namespace EditorTest {

TEST(RichEditorTyping, PrefixesArrowsAndTabThroughTheKeyboard)
{
    Harness h(noteWith(text({{QStringLiteral("Intro\n"), body()}})));
    h.moveToEnd();
    h.type(QStringLiteral("# "));
    // The space completes the prefix: "# " disappears from the text and the empty paragraph turns
    // into a heading, so what is typed next is larger.
    EXPECT_EQ(h.editor->textView()->toPlainText(), QStringLiteral("Intro\n"));
    h.type(QStringLiteral("Title"));
    EXPECT_EQ(h.editor->text().attributesAt(7).font->pointSize, 23);
    // One undo gives back the typed prefix; another takes the typing away.
    EXPECT_TRUE(h.editor->undo());
    // There are three steps on the stack: the typed "# ", its change into a heading, and "Title".
    // The first undo takes the title away and this one brings the prefix back.
    EXPECT_TRUE(h.editor->undo());
    EXPECT_EQ(h.editor->textView()->toPlainText(), QStringLiteral("Intro\n# "));
    EXPECT_TRUE(h.editor->undo());
    EXPECT_EQ(h.editor->textView()->toPlainText(), QStringLiteral("Intro\n"));

    Harness arrow(noteWith(text({{QStringLiteral("go"), body()}})));
    arrow.moveToEnd();
    arrow.type(QStringLiteral(" ->"));
    EXPECT_EQ(arrow.editor->textView()->toPlainText(), QStringLiteral("go →"));

    Harness list(noteWith(text({{QStringLiteral("• item"), body()}})));
    list.moveToEnd();
    // Tab indents the whole item although the caret is at its end: the stored text gets four
    // spaces in front of the bullet and none after "item".
    QTest::keyClick(list.editor->textView(), Qt::Key_Tab);
    list.editor->coordinator().flushPendingChange();
    ASSERT_FALSE(list.handOvers.isEmpty());
    EXPECT_EQ(list.handOvers.last().stored.string(), QStringLiteral("    • item"));
    QTest::keyClick(list.editor->textView(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(list.editor->textView()->toPlainText().trimmed(), QStringLiteral("• item"));
}

}  // namespace EditorTest

namespace EditorTest {

TEST(RichEditorView, TextInsetSurvivesLoadingAndUndo)
{
    Harness h(noteWith(text({{QStringLiteral("Words"), body()}})));
    // The margin belongs to the document's root frame and not to the text, so anything that
    // refills the document can lose it. It is looked up again on each call because loading and
    // undo may replace the format.
    auto inset = [&] { return h.editor->textView()->document()->rootFrame()->frameFormat().leftMargin(); };
    EXPECT_EQ(inset(), 12);
    h.moveToEnd();
    h.type(QStringLiteral("x"));
    h.editor->undo();
    EXPECT_EQ(inset(), 12);
    h.editor->setAppearance(appearance(19));
    EXPECT_EQ(inset(), 12);
}

}  // namespace EditorTest

namespace EditorTest {

TEST(RichEditorTyping, ReturnAndBackspaceFollowTheirBlock)
{
    Harness h(noteWith(text({{QStringLiteral("• milk"), body()}})));
    h.moveToEnd();
    QTest::keyClick(h.editor->textView(), Qt::Key_Return);
    h.type(QStringLiteral("eggs"));
    QTest::keyClick(h.editor->textView(), Qt::Key_Return);
    // The Return before this one opened a new bullet below "eggs". As that item is still empty,
    // this Return removes its bullet instead of adding a third line, and "done" becomes plain
    // text.
    QTest::keyClick(h.editor->textView(), Qt::Key_Return);  // the empty item leaves the list
    h.type(QStringLiteral("done"));
    h.editor->coordinator().flushPendingChange();
    ASSERT_FALSE(h.handOvers.isEmpty());
    EXPECT_EQ(h.handOvers.last().stored.string(), QStringLiteral("• milk\n• eggs\ndone"));
    // One undo per Return and typing group, never a scrambled text.
    EXPECT_TRUE(h.editor->undo());
    // Only the typing of "done" is undone. The empty line stays without a bullet, since leaving
    // the list was a step of its own.
    EXPECT_EQ(h.editor->textView()->toPlainText(), QStringLiteral("• milk\n• eggs\n"));
}

}  // namespace EditorTest

namespace EditorTest {

namespace {
struct LinkRun {
    QString text;
    QString link;
    bool operator==(const LinkRun &) const = default;
};
// The test framework calls this to print a LinkRun when a comparison fails; otherwise the message
// would show the object's raw bytes.
[[maybe_unused]] void PrintTo(const LinkRun &run, std::ostream *out) { *out << '"' << run.text.toStdString() << "\" -> " << run.link.toStdString(); }

// Collects the links in text order. A link can be split over several runs where other formatting
// changes inside it, and those parts are joined so that tests see one entry per link.
QList<LinkRun> linkRuns(const AttributedString &s)
{
    QList<LinkRun> runs;
    for (const auto &run : s.runs())
        if (run.attributes->link) {
            const QString part = s.string().mid(run.range.location, run.range.length);
            // Runs are joined only when the character just before this one has the same link; the
            // same address twice with plain words between stays two entries. The isEmpty() check
            // must come first: a link at position 0 would otherwise ask for position -1.
            if (!runs.isEmpty() && runs.last().link == *run.attributes->link && s.attributesAt(run.range.location - 1).link == run.attributes->link)
                runs.last().text += part;
            else
                runs.append({part, *run.attributes->link});
        }
    return runs;
}
}  // namespace

TEST(RichEditorTyping, TypedAddressesBecomeLinksOnceTheirWordEnds)
{
    // An empty list of links means that the typed text must stay plain. The rows cover both sides
    // of the rule: a space, a full stop with a space, or Return ends the word, while an address at
    // the very end of the typing is not linked yet.
    const struct {
        const char *name;
        AttributedString note;
        QString typed;
        bool thenReturn;
        QList<LinkRun> links;
    } cases[] = {
        {"web address ended by a space", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("see https://example.com/a?b=1 now"), false,
         {{QStringLiteral("https://example.com/a?b=1"), QStringLiteral("https://example.com/a?b=1")}}},
        {"www address ended by a full stop and a space", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("at www.example.org. Then"), false,
         {{QStringLiteral("www.example.org"), QStringLiteral("http://www.example.org")}}},
        {"web address ended by Return", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("https://example.com"), true,
         {{QStringLiteral("https://example.com"), QStringLiteral("https://example.com")}}},
        {"mail address", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("write to ann@example.org soon"), false,
         {{QStringLiteral("ann@example.org"), QStringLiteral("mailto:ann@example.org")}}},
        {"address still being typed", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("see https://example.com"), false, {}},
        {"ftp address", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("get ftp://example.com/file now"), false, {}},
        {"no address", text({{QStringLiteral("Intro\n"), body()}}), QStringLiteral("plain words. and more"), false, {}},
        {"inside a code block", text({{QStringLiteral("Intro\n"), body()}, {QStringLiteral("x = 1"), storedCode()}}),
         QStringLiteral(" # https://example.com and ann@example.org end"), false, {}},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Harness h(noteWith(c.note));
        h.moveToEnd();
        h.type(c.typed);
        if (c.thenReturn)
            QTest::keyClick(h.editor->textView(), Qt::Key_Return);
        const QString expected = c.note.string() + c.typed + (c.thenReturn ? QStringLiteral("\n") : QString());
        // The address keeps its text on screen: a typed link is no chip.
        EXPECT_EQ(h.editor->text().string(), expected);
        EXPECT_EQ(linkRuns(h.editor->text().value()), c.links);
        EXPECT_TRUE(h.handOvers.isEmpty());  // detection hands nothing over of its own
        h.scheduler->advance(275);
        // The keys and the link edits together give one hand-over, and the link is already in it.
        // If adding the link were treated as a separate change, a second one would follow.
        ASSERT_EQ(h.handOvers.size(), 1);
        EXPECT_EQ(h.handOvers[0].stored.string(), expected);
        EXPECT_EQ(linkRuns(h.handOvers[0].stored), c.links);
    });
}

TEST(RichEditorUndo, UndoTakesTypedTextAndItsLinkAwayTogether)
{
    Harness h(noteWith(text({{QStringLiteral("Intro "), body()}})));
    h.moveToEnd();
    h.type(QStringLiteral("see https://example.com ok"));
    ASSERT_EQ(linkRuns(h.editor->text().value()), (QList<LinkRun>{{QStringLiteral("https://example.com"), QStringLiteral("https://example.com")}}));
    // Adding the link joins the typing step it belongs to. As a step of its own it would make the
    // depth 2, and the first undo would leave the address behind as plain text.
    ASSERT_EQ(h.editor->undoManager()->undoDepth(), 1);
    // Drawn in the link colour although its text carries the body colour.
    const QTextBlock block = h.editor->textView()->document()->firstBlock();
    const QColor linkColour = EditorColors::resolved(EditorColors::link(), false).toQColor();
    // These are the formats laid over the text for drawing, separate from the formats stored in
    // the document. The address starts at 10, after "Intro " (6) and "see " (4), and is 19
    // characters long.
    const auto formats = block.layout()->formats();
    EXPECT_TRUE(std::any_of(formats.cbegin(), formats.cend(), [&](const QTextLayout::FormatRange &r) {
        return r.start == 10 && r.length == 19 && r.format.foreground().color() == linkColour;
    }));
    EXPECT_TRUE(h.editor->undo());
    EXPECT_EQ(h.editor->text().string(), QStringLiteral("Intro "));
    EXPECT_TRUE(linkRuns(h.editor->text().value()).isEmpty());
    EXPECT_TRUE(h.editor->redo());
    EXPECT_EQ(h.editor->text().string(), QStringLiteral("Intro see https://example.com ok"));
    EXPECT_EQ(linkRuns(h.editor->text().value()).size(), 1);
}

TEST(RichEditor, TypedLinkReachesTheLibraryFile)
{
    const auto saved = savedAfterTyping(QStringLiteral("Read https://example.com/notes today"));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->text, QStringLiteral("Read https://example.com/notes today"));
    const AttributedString stored = readRtfd(saved->richText.value_or(QByteArray()));
    EXPECT_EQ(stored.string(), saved->text);
    // Reading the saved bytes again shows that the link's target is kept in the rich text; the
    // plain text field holds the address just as words.
    EXPECT_EQ(linkRuns(stored), (QList<LinkRun>{{QStringLiteral("https://example.com/notes"), QStringLiteral("https://example.com/notes")}}));
}

// A paragraph left to its text turns as what is typed into it changes its first letter's script, as
// Qt's own rule would turn it, while its direction is kept on the block (so that a key in a long note
// does not have every following paragraph searched for it); what is stored stays without a direction.
TEST(RichEditor, ParagraphsTurnWithTheScriptTypedIntoThemAndStoreNoDirection)
{
    Harness h(noteWith(AttributedString(QStringLiteral("Plain words"), body())));
    h.editor->show();
    // Letters of any script, as a keyboard layout sends them.
    const auto typeText = [&](const QString &text) {
        for (const QChar c : text) {
            // Each character is sent as the event's text with no particular key, so the view has
            // to insert it by its text, as it would for a letter without a key code of its own.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(h.editor->textView(), &press);
        }
    };
    h.moveToEnd();
    QTest::keyClick(h.editor->textView(), Qt::Key_Return);
    typeText(QStringLiteral("\u05E9\u05DC\u05D5\u05DD"));
    QTest::keyClick(h.editor->textView(), Qt::Key_Return);
    // Digits and spaces have no direction of their own, so this paragraph has no letter to decide
    // it yet. The Hebrew letter put in front of them afterwards becomes its first letter and turns
    // the whole paragraph.
    h.type(QStringLiteral("123 "));
    QTextCursor c = h.editor->textView()->textCursor();
    c.movePosition(QTextCursor::StartOfBlock);
    h.editor->textView()->setTextCursor(c);
    typeText(QStringLiteral("\u05D0"));
    const QTextDocument *document = h.editor->textView()->document();
    const Qt::LayoutDirection expected[] = {Qt::LeftToRight, Qt::RightToLeft, Qt::RightToLeft};
    ASSERT_EQ(document->blockCount(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // textDirection() alone would also give the right answer for a block without the property,
        // by searching its text. This checks that the direction is really kept on the block.
        EXPECT_TRUE(document->findBlockByNumber(i).blockFormat().hasProperty(QTextFormat::LayoutDirection));
        EXPECT_EQ(document->findBlockByNumber(i).textDirection(), expected[i]);
    }
    h.editor->coordinator().flushPendingChange();
    ASSERT_FALSE(h.handOvers.isEmpty());
    const AttributedString &stored = h.handOvers.last().stored;
    for (qsizetype at = 0; at < stored.length(); ++at) {
        const auto style = stored.attributesAt(at).paragraphStyle;
        // Either no style or a natural direction is accepted: the direction kept on the block must
        // not be carried over into the stored text.
        EXPECT_TRUE(!style || style->baseWritingDirection == WritingDirection::Natural) << "at " << at;
    }
}
// The text view's layout reads the viewport's metrics from a copy kept beside it (every line it
// places asks for the resolution): the copy answers what the viewport answers, shown, resized and
// typed into, and the lines stand where the viewport's own answers put them.
TEST(PasteTextView, TheLayoutReadsTheViewportsMetricsFromAKeptCopy)
{
    PasteTextView view;
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Paragraph %1 of words that wrap over a line or two in a narrow view.\n").arg(i);
    view.setPlainText(text);
    view.resize(260, 300);
    view.show();
    QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
    // The pointer is taken once and used to the end, so the checks after resizing and typing also
    // require the same copy to be brought up to date.
    const QPaintDevice *kept = layout->paintDevice();
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, view.viewport()) << "the layout asks the viewport itself";
    // Asks both devices at the moment of the call, so it can be repeated after each change. The
    // failure message names the metric and the step.
    const auto agrees = [&](const char *when) {
        const QWidget *viewport = view.viewport();
        const struct {
            const char *name;
            int kept, viewport;
        } rows[] = {
            {"logical dpi x", kept->logicalDpiX(), viewport->logicalDpiX()},
            {"logical dpi y", kept->logicalDpiY(), viewport->logicalDpiY()},
            {"physical dpi x", kept->physicalDpiX(), viewport->physicalDpiX()},
            {"physical dpi y", kept->physicalDpiY(), viewport->physicalDpiY()},
            {"depth", kept->depth(), viewport->depth()},
            {"width", kept->width(), viewport->width()},
            {"height", kept->height(), viewport->height()},
            {"device pixel ratio x 1000", int(kept->devicePixelRatioF() * 1000), int(viewport->devicePixelRatioF() * 1000)},
        };
        for (const auto &row : rows)
            EXPECT_EQ(row.kept, row.viewport) << row.name << ", " << when;
    };
    agrees("shown");
    view.resize(300, 240);
    agrees("resized");
    QTest::keyClicks(&view, QStringLiteral("abc"));
    agrees("typed into");

    // The same lines where the viewport's own answers put them.
    const QImage withKept = view.viewport()->grab().toImage();
    layout->setPaintDevice(view.viewport());
    // Changing the device alone leaves the lines where they are. Marking the whole document as
    // changed makes the layout place them again with the viewport's answers, so the second picture
    // shows a new layout.
    view.document()->markContentsDirty(0, view.document()->characterCount());
    const QImage withViewport = view.viewport()->grab().toImage();
    // The view's own copy is put back before the test ends. The cast only removes the const that
    // this test added to its pointer.
    layout->setPaintDevice(const_cast<QPaintDevice *>(kept));
    EXPECT_EQ(withKept, withViewport);
}

namespace {
// A message handler is a plain function that cannot capture anything, so the messages are
// collected in a variable outside the test.
QStringList g_warnings;
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug and info messages are ignored; warnings and anything more serious are kept.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings.append(message);
}
}  // namespace

// Reading the viewport's metrics again at every key costs no message on the error output (each
// message is a write, and a question the widget cannot answer is asked per key): shown, resized, typed
// into and written into by an input method, nothing is reported.
TEST(PasteTextView, KeptMetricsAreReadAgainWithoutAWarning)
{
    PasteTextView view;
    view.setPlainText(QStringLiteral("A line of words.\nAnother line."));
    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    // Puts the earlier handler back however the test ends. The guard is created after the view and
    // so runs before the view is destroyed, which leaves messages from its destruction to the
    // usual handler.
    const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
    const struct {
        const char *name;
        // The steps run in this order on the same view and build on each other: the resize and the
        // typing act on a view that the first step has shown.
        std::function<void()> act;
    } rows[] = {
        {"shown", [&] { view.resize(260, 200); view.show(); }},
        {"resized", [&] { view.resize(300, 240); }},
        {"typed into", [&] { QTest::keyClicks(&view, QStringLiteral("abc")); }},
        {"written by an input method", [&] {
             // An empty composition with a commit string: the "d" goes straight into the text
             // without a key press, which takes a different path through the view than the typed
             // letters.
             QInputMethodEvent event(QString(), {});
             event.setCommitString(QStringLiteral("d"));
             QCoreApplication::sendEvent(&view, &event);
         }},
    };
    for (const auto &row : rows) {
        row.act();
        EXPECT_TRUE(g_warnings.isEmpty()) << row.name << ": " << qPrintable(g_warnings.join(QStringLiteral("; ")));
        // Emptied after each step so that a message is reported once, under the step that caused
        // it.
        g_warnings.clear();
    }
}

}  // namespace EditorTest
