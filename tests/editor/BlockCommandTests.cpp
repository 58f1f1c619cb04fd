/*
 * Checks the editor's block commands from three sides: finding them by a query, stepping through
 * them in the menu model, and recognising them in typed text. The pattern tests then cover list
 * markers, which must be read, written and continued by the same rules. Several tests are tables
 * of input and expected result; the number markers are instead compared with regular expressions
 * over a generated set of strings.
 */
#include "Inkbay/Editor/Core/NoteBlockCommand.h"
#include "Inkbay/Library/NoteBlockPatterns.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <limits>

using namespace Inkbay;
using C = NoteBlockCommand;

TEST(NoteBlockCommand, MatchingFiltersTheMainPage)
{
    // Case and accents do not count, but a query must fit something on the main page: "h2" finds
    // nothing although there is a heading2 command. More than the title is searched, since "LIST"
    // finds checklist, whose title is "Checkbox".
    const struct {
        const char *query;
        QList<C> expected;
    } cases[] = {
        {"", NoteBlockCommands::mainPage()},
        {"code", {C::codeBlock}},
        {"LIST", {C::checklist, C::list}},
        {"bullet", {C::list}},
        {"numbered", {C::list}},
        {"mode", {C::copyMode, C::zenMode}},
        {"zzz", {}},
        {"heading", {C::heading}},
        {"h2", {}},
        {"heading 1", {}},
        {"héading", {C::heading}},  // diacritics ignored
        {"QUOTÉ", {C::quote}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteBlockCommands::matching(QString::fromUtf8(c.query)), c.expected) << c.query;
    // The menu selects by position, so size and order matter: the last of nine is index 8, which
    // the wrapping test below relies on.
    EXPECT_EQ(NoteBlockCommands::mainPage().size(), 9);
    EXPECT_EQ(NoteBlockCommands::mainPage().at(7), C::copyMode);
}

TEST(NoteBlockCommand, RawValuesAreExactCaseNames)
{
    EXPECT_EQ(NoteBlockCommands::all().size(), 14);
    for (C c : NoteBlockCommands::all())
        EXPECT_EQ(NoteBlockCommands::fromRawValue(NoteBlockCommands::rawValue(c)), c);
    // Raw values are matched with their case, unlike queries, and an unknown one gives no command
    // rather than a default.
    EXPECT_EQ(NoteBlockCommands::fromRawValue(QStringLiteral("Heading")), std::nullopt);
    EXPECT_EQ(NoteBlockCommands::fromRawValue(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(NoteBlockCommands::title(C::checklist), QStringLiteral("Checkbox"));
    EXPECT_EQ(NoteBlockCommands::hint(C::copyMode), QStringLiteral("Add everything you copy to this note"));
}

TEST(SlashCommandMenuModel, MoveWrapsAndPagesIgnoreTheQuery)
{
    SlashCommandMenuModel model;
    QSignalSpy selected(&model, &SlashCommandMenuModel::selectedChanged);
    // One step back from the first entry lands on 8, one step forward from there on 0, and each
    // move signals once, hence the count of 2.
    model.move(-1);
    EXPECT_EQ(model.selected(), 8);
    model.move(1);
    EXPECT_EQ(model.selected(), 0);
    EXPECT_EQ(selected.count(), 2);
    // Without matches there is nothing to wrap around in, so a move leaves the selection as it was
    // set. The query stays "zzz" from here on, yet the heading and list pages still show their
    // commands.
    model.setQuery(QStringLiteral("zzz"));
    model.setSelected(3);
    model.move(1);
    EXPECT_EQ(model.selected(), 3);
    model.setPage(SlashCommandMenuModel::Page::headings);
    EXPECT_EQ(model.choices(), (QList<C>{C::heading1, C::heading2, C::heading3}));
    model.setPage(SlashCommandMenuModel::Page::lists);
    EXPECT_EQ(model.choices(), (QList<C>{C::bulletList, C::numberedList}));
}

TEST(NoteBlockPatterns, TypedPrefixes)
{
    // A leading tab is ignored, and a single space must end the prefix: "#" with two spaces gives
    // nothing. A number may have several groups, as in "2.10. ", but needs its closing dot.
    const struct {
        const char *prefix;
        std::optional<C> expected;
    } cases[] = {
        {"\t# ", C::heading1}, {"## ", C::heading2}, {"### ", C::heading3}, {"#  ", std::nullopt}, {"#x ", std::nullopt},
        {"-- ", std::nullopt}, {"- ", C::bulletList}, {"* ", C::bulletList}, {"[] ", C::checklist}, {"[ ] ", C::checklist},
        {"1. ", C::numberedList}, {"2.10. ", C::numberedList}, {"1) ", std::nullopt}, {"a. ", std::nullopt}, {"> ", C::quote},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteBlockCommands::forTypedPrefix(QString::fromUtf8(c.prefix)), c.expected) << c.prefix;
}

TEST(NoteBlockPatterns, ContinuationsAndEmptyItems)
{
    // A new line takes over the indentation and the marker, with a ticked box becoming an open
    // one. Numbers go up by one from their last group and lose the earlier groups: "3.1. " leads
    // to "2. ", not "3.2. ".
    const struct {
        const char *line;
        std::optional<QString> expected;
    } continuations[] = {
        {"• milk", QStringLiteral("• ")},
        {"\t☑ done", QStringLiteral("\t☐ ")},
        {"  9. nine", QStringLiteral("  10. ")},
        {"3.1. sub", QStringLiteral("2. ")},
        {"plain text", std::nullopt},
        {"99999999999999999999. big", std::nullopt},       // does not fit 64 bits
        {"9223372036854775807. max", std::nullopt},        // the largest integer has no successor
    };
    for (const auto &c : continuations)
        EXPECT_EQ(NoteBlockPatterns::continuation(QString::fromUtf8(c.line)), c.expected) << c.line;

    // The space after the marker may be missing in an empty item, but a number without its dot is
    // ordinary text.
    const struct {
        const char *line;
        bool empty;
    } items[] = {{"  • ", true}, {"☐", true}, {"12.", true}, {"12", false}, {"", false}, {"• x", false}};
    for (const auto &c : items)
        EXPECT_EQ(NoteBlockPatterns::isEmptyListItem(QString::fromUtf8(c.line)), c.empty) << c.line;
    EXPECT_EQ(NoteBlockPatterns::indentation(QStringLiteral("\t  • a")), QStringLiteral("\t  "));
    EXPECT_EQ(NoteBlockPatterns::indentation(QStringLiteral("   ")), QStringLiteral("   "));
}

TEST(NoteBlockPatterns, MarkerAtReadsEveryMarkerOfTheVocabulary)
{
    using Kind = NoteBlockPatterns::MarkerKind;
    using Marker = NoteBlockPatterns::Marker;
    // The length includes the marker's space: "12. " is 4 and "1.2. " is 5. The position must be
    // the marker's own, since indentation is not skipped: the nested bullet is found at 3 and not
    // at 0. A position past the end gives nothing.
    const struct {
        const char *text;
        qsizetype at;
        std::optional<Marker> marker;
    } cases[] = {
        {"• milk", 0, Marker{Kind::bullet, 2}},
        {"\u2610 milk", 0, Marker{Kind::open, 2}},
        {"\u2611 milk", 0, Marker{Kind::ticked, 2}},
        {"12. milk", 0, Marker{Kind::numbered, 4}},
        {"1.2. milk", 0, Marker{Kind::numbered, 5}},
        {"\t  • nested", 3, Marker{Kind::bullet, 2}},
        {"\t  • nested", 0, std::nullopt},
        {"•milk", 0, std::nullopt},
        {"\u2610", 0, std::nullopt},
        {"12.milk", 0, std::nullopt},
        {"◦ imported", 0, std::nullopt},
        {"- dash", 0, std::nullopt},
        {"", 0, std::nullopt},
        {"• a", 7, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NoteBlockPatterns::markerAt(QString::fromUtf8(c.text), c.at), c.marker);
    }
    for (const Kind kind : {Kind::bullet, Kind::open, Kind::ticked}) {
        // markerText already ends in its space, so "x" follows directly and the length read back
        // is 2.
        const QString text = NoteBlockPatterns::markerText(kind) + QStringLiteral("x");
        EXPECT_EQ(NoteBlockPatterns::markerAt(text), (Marker{kind, 2})) << "the written marker reads back";
        EXPECT_EQ(NoteBlockPatterns::glyphKind(text.front()), kind);
    }
}

// The one reader of number markers, which the display, the typing rules and the titles all use, against
// the pattern it stands for, over every short string of the characters that matter to it (an Arabic-Indic
// digit is a digit to Unicode but not to a marker).
TEST(NoteBlockPatterns, NumberMarkersReadAsThePatternSays)
{
    const QRegularExpression marker(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*\\. "));
    const QRegularExpression bare(QStringLiteral("^[0-9]+(?:\\.[0-9]+)*\\.$"));
    const QString alphabet = QStringLiteral("19. x") + QChar(0x0663);
    QList<QString> texts{QString()};
    // Each round extends the strings of the round before by the six characters; the count is taken
    // first, so the loop does not run into its own additions. Up to length 6 that makes 1 + 6 + 36
    // + 216 + 1296 + 7776 + 46656 = 55987 texts.
    for (int length = 1; length <= 6; ++length) {
        const qsizetype shorter = texts.size();
        for (qsizetype i = 0; i < shorter; ++i)
            if (texts.at(i).size() == length - 1)
                for (const QChar c : alphabet)
                    texts.append(texts.at(i) + c);
    }
    for (const QString &text : std::as_const(texts)) {
        const auto match = marker.match(text);
        const QString expected = match.hasMatch() ? match.captured(0) : QString();
        ASSERT_EQ(NoteBlockPatterns::numberMarker(text), expected) << text.toStdString();
        ASSERT_EQ(NoteBlockPatterns::numberMarkerLength(text), expected.size()) << text.toStdString();
        const auto at = NoteBlockPatterns::markerAt(text);
        ASSERT_EQ(at && at->kind == NoteBlockPatterns::MarkerKind::numbered, !expected.isEmpty()) << text.toStdString();
        if (!expected.isEmpty()) {
            // Cutting the dot and space from "1.9. " leaves "1.9", whose last group is 9.
            const QString last = expected.chopped(2).split(u'.').constLast();
            ASSERT_EQ(NoteBlockPatterns::lastGroupValue(expected), last.toLongLong()) << text.toStdString();
            const qint64 value = last.toLongLong();
            // A marker counts as that of a value only with a single group: "9. " is the marker of
            // 9, "1.9. " is not.
            ASSERT_EQ(NoteBlockPatterns::isNumberMarker(expected, value), expected == QString::number(value) + QStringLiteral(". "))
                << text.toStdString();
        }
        // The alphabet has no bullet or box, so an empty item here can only be a bare number
        // marker.
        ASSERT_EQ(NoteBlockPatterns::isEmptyListItem(text), bare.match(text.trimmed()).hasMatch()) << text.toStdString();
    }
    // A group too large for 64 bits gives nothing instead of a wrapped number, while the largest
    // value can still be read, though continuation has no next number for it.
    EXPECT_EQ(NoteBlockPatterns::lastGroupValue(QStringLiteral("1.99999999999999999999. ")), std::nullopt);
    EXPECT_EQ(NoteBlockPatterns::lastGroupValue(QStringLiteral("9223372036854775807. ")), std::numeric_limits<qint64>::max());
}

TEST(NoteBlockPatterns, MeaningfulTextSplitsAtEveryLineBreak)
{
    // Markers, blanks and a lone "/" are no content, but "3" without a dot is. Taken as one line,
    // a bullet, U+2028 and a box would be more than a lone marker and pass for text, so the
    // Unicode breaks must split too.
    const struct {
        QString text;
        bool meaningful;
    } cases[] = {
        {QString(), false},
        {QStringLiteral("\n\n"), false},
        {QStringLiteral("• \n☐ \n/\n1."), false},
        {QStringLiteral("1. a"), true},
        {QStringLiteral("  x"), true},
        {QStringLiteral("3"), true},
        {QStringLiteral("•") + QChar(0x2028) + QStringLiteral("☐"), false},
        {QStringLiteral("•\r☑\x0b/") + QChar(0x2029) + QStringLiteral("2.") + QChar(0x85), false},
        {QStringLiteral("•") + QChar(0x2028) + QStringLiteral("x"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoteBlockPatterns::hasMeaningfulText(c.text), c.meaningful) << c.text.toStdString();
}
