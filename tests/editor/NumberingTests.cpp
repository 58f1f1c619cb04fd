/*
 * Checks the numbering of list paragraphs and the rewriting of imported list markers into the
 * note's own. Numbering yields a list of edits and leaves the text alone, so renumbered() applies
 * them and the tests compare whole strings, or check that the list is empty. Marker normalising
 * changes the text itself, including the paragraph style that described the list.
 */
#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListMarkers.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"

using namespace EditorTest;
namespace List = Inkbay::NoteListPresentation;
namespace Markers = Inkbay::NoteListMarkers;

namespace {
// The text after applying the edits from last to first.
QString renumbered(const QString &source, std::optional<qsizetype> around = std::nullopt)
{
    AttributedString s(source, body());
    AttributedStringText t(s);
    // The ranges refer to the text before any edit, so going backwards keeps the remaining ones
    // valid. In "1.2. a\n1.5. b" the second marker starts at 7; shortening the first marker to
    // "2." beforehand would move it to 5.
    const auto edits = Markers::numberedReplacements(t, around);
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        t.replaceCharacters(it->range, it->text, body());
    return s.string();
}
}  // namespace

TEST(ListNumbering, RunsAndLevels)
{
    // A run keeps its first number and counts on from there. In the first case 3 stays and 7
    // becomes 4, the indented pair becomes 1 and 2, and the outer level then resumes with 5. A
    // deeper level opened inside a run starts at 1, so the 7 after space and tab becomes 1, while
    // an indented item that opens the text keeps its 5. A number too large to read is left as it
    // is and ends the run, so the 5 after it stands and the next item becomes 6.
    const struct {
        const char *name;
        QString source;
        QString expected;
    } cases[] = {
        {"levels restart and continue", QStringLiteral("3. a\n7. b\n\t1. c\n\t4. d\n9. e"), QStringLiteral("3. a\n4. b\n\t1. c\n\t2. d\n5. e")},
        {"indented first item keeps its number", QStringLiteral("\t5. a\n8. b"), QStringLiteral("\t5. a\n8. b")},
        {"bullet splits runs", QStringLiteral("2. a\n5. b\n• x\n7. c\n1. d"), QStringLiteral("2. a\n3. b\n• x\n7. c\n8. d")},
        {"empty paragraph splits runs", QStringLiteral("1. a\n\n4. b\n9. c"), QStringLiteral("1. a\n\n4. b\n5. c")},
        {"tab and four spaces are one level", QStringLiteral("1. a\n\t1. b\n    7. c"), QStringLiteral("1. a\n\t1. b\n    2. c")},
        {"space then tab is another level", QStringLiteral("1. a\n\t1. b\n \t7. c"), QStringLiteral("1. a\n\t1. b\n \t1. c")},
        {"dotted markers become plain", QStringLiteral("1.2. a\n1.5. b"), QStringLiteral("2. a\n3. b")},
        {"overflow ends a run", QStringLiteral("1. a\n99999999999999999999. b\n5. c\n1. d"),
         QStringLiteral("1. a\n99999999999999999999. b\n5. c\n6. d")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(renumbered(c.source), c.expected) << c.name;
}

TEST(ListNumbering, AroundALocationOnlyItsRun)
{
    // Paragraphs start at 0, 5, 10, 14 and 19. Location 2 is in the first run, 17 in the second,
    // and 11 in the bullet between them, where there is nothing to number.
    const QString source = QStringLiteral("1. a\n5. b\n• x\n1. c\n7. d");
    EXPECT_EQ(renumbered(source, 2), QStringLiteral("1. a\n2. b\n• x\n1. c\n7. d"));
    EXPECT_EQ(renumbered(source, 17), QStringLiteral("1. a\n5. b\n• x\n1. c\n2. d"));
    EXPECT_EQ(renumbered(source, 11), source);  // inside the bullet
    AttributedString consecutive(QStringLiteral("1. a\n2. b"), body());
    AttributedStringText t(consecutive);
    // Items already in sequence give no edits, not edits that put back the same text.
    EXPECT_TRUE(Markers::numberedReplacements(t, 3).isEmpty());
}

TEST(ListNumbering, CodeEndsARun)
{
    // The block key on the middle paragraph takes its "3." out of the numbering, and the 8 after
    // it opens a run of its own and stays. Without the key the three would be numbered 1, 2, 3.
    Attributes code = body();
    code.display.insert(Inkbay::NoteCodeBlockPresentation::blockKey, true);
    AttributedString s = text({{QStringLiteral("1. a\n"), body()}, {QStringLiteral("3. code\n"), code}, {QStringLiteral("8. b"), body()}});
    AttributedStringText t(s);
    EXPECT_TRUE(Markers::numberedReplacements(t).isEmpty());
}

TEST(ImportedMarkers, RewrittenIntoNoteMarkers)
{
    // Two nested lists mean the second level, which the expected text shows as four spaces before
    // the bullet.
    ParagraphStyle twoLists;
    twoLists.textLists = {TextList{QStringLiteral("{disc}"), 1, false}, TextList{QStringLiteral("{circle}"), 1, false}};
    twoLists.headIndent = 36;
    twoLists.firstLineHeadIndent = 18;
    ParagraphStyle oneList;
    oneList.textLists = {TextList{QStringLiteral("{decimal}."), 1, false}};
    // A tab after the marker is enough for most kinds, while a bare number without a dot, or a
    // marker followed by spaces, is rewritten just when the paragraph style names a list. Unlisted
    // forms must come through unchanged.
    const struct {
        const char *name;
        QString line;
        std::optional<ParagraphStyle> style;
        QString expected;
    } cases[] = {
        {"number and parenthesis", QStringLiteral("3)\titem"), std::nullopt, QStringLiteral("3. item")},
        {"white bullet", QStringLiteral("◦\titem"), std::nullopt, QStringLiteral("• item")},
        {"ticked box", QStringLiteral("☑\titem"), std::nullopt, QStringLiteral("☑ item")},
        {"number without a dot in a list", QStringLiteral("4\titem"), oneList, QStringLiteral("4. item")},
        {"number without a dot and no list", QStringLiteral("4\titem"), std::nullopt, QStringLiteral("4\titem")},
        {"hyphen is no marker", QStringLiteral("-\titem"), std::nullopt, QStringLiteral("-\titem")},
        {"spaces without lists stay", QStringLiteral("◦ item"), std::nullopt, QStringLiteral("◦ item")},
        {"second level of a list", QStringLiteral("◦\titem"), twoLists, QStringLiteral("    • item")},
        {"first level of a list", QStringLiteral("1.  item"), oneList, QStringLiteral("1. item")},
        {"leading tab dropped", QStringLiteral("\t•\titem"), std::nullopt, QStringLiteral("• item")},
    };
    for (const auto &c : cases) {
        Attributes a = body();
        a.paragraphStyle = c.style;
        // The line end carries the same style as its line, and the plain tail shows that the
        // rewriting stops at the paragraph's end.
        AttributedString s = text({{c.line + u'\n', a}, {QStringLiteral("tail"), body()}});
        AttributedStringText t(s);
        Markers::normalizeImportedMarkers(t);
        EXPECT_EQ(s.string(), c.expected + QStringLiteral("\ntail")) << c.name;
        // The marker text now carries the list and its level, so the style must not describe them
        // a second time.
        if (c.style) {
            EXPECT_TRUE(s.attributesAt(0).paragraphStyle->textLists.isEmpty()) << c.name;
            EXPECT_EQ(s.attributesAt(0).paragraphStyle->headIndent, 0) << c.name;
        }
    }
}
