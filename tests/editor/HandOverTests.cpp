// What a hand-over stores, against converting the whole note: the editor converts the note in pieces
// and, after an edit, only the pieces around it; the stored note must be the same to the byte.

#include "GoldenNote.h"
#include "TableRows.h"

#include "Inkbay/Editor/Core/EditorCoordinator.h"

#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/StoredFormPieces.h"
#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QApplication>
#include <QTest>
#include <QTextCursor>

#include <functional>

namespace EditorTest {

namespace {

// A hundred and twenty golden notes in a row: every kind of block, often enough to make many pieces.
AttributedString longNote()
{
    AttributedString note;
    for (int i = 0; i < 120; ++i) {
        note.append(goldenNote());
        note.append(QStringLiteral("\n"), body());
    }
    return note;
}

struct OpenEditor {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QList<AttributedString> handOvers;
    std::unique_ptr<RichEditor> editor;

    OpenEditor(const AttributedString &stored, const NoteAppearance &appearance)
    {
        editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), writeRtfd(stored), stored.string(), {}}, appearance,
                                              scheduler, [this](const AttributedString &s, const QMap<QString, QByteArray> &) {
                                                  handOvers.append(s);
                                              });
        editor->resize(420, 1200);
        editor->show();
        QCoreApplication::processEvents();
    }

    QTextEdit *view() const { return editor->textView(); }
    // Where the n-th occurrence (from 0) of `what` starts in the document, -1 if there is none.
    int find(const QString &what, int n = 0) const
    {
        const QString plain = view()->document()->toPlainText();
        qsizetype at = -1;
        for (int i = 0; i <= n; ++i)
            at = plain.indexOf(what, at + 1);
        return int(at);
    }
    void select(int from, int to)
    {
        QTextCursor cursor(view()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view()->setTextCursor(cursor);
    }
    void type(const QString &keys) { QTest::keyClicks(view(), keys); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(view(), key, modifiers); }
};

}  // namespace

TEST(HandOver, StoresWhatConvertingTheWholeNoteStoresAfterEveryKindOfEdit)
{
    struct Edit {
        const char *name;
        std::function<void(OpenEditor &)> apply;
    };
    const QList<Edit> edits{
        {"words typed in body text", [](OpenEditor &e) { e.select(e.find(QStringLiteral("Body with"), 20) + 4, e.find(QStringLiteral("Body with"), 20) + 4); e.type(QStringLiteral(" more")); }},
        {"a new list item", [](OpenEditor &e) {
             const int at = e.find(QStringLiteral("bullet"), 10) + 6;
             e.select(at, at);
             e.key(Qt::Key_Return);
             e.type(QStringLiteral("another"));
         }},
        {"a paragraph joined to the one before", [](OpenEditor &e) { e.select(e.find(QStringLiteral("Between"), 15), e.find(QStringLiteral("Between"), 15)); e.key(Qt::Key_Backspace); }},
        {"typing in a code block", [](OpenEditor &e) { e.select(e.find(QStringLiteral("b = 2"), 5) + 5, e.find(QStringLiteral("b = 2"), 5) + 5); e.type(QStringLiteral("3")); }},
        {"typing in a quote", [](OpenEditor &e) { e.select(e.find(QStringLiteral("wise quote"), 7) + 10, e.find(QStringLiteral("wise quote"), 7) + 10); e.type(QStringLiteral("!")); }},
        {"typing in a heading", [](OpenEditor &e) { e.select(e.find(QStringLiteral("Heading one"), 30) + 7, e.find(QStringLiteral("Heading one"), 30) + 7); e.type(QStringLiteral(" 1")); }},
        {"a selection over several blocks deleted", [](OpenEditor &e) { e.select(e.find(QStringLiteral("Heading two"), 25), e.find(QStringLiteral("Between"), 26)); e.key(Qt::Key_Backspace); }},
        {"a word made bold", [](OpenEditor &e) { e.select(e.find(QStringLiteral("italic"), 3), e.find(QStringLiteral("italic"), 3) + 6); e.key(Qt::Key_B, Qt::ControlModifier); }},
        {"typing at the very start", [](OpenEditor &e) { e.select(0, 0); e.type(QStringLiteral("Top ")); }},
        {"typing at the very end", [](OpenEditor &e) { e.key(Qt::Key_End, Qt::ControlModifier); e.type(QStringLiteral(" fin")); }},
        {"the last edit undone", [](OpenEditor &e) { e.key(Qt::Key_Z, Qt::ControlModifier); }},
        {"everything deleted", [](OpenEditor &e) { e.select(0, e.view()->document()->characterCount() - 1); e.key(Qt::Key_Backspace); }},
        {"a first line typed into the empty note", [](OpenEditor &e) { e.type(QStringLiteral("New start")); }},
    };
    for (const auto &[label, appearance] : {goldenAppearances()[0], goldenAppearances()[3]}) {
        OpenEditor e(longNote(), appearance);
        // A folded code block too, as a user leaves one.
        e.editor->decorations().layoutChanged();
        const QRectF everything(-100, -100, 4000, e.view()->document()->size().height() + 400);
        const auto cards = e.editor->decorations().codeBlockCards(everything);
        ASSERT_GT(cards.size(), 20);
        e.editor->decorations().setCodeBlockCollapsed(true, cards[21].id);
        for (const Edit &edit : edits) {
            const AttributedString before = e.editor->text().value();
            edit.apply(e);
            EXPECT_FALSE(e.editor->text().value() == before) << label << ", " << edit.name << ": the edit changed nothing";
            e.scheduler->advance(1000);
            EXPECT_FALSE(e.handOvers.isEmpty()) << label << ", " << edit.name;
            if (e.handOvers.isEmpty())
                continue;
            const AttributedString whole = NoteTextForms::canonical(e.editor->text().value(), appearance);
            EXPECT_EQ(writeRtfd(e.handOvers.last()), writeRtfd(whole)) << label << ", " << edit.name;
            EXPECT_TRUE(e.handOvers.last() == whole) << label << ", " << edit.name;
            e.handOvers.clear();
        }
    }
}

