/*
 * Builds small attributed strings for the editor tests and brings results into a form that can be
 * compared. Notes are put together from text() and body(); storedPrecision() then rounds measures
 * and drops display keys, so that a string which went through the stored form can be held against
 * one that did not. firstDifference() names the place where two strings part and uses describe()
 * to print the attributes there. moveNestingBeforeMarkers() stands apart: it edits a text in
 * place, as a plain reference for other implementations.
 */
#pragma once

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>

namespace EditorTest {

using namespace Inkbay;
using namespace Inkbay::RichText;

inline NoteAppearance appearance(qint64 size, NoteFontStyle style = NoteFontStyle::system, bool codex = false)
{
    NoteAppearance a;
    a.fontSize = size;
    a.fontStyle = style;
    a.usesRurerTypography = codex;
    return a;
}

inline Attributes body(double size = 15)
{
    Attributes a;
    a.font = Font::system(size);
    a.foregroundColor = EditorColors::label();
    return a;
}

// Starts from body(), so the result differs from plain text in its font alone and keeps the label
// colour.
inline Attributes withFont(Font font)
{
    Attributes a = body();
    a.font = font;
    return a;
}

// Runs are appended in the order given, so a character's offset is the sum of the lengths before
// it: {"ab", …}, {"cd", …} puts "c" at 2.
inline AttributedString text(std::initializer_list<std::pair<QString, Attributes>> runs)
{
    AttributedString s;
    for (const auto &[string, attributes] : runs)
        s.append(string, attributes);
    return s;
}

// `count` numbered lines ("line1\n", "line2\n", …), each ending in a line feed.
inline QString lines(int count, const QString &prefix = QStringLiteral("line"))
{
    QString s;
    for (int i = 1; i <= count; ++i)
        s += prefix + QString::number(i) + u'\n';
    return s;
}

// Values compared on the grids the stored form keeps (sizes 1/1000 pt, other measures 1/20 pt), without
// display-only keys.
inline double onGrid(double v, double step) { return std::round(v / step) * step; }
inline std::optional<ParagraphStyle> gridded(std::optional<ParagraphStyle> style)
{
    // A missing style stays missing; filling in a default one would make it compare unequal to a
    // string that has none.
    if (!style)
        return style;
    // Rounds to the nearest twentieth of a point through pointers into the style: 10.02 / 0.05 is
    // 200.4, which rounds to 200 and gives 10.0.
    for (double *v : {&style->firstLineHeadIndent, &style->headIndent, &style->tailIndent, &style->paragraphSpacingBefore,
                      &style->paragraphSpacing, &style->lineSpacing, &style->minimumLineHeight, &style->maximumLineHeight})
        *v = onGrid(*v, 0.05);
    // The multiple is a ratio and not a length, so it has its own finer grid of 1/240: 1.25 is
    // exactly 300 steps and stays as it is.
    style->lineHeightMultiple = onGrid(style->lineHeightMultiple, 1.0 / 240);
    return style;
}
inline AttributedString storedPrecision(AttributedString s)
{
    // The edits made through t land in s, which is this function's own parameter and is what it
    // returns.
    AttributedStringText t(s);
    t.modifyAttributes(Range{0, s.length()}, [](Attributes &a) {
        if (a.font)
            a.font->pointSize = onGrid(a.font->pointSize, 0.001);
        // Tests for presence and not for a non-zero value, so a kern of 0 stays set and remains
        // distinct from no kern.
        if (a.kern)
            a.kern = onGrid(*a.kern, 0.05);
        a.paragraphStyle = gridded(a.paragraphStyle);
        a.display.clear();  // the encoding keeps no display-only key
    });
    return s;
}

inline QStringList displayKeys(const AttributedString &s)
{
    // Each key is listed once however many runs carry it, and the sort makes the result
    // independent of where in the text a key first appears.
    QStringList keys;
    for (const auto &run : s.runs())
        for (auto it = run.attributes->display.cbegin(); it != run.attributes->display.cend(); ++it)
            if (!keys.contains(it.key()))
                keys.append(it.key());
    keys.sort();
    return keys;
}

}  // namespace EditorTest

