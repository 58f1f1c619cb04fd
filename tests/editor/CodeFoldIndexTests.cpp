/*
 * Checks that an index of code blocks stays right while the text changes around folded and open
 * blocks. Each case makes the same edit in two notes, one whose index refreshes the changed text
 * alone and one that refreshes the whole text, and both must end with equal text, collapsed sets
 * and block names. An edit goes through a fixed order: the text is changed, the index is told
 * where and by how much, and the index then answers with the work left to do. Block names have to
 * survive folding, because the collapsed set refers to blocks by them.
 */
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/CodeFoldIndex.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "TableRows.h"

using namespace EditorTest;

namespace {


// A note with two long blocks (which can fold) and a short one, as the editor shows it.
AttributedString shownNote()
{
    // Body text stands before, between and after the blocks, so an edit can be made on either side
    // of a fold. The last line has no line feed, which makes the end of the text a place of its
    // own to type.
    const AttributedString stored = text({{QStringLiteral("intro words\nsecond intro\nthird intro\n"), body()},
                                          {lines(6, QStringLiteral("a")), storedCode()},
                                          {QStringLiteral("between\n"), body()},
                                          {lines(8, QStringLiteral("b")), storedCode()},
                                          {QStringLiteral("plain line\n"), body()},
                                          {lines(3, QStringLiteral("c")), storedCode()},
                                          {QStringLiteral("closing line\nthe end"), body()}});
    return NoteTextForms::display(stored, appearance(15)).text;
}

// One note's display text with its index, folded the way a user left it.
struct Folded {
    // Members are initialised in the order they are declared: the wrapper is built on the string
    // and the index on the wrapper, so these three must keep their order.
    AttributedString value = shownNote();
    AttributedStringText text{value};
    CodeFoldIndex index{text};
    QSet<QString> collapsed;

    explicit Folded(bool onlyChangedText)
    {
        index.setRefreshesOnlyChangedText(onlyChangedText);
        // The first refresh runs with nothing collapsed, so the blocks are open and their full
        // ranges can be measured. The second one below folds what was collected in between.
        index.refreshNow(std::nullopt, collapsed);
        // Up to four lines give no range to fold, so the three-line block stays open and out of
        // the set.
        for (const CodeFoldIndex::Block &block : index.blocks())
            if (NoteCodeBlockPresentation::collapsedReplacementRange(value.string(), block.range))
                collapsed.insert(block.id);
        index.refreshNow(std::nullopt, collapsed);
    }
    // Replaces `removed` characters at the first `anchor` (plus `offset`) with `inserted`, which takes
    // the attributes of the character it follows, and lets the index do what the edit left.
    CodeFoldIndex::Work::Kind edit(const QString &anchor, qsizetype offset, qsizetype removed, const QString &inserted)
    {
        const qsizetype at = value.string().indexOf(anchor) + offset;
        // A missing anchor makes indexOf return -1, which puts the place one below the offset.
        // Comparing with the offset and not with zero also works for the case whose offset is -1.
        EXPECT_GE(at, offset) << anchor.toStdString();
        // At the start of the text there is no character before, so the first one lends its
        // attributes.
        const Attributes attributes = text.attributesAt(std::max<qsizetype>(at - 1, 0));
        text.replaceCharacters(Range{at, removed}, AttributedString(inserted, attributes));
        // The index is told after the text has changed, with the old and the new length, and
        // before it is asked what to do.
        index.noteEdit(at, removed, inserted.size());
        const CodeFoldIndex::Work work = index.afterEdit(collapsed);
        // For the other kinds no refresh is run, so the index must be right as it stands.
        if (work.kind == CodeFoldIndex::Work::Kind::refreshAll || work.kind == CodeFoldIndex::Work::Kind::refreshChanged)
            index.refreshNow(work.change, collapsed);
        return work.kind;
    }
    QStringList names() const
    {
        QStringList names;
        for (const CodeFoldIndex::Block &block : index.blocks())
            names.append(block.id + (block.folded ? QStringLiteral(" folded") : QString()));
        return names;
    }
};

}  // namespace