TEST(HandOver, AKeyInALongNoteConvertsOnlyThePieceAroundIt)
{
    const NoteAppearance appearance = goldenAppearances()[0].second;
    OpenEditor e(longNote(), appearance);
    StoredFormPieces pieces(appearance);
    EXPECT_EQ(pieces.storedForm(e.editor->text().value()), NoteTextForms::canonical(e.editor->text().value(), appearance));
    const qsizetype length = e.editor->text().length();
    EXPECT_EQ(pieces.convertedCharacters(), length) << "the first conversion converts the whole note";
    for (const QString &word : {QStringLiteral("Body with"), QStringLiteral("nested done"), QStringLiteral("l4"), QStringLiteral("The end")}) {
        SCOPED_TRACE(qPrintable(word));
        const int at = e.find(word, 20);
        EXPECT_GE(at, 0) << "the note has no 21st \"" << qPrintable(word) << '"';
        if (at < 0)
            continue;
        e.select(at, at);
        e.type(QStringLiteral("x"));
        const AttributedString stored = pieces.storedForm(e.editor->text().value());
        EXPECT_EQ(stored, NoteTextForms::canonical(e.editor->text().value(), appearance)) << qPrintable(word);
        EXPECT_GT(pieces.convertedCharacters(), 0) << qPrintable(word);
        EXPECT_LT(pieces.convertedCharacters(), length / 8) << qPrintable(word) << ": the key converted most of the note again";
    }
}

// Wherever a piece may end, converting the two sides apart gives the conversion of the whole: over
// every kind of block, a folded code block among them, in two appearances.
TEST(HandOver, APieceEndsOnlyWhereConvertingEachSideApartChangesNothing)
{
    AttributedString note;
    for (int i = 0; i < 3; ++i)
        note.append(goldenNote());
    for (const auto &[label, appearance] : {goldenAppearances()[0], goldenAppearances()[3]}) {
        OpenEditor e(note, appearance);
        e.editor->decorations().layoutChanged();
        const QRectF everything(-100, -100, 4000, e.view()->document()->size().height() + 400);
        const auto cards = e.editor->decorations().codeBlockCards(everything);
        ASSERT_EQ(cards.size(), 6);
        e.editor->decorations().setCodeBlockCollapsed(true, cards[3].id);
        ASSERT_EQ(e.editor->decorations().collapsedCodeBlockIDs().size(), 1);
        const AttributedString displayed = e.editor->text().value();
        const AttributedString whole = NoteTextForms::canonical(displayed, appearance);
        int cuts = 0;
        for (qsizetype at = 1; at < displayed.length(); ++at) {
            if (!StoredFormPieces::isCut(displayed, at))
                continue;
            ++cuts;
            AttributedString joined = NoteTextForms::canonical(displayed.substring(Range{0, at}), appearance);
            joined.append(NoteTextForms::canonical(displayed.substring(Range{at, displayed.length() - at}), appearance));
            EXPECT_TRUE(joined == whole) << label << ": cut at " << at << " before \""
                                         << qPrintable(displayed.string().mid(at, 20).replace(u'\n', u'|')) << "\"";
        }
        EXPECT_GT(cuts, 10) << label;
    }
}