namespace EditorTest {

// Serves failure messages only. Equality is decided by operator== in firstDifference(), so two
// values that differ can print alike: a background colour, for instance, shows just as "bg".
inline std::string describe(const Attributes &a)
{
    QString s;
    if (a.font)
        s += QStringLiteral("font=%1/%2/%3/%4 ").arg(a.font->family).arg(a.font->pointSize).arg(a.font->weight).arg(a.font->italic);
    if (a.foregroundColor)
        s += QStringLiteral("fg=%1,%2,%3,%4[%5] ").arg(a.foregroundColor->red).arg(a.foregroundColor->green).arg(a.foregroundColor->blue).arg(a.foregroundColor->alpha).arg(a.foregroundColor->catalogName);
    if (a.backgroundColor)
        s += QStringLiteral("bg ");
    if (a.kern)
        s += QStringLiteral("kern=%1 ").arg(*a.kern);
    if (a.strikethroughStyle)
        s += QStringLiteral("strike=%1 ").arg(a.strikethroughStyle);
    if (a.link)
        s += QStringLiteral("link=%1 ").arg(*a.link);
    if (a.attachment)
        s += QStringLiteral("attachment=%1 ").arg(a.attachment->fileName);
    if (a.paragraphStyle)
        s += QStringLiteral("para(first=%1 head=%2 after=%3 lhm=%4 tabs=%5 align=%6) ")
                 .arg(a.paragraphStyle->firstLineHeadIndent).arg(a.paragraphStyle->headIndent).arg(a.paragraphStyle->paragraphSpacing)
                 .arg(a.paragraphStyle->lineHeightMultiple).arg(a.paragraphStyle->tabStops.size()).arg(int(a.paragraphStyle->alignment));
    for (auto it = a.display.cbegin(); it != a.display.cend(); ++it)
        s += it.key() + u' ';
    return s.toStdString();
}

// The first character whose attributes differ, for failure messages.
inline std::string firstDifference(const AttributedString &a, const AttributedString &b)
{
    // The text is compared first because the attribute loop below indexes both strings with a's
    // length. When one string is the start of the other, the scan stops at the shorter length:
    // "abc" against "abcd" differs at 3, with an empty excerpt on the first side.
    if (a.string() != b.string()) {
        qsizetype i = 0;
        while (i < a.length() && i < b.length() && a.string().at(i) == b.string().at(i))
            ++i;
        return "text differs at " + std::to_string(i) + ": «" + a.string().mid(i, 20).toStdString() + "» vs «" + b.string().mid(i, 20).toStdString() + "»";
    }
    // Goes character by character and not run by run, so equal attributes that are merely split
    // into runs differently do not count as a difference.
    for (qsizetype i = 0; i < a.length(); ++i) {
        const Attributes x = a.attributesAt(i);
        const Attributes y = b.attributesAt(i);
        if (!(x == y))
            return "at " + std::to_string(i) + " «" + a.string().mid(i, 12).toStdString() + "»:\n  " + describe(x) + "\n  " + describe(y);
    }
    return "equal";
}

// The nesting rule as first written, for references to compare faster roads against: whitespace
// right after a list marker moves in front of the marker, paragraph by paragraph. `markerLength`
// is the reference's own reading of the marker that opens a line's text after its indentation.
template <typename MarkerLength>
void moveNestingBeforeMarkers(Inkbay::RichText::MutableAttributedText &text, MarkerLength &&markerLength)
{
    // Nesting is whole steps of one tab or four spaces, freely mixed. Of six spaces only the first
    // four match, and three spaces match nothing.
    static const QRegularExpression nesting(QStringLiteral("^(?:\\t| {4})+"));
    QList<Inkbay::RichText::Range> paragraphs;
    Inkbay::TextWalk::allParagraphs(text, [&](const Inkbay::RichText::Range &p) { paragraphs.append(p); });
    // A move keeps every paragraph's length, so the ranges found first hold throughout.
    const QString string = text.string();
    // The string read before the loop goes stale as moves are made, but each move stays inside its
    // own paragraph and each paragraph is visited once, so the slice read here is still current.
    for (const Inkbay::RichText::Range &p : paragraphs) {
        const QString line = Inkbay::TextWalk::paragraphText(string, p);
        const QString indentation = Inkbay::NoteBlockPatterns::indentation(line);
        const qsizetype marker = markerLength(line.mid(indentation.size()));
        // A length of 0 from the callback means the line opens with no marker, so there is nothing
        // to move whitespace in front of.
        if (marker == 0)
            continue;
        const auto match = nesting.match(line.mid(indentation.size() + marker));
        if (!match.hasMatch())
            continue;
        // With a paragraph at 10 holding "- \tabc" and a marker length of 2, markerAt is 10 and
        // the moved range is {12, 1}; the paragraph becomes "\t- abc".
        const qsizetype markerAt = p.location + indentation.size();
        const Inkbay::RichText::Range moved{markerAt + marker, match.capturedLength()};
        const Inkbay::RichText::AttributedString whitespace = text.substring(moved);
        // The whitespace was copied with its attributes before this removal. Removing comes before
        // inserting because the removed range lies behind markerAt and leaves it valid, while
        // inserting first would shift the range.
        text.replaceCharacters(moved, Inkbay::RichText::AttributedString());
        text.replaceCharacters(Inkbay::RichText::Range{markerAt, 0}, whitespace);
    }
}

}  // namespace EditorTest