TEST(CodeFoldIndex, AnEditIsFoldedOnlyWhereItWasAndEndsAsFoldingTheWholeTextWould)
{
    using Kind = CodeFoldIndex::Work::Kind;
    struct Case {
        const char *name;
        const char *anchor;
        qsizetype offset;
        qsizetype removed;
        const char *inserted;
        Kind work;  // what the index of the changed text alone had to do
    };
    // "plain line\n" is 11 characters, so that deletion takes the line break too. "the end" is 7
    // long, so offset 7 types at the end of the text, and offset -1 picks the line feed just
    // before it.
    const Case cases[] = {
        {"typing before every block", "intro", 3, 0, "zz", Kind::refreshChanged},
        {"typing in the body between the folded blocks", "between", 3, 0, "q", Kind::refreshChanged},
        {"typing in the line between a folded and an open block", "plain line", 5, 0, "x", Kind::refreshChanged},
        {"typing in the open block", "c2", 2, 0, "yy", Kind::refreshChanged},
        {"Return and a line in the open block", "c3", 2, 0, "\nc4", Kind::refreshChanged},
        {"deleting the line after the last folded block", "plain line", 0, 11, "", Kind::refreshChanged},
        {"typing at the very end", "the end", 7, 0, " more", Kind::inset},
        {"typing inside the last line", "the end", 3, 0, "x", Kind::inset},
        {"deleting the last line's break", "the end", -1, 1, "", Kind::refreshChanged},
        {"pasting lines into the open block", "c1", 0, 0, "p1\np2\n", Kind::refreshChanged},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        Folded local(true);
        Folded whole(false);
        // Without two folded blocks the cases would compare notes in which nothing can go wrong
        // around a fold.
        ASSERT_EQ(local.collapsed.size(), 2);
        ASSERT_EQ(firstDifference(local.value, whole.value), "equal");
        const QString before = local.value.string();
        EXPECT_EQ(local.edit(QString::fromUtf8(c.anchor), c.offset, c.removed, QString::fromUtf8(c.inserted)), c.work);
        EXPECT_EQ(whole.edit(QString::fromUtf8(c.anchor), c.offset, c.removed, QString::fromUtf8(c.inserted)), Kind::refreshAll);
        EXPECT_NE(local.value.string(), before) << "the case changes the text";
        EXPECT_EQ(firstDifference(local.value, whole.value), "equal");
        EXPECT_EQ(local.collapsed, whole.collapsed);
        EXPECT_EQ(local.names(), whole.names());
        // What the index kept is what reading the text anew finds.
        CodeFoldIndex fresh(local.text);
        QStringList freshNames;
        // This index is given no collapsed set, so it has to recognise the folds from the text
        // itself.
        for (const CodeFoldIndex::Block &block : fresh.blocks())
            freshNames.append(block.id + (block.folded ? QStringLiteral(" folded") : QString()));
        EXPECT_EQ(local.names(), freshNames);
    });
}

TEST(CodeFoldIndex, NamesSurviveFoldingAndMoveWithTheTextBefore)
{
    Folded note(true);
    QSet<QString> none;
    const QStringList folded = note.names();
    ASSERT_EQ(folded.size(), 3);
    EXPECT_EQ(folded.filter(QStringLiteral(" folded")).size(), 2);
    // Opening every fold keeps every name; the text is the unfolded display form again.
    note.index.refreshNow(std::nullopt, none);
    const QStringList open = note.names();
    QStringList expected = folded;
    for (QString &name : expected)
        name.remove(QStringLiteral(" folded"));
    EXPECT_EQ(open, expected);
    EXPECT_EQ(firstDifference(note.value, shownNote()), "equal");
    // Two characters typed before the blocks move every name by two, and only that.
    note.collapsed.clear();
    EXPECT_EQ(note.edit(QStringLiteral("intro words"), 0, 0, QStringLiteral("zz")), CodeFoldIndex::Work::Kind::blocksMoved);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QStringList was = expected.at(i).split(u':');
        const QStringList now = note.names().at(i).split(u':');
        ASSERT_EQ(now.size(), 3);
        // A name has three parts divided by colons. The first is a number that follows the text,
        // so 100 would become 102, and the other two must not change.
        EXPECT_EQ(now.at(0).toLongLong(), was.at(0).toLongLong() + 2);
        EXPECT_EQ(now.mid(1), was.mid(1));
    }
}