// Many edits of every size anywhere in a long note, whether the pieces were converted ahead not at
// all, in part or fully before the first of them: each hand-over, which from the second on replaces
// only the pieces it converted, is the conversion of the whole text, to the character and attribute;
// also while the text handed over before is still held, as the store holds it.
TEST(HandOver, ManyEditsKeepTheStoredFormEqualToConvertingTheWholeNote)
{
    const NoteAppearance appearance = goldenAppearances()[0].second;
    OpenEditor e(longNote(), appearance);
    const AttributedString opened = e.editor->text().value();
    Attributes bold = opened.attributesAt(0);
    bold.font = Font::system(15, Font::Bold);
    const struct {
        const char *name;
        qsizetype preparedAhead;
    } cases[] = {{"nothing converted ahead", 0}, {"a part converted ahead", opened.length() / 2}, {"all converted ahead", opened.length()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StoredFormPieces pieces(appearance);
        AttributedString displayed = opened;
        if (c.preparedAhead > 0)
            pieces.prepare(displayed, c.preparedAhead);
        quint32 seed = 12345;
        const auto next = [&seed](quint32 below) {
            seed = seed * 1664525u + 1013904223u;
            return qsizetype((seed >> 8) % below);
        };
        AttributedString handedOver;
        for (int edit = 0; edit < 24; ++edit) {
            const qsizetype at = next(quint32(displayed.length() + 1));
            const qsizetype length = std::min(displayed.length() - at, edit % 7 == 0 ? next(6000) : next(4));
            switch (edit % 4) {
            case 0: displayed.replaceCharacters(Range{at, 0}, QStringLiteral("typed")); break;
            case 1: displayed.deleteCharacters(Range{at, length}); break;
            case 2: displayed.replaceCharacters(Range{at, length}, AttributedString(QStringLiteral("line\nfeeds\n"), bold)); break;
            default: displayed.replaceCharacters(Range{at, 0}, opened.substring(Range{next(quint32(opened.length() - 3000)), 3000})); break;
            }
            handedOver = pieces.storedForm(displayed);
            ASSERT_TRUE(handedOver == NoteTextForms::canonical(displayed, appearance)) << "after edit " << edit;
        }
    }
}

// While content arrives a piece a turn (a large paste), nothing is converted ahead: what that would
// convert is thrown away once all of it is there, and converting reads the editor's text, sharing it
// while pieces are written into it (each piece then copies the whole note). Whenever the arrival
// begins, whatever restarts the conversion meanwhile: the text is not read until the arrival ends,
// and then all of it is converted a few pieces a turn and handed over once.
TEST(HandOver, NothingIsConvertedAheadWhileContentArrives)
{
    using Coordinator = EditorCoordinator;
    const struct {
        const char *name;
        // Run before the arrival begins, to leave the conversion where the row needs it.
        std::function<void(Coordinator &, FakeScheduler &)> before;
        // Run while the content arrives.
        std::function<void(Coordinator &)> meanwhile;
    } cases[] = {
        {"before the first conversion was due", [](Coordinator &, FakeScheduler &) {}, [](Coordinator &) {}},
        {"while what arrived before was converted",
         [](Coordinator &c, FakeScheduler &s) {
             c.hold([] { return AttributedString(); });
             c.release();
             s.advance(2);
             EXPECT_TRUE(c.isConvertingAhead()) << "what arrived before was converted at once";
         },
         [](Coordinator &) {}},
        {"with the typography changed meanwhile", [](Coordinator &, FakeScheduler &) {},
         [](Coordinator &c) { c.setAppearance(appearance(17)); }},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        auto scheduler = std::make_shared<FakeScheduler>();
        AttributedString text(lines(3000, QStringLiteral("A line that was there before ")), body());
        int reads = 0;
        QList<AttributedString> handOvers;
        Coordinator coordinator(
            scheduler, appearance(15),
            [&] {
                ++reads;
                return text;
            },
            {}, [&](const AttributedString &stored, const QMap<QString, QByteArray> &) { handOvers.append(stored); });
        c.before(coordinator, *scheduler);
        handOvers.clear();
        reads = 0;
        coordinator.hold([&] { return text; });
        int convertingAhead = 0;  // pieces after which a conversion was pending
        for (int piece = 0; piece < 40; ++piece) {
            text.append(lines(100, QStringLiteral("A line that arrived ")), body());
            coordinator.textDidChange();
            if (piece == 20)
                c.meanwhile(coordinator);
            scheduler->advance(25);
            convertingAhead += coordinator.isConvertingAhead() ? 1 : 0;
        }
        EXPECT_EQ(convertingAhead, 0) << "pieces of 40 after which converting ahead was pending";
        EXPECT_EQ(reads, 0) << "the text was read while it arrived";
        EXPECT_TRUE(handOvers.isEmpty()) << "a hand-over while the content arrived";

        coordinator.release();
        scheduler->advance(10 * Coordinator::handOverDelayMs);
        EXPECT_FALSE(coordinator.isConvertingAhead()) << "what arrived was never all converted";
        ASSERT_EQ(handOvers.size(), 1) << "what arrived was not handed over once";
        EXPECT_TRUE(handOvers.first() == NoteTextForms::canonical(text, coordinator.appearance())) << "what was handed over is not the note";
    });
}

namespace {

// The virtual clock, counting the delayed calls asked of it.
class CountingScheduler final : public Scheduler {
public:
    ScheduledCall after(std::chrono::milliseconds delay, Action action) override
    {
        ++delayedCalls;
        return clock.after(delay, std::move(action));
    }
    using Scheduler::after;
    ScheduledCall nextTurn(Action action) override { return clock.nextTurn(std::move(action)); }
    double uptime() const override { return clock.uptime(); }

    FakeScheduler clock;
    int delayedCalls = 0;
};

}  // namespace

// Keys typed into a note, at a typist's pace and slower: the note is handed over once the pause after
// the last key has passed, to the millisecond, and a typist's keys do not each make a timer of their
// own (each one costs the program a timer's making, starting, stopping and deleting).
TEST(HandOver, KeysWithinThePauseShareOneWaitingCall)
{
    const struct {
        const char *name;
        int keys;
        int everyMs;
        int handOvers;      // while typing, before the last pause
        int mostDelayedCalls;  // asked of the clock while typing
    } rows[] = {
        {"a brisk typist", 40, 60, 0, 10},
        {"keys just inside the pause", 12, EditorCoordinator::handOverDelayMs - 1, 0, 12},
        {"a pause after every key", 5, EditorCoordinator::handOverDelayMs + 20, 4, 10},
    };
    const NoteAppearance appearance = goldenAppearances()[0].second;
    forEachRow(rows, [&](const auto &row) {
        SCOPED_TRACE(row.name);
        auto scheduler = std::make_shared<CountingScheduler>();
        QList<AttributedString> handOvers;
        AttributedString stored(QStringLiteral("A short note"), body());
        RichEditor editor(RichEditor::Note{QUuid::createUuid(), writeRtfd(stored), stored.string(), {}}, appearance, scheduler,
                          [&](const AttributedString &s, const QMap<QString, QByteArray> &) { handOvers.append(s); });
        editor.resize(420, 600);
        editor.show();
        QCoreApplication::processEvents();
        scheduler->clock.advance(10 * EditorCoordinator::handOverDelayMs);
        handOvers.clear();
        QTest::keyClick(editor.textView(), Qt::Key_End, Qt::ControlModifier);
        const int callsBefore = scheduler->delayedCalls;
        for (int key = 0; key < row.keys; ++key) {
            if (key > 0)
                scheduler->clock.advance(row.everyMs);
            QTest::keyClicks(editor.textView(), QStringLiteral("x"));
        }
        EXPECT_EQ(handOvers.size(), row.handOvers) << "hand-overs while typing";
        EXPECT_LE(scheduler->delayedCalls - callsBefore, row.mostDelayedCalls) << "delayed calls for " << row.keys << " keys";
        scheduler->clock.advance(EditorCoordinator::handOverDelayMs - 1);
        EXPECT_EQ(handOvers.size(), row.handOvers) << "handed over before the pause after the last key ended";
        scheduler->clock.advance(1);
        ASSERT_EQ(handOvers.size(), row.handOvers + 1) << "not handed over when the pause after the last key ended";
        EXPECT_EQ(handOvers.last().string(), stored.string() + QString(row.keys, QLatin1Char('x')));
    });
}

}  // namespace EditorTest
