// The stored form kept in pieces, against converting the whole note, over generated notes and edits:
// random notes of every block kind in random order, code blocks folded among them, edited at random (keys, line feeds, deletions,
// text that looks like a block's marker, pastes of other notes, restyling), in several appearances.
// After every edit the pieces' stored form must be the whole note's to the byte, and a key must not
// convert the whole note again.

#include "EditorTestSupport.h"
#include "GoldenNote.h"

#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/StoredFormPieces.h"
#include "Inkbay/RichText/Rtfd.h"

#include <functional>
#include <random>

namespace EditorTest {

namespace {

// Stored paragraphs of every kind a note holds, each ending in its line feed.
AttributedString paragraph(std::mt19937 &random)
{
    const auto pick = [&random](int below) { return int(random() % unsigned(below)); };
    Attributes heading = withFont(Font::system(pick(2) ? 23 : 17, Font::Bold));
    const auto [kerned, styled, ticked] = storedLooks();
    Attributes link = body();
    link.link = QStringLiteral("https://example.org/a/rather/long/path/%1").arg(pick(100));
    Attributes image = body();
    image.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("6F1C3E52-0D3B-4F2A-9B1E-3C9E2D1A7B%1.png").arg(pick(90) + 10),
                                  twoPixelPng(), QRectF(0, 0, 120, 60)};
    const QString words = QStringLiteral("plain words %1 of a paragraph").arg(pick(1000));
    AttributedString s;
    switch (pick(14)) {
    case 0: s.append(words + u'\n', heading); break;
    case 1:
        s.append(words, body());
        s.append(QStringLiteral(" kern"), kerned);
        s.append(QStringLiteral("\n"), body());
        break;
    case 2: s.append(words + u'\n', styled); break;
    case 3: s.append(QStringLiteral("• bullet %1\n%2• nested\n").arg(pick(9)).arg(pick(2) ? QStringLiteral("\t") : QStringLiteral("    ")), body()); break;
    case 4:
        s.append(QStringLiteral("☐ open\n☑ "), body());
        s.append(QStringLiteral("done"), ticked);
        s.append(QStringLiteral("\n"), body());
        break;
    case 5: s.append(QStringLiteral("%1. one\n%2. two\n").arg(pick(3) + 1).arg(pick(3) + 2), body()); break;
    case 6: {
        Attributes line = body();
        line.foregroundColor.reset();
        s.append(QStringLiteral("─"), line);
        s.append(QStringLiteral("\n"), body());
        break;
    }
    case 7: {
        QString code;
        for (int line = 0, lines = 2 + pick(7); line < lines; ++line)
            code += QStringLiteral("l%1 = %2\n").arg(line).arg(pick(9));
        s.append(code, storedCode());
        break;
    }
    case 8: s.append(QStringLiteral("A wise quote %1\n").arg(pick(9)), storedQuote()); break;
    case 9:
        s.append(QStringLiteral("See "), body());
        s.append(*link.link, link);
        s.append(QStringLiteral("\n"), body());
        break;
    case 10:
        s.append(QString(QChar(AttachmentCharacter)), image);
        s.append(QStringLiteral("\n"), body());
        break;
    case 11: s.append(QStringLiteral("\n"), body()); break;
    default: s.append(words + u'\n', body()); break;
    }
    return s;
}

AttributedString randomNote(std::mt19937 &random, int paragraphs)
{
    AttributedString s;
    for (int i = 0; i < paragraphs; ++i)
        s.append(paragraph(random));
    return s;
}

// The display form as the editor shows it, about half of the code blocks that can fold folded.
AttributedString shown(const AttributedString &stored, const NoteAppearance &appearance, std::mt19937 &random)
{
    AttributedString displayed = NoteTextForms::display(stored, appearance).text;
    RichText::AttributedStringText text(displayed);
    for (qsizetype at = displayed.length() - 1; at >= 0; --at) {
        if (!displayed.attributesAt(at).display.contains(NoteCodeBlockPresentation::blockKey))
            continue;
        const Range block = text.effectiveDisplayRange(NoteCodeBlockPresentation::blockKey, at);
        const auto folded = NoteCodeBlockPresentation::collapsedReplacementRange(displayed.string(), block);
        if (folded && random() % 2)
            NoteCodeBlockPresentation::foldDisplay(text, *folded);
        at = block.location;
    }
    return displayed;
}

}  // namespace

TEST(StoredFormPiecesGenerator, RandomEditsOfRandomNotesStoreWhatConvertingTheWholeNoteStores)
{
    struct Edit {
        const char *name;
        std::function<void(AttributedString &, qsizetype at, qsizetype length, std::mt19937 &, const NoteAppearance &)> apply;
    };
    // Typed text takes the attributes of the character before it, as a key does.
    const QList<Edit> edits{
        {"a key", [](AttributedString &s, qsizetype at, qsizetype, std::mt19937 &, const NoteAppearance &) { s.replaceCharacters(Range{at, 0}, QStringLiteral("x")); }},
        {"a line feed", [](AttributedString &s, qsizetype at, qsizetype, std::mt19937 &, const NoteAppearance &) { s.replaceCharacters(Range{at, 0}, QStringLiteral("\n")); }},
        {"a backspace", [](AttributedString &s, qsizetype at, qsizetype, std::mt19937 &, const NoteAppearance &) { s.deleteCharacters(Range{std::max<qsizetype>(at - 1, 0), at > 0 ? 1 : 0}); }},
        {"a selection deleted", [](AttributedString &s, qsizetype at, qsizetype length, std::mt19937 &, const NoteAppearance &) { s.deleteCharacters(Range{at, length}); }},
        {"a marker typed", [](AttributedString &s, qsizetype at, qsizetype, std::mt19937 &random, const NoteAppearance &) {
             static const QString markers[] = {QStringLiteral("\n1. "), QStringLiteral("\n• "), QStringLiteral("\n☐ "), QStringLiteral("\n─\n"),
                                               QStringLiteral("\n\t2. "), QStringLiteral("https://qt.io "), QStringLiteral("\n\n")};
             s.replaceCharacters(Range{at, 0}, markers[random() % std::size(markers)]);
         }},
        {"another note pasted", [](AttributedString &s, qsizetype at, qsizetype length, std::mt19937 &random, const NoteAppearance &appearance) {
             s.replaceCharacters(Range{at, length}, shown(randomNote(random, 1 + int(random() % 4)), appearance, random));
         }},
        {"a part of itself pasted", [](AttributedString &s, qsizetype at, qsizetype length, std::mt19937 &, const NoteAppearance &) {
             const AttributedString part = s.substring(Range{at, length});
             s.replaceCharacters(Range{s.length() - length / 2, 0}, part);
         }},
        {"a selection made bold", [](AttributedString &s, qsizetype at, qsizetype length, std::mt19937 &, const NoteAppearance &) {
             AttributedString bold = s.substring(Range{at, length});
             RichText::AttributedStringText text(bold);
             text.modifyAttributes(Range{0, bold.length()}, [](Attributes &a) { a.font = Font::system(15, Font::Bold); });
             s.replaceCharacters(Range{at, length}, bold);
         }},
    };
    const auto appearances = goldenAppearances();
    for (int seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        const auto &[label, appearance] = appearances[seed % appearances.size()];
        AttributedString displayed = shown(randomNote(random, 200 + int(random() % 400)), appearance, random);
        StoredFormPieces pieces(appearance);
        // Converted ahead not at all, in part, or fully before the first edit.
        if (seed % 3 != 0)
            pieces.prepare(displayed, seed % 3 == 1 ? displayed.length() / 3 : displayed.length());
        for (int step = 0; step < 40; ++step) {
            const Edit &edit = edits[qsizetype(random() % unsigned(edits.size()))];
            // Half the edits right after a line feed, where pieces end.
            qsizetype at = qsizetype(random() % unsigned(displayed.length() + 1));
            if (random() % 2)
                at = displayed.string().indexOf(u'\n', at) + 1;
            const qsizetype length = std::min<qsizetype>(displayed.length() - at, qsizetype(random() % (step % 5 == 0 ? 3000 : 12)));
            edit.apply(displayed, at, length, random, appearance);
            const AttributedString incremental = pieces.storedForm(displayed);
            const AttributedString whole = NoteTextForms::canonical(displayed, appearance);
            const std::string where = std::string("seed ") + std::to_string(seed) + " (" + label + "), step " + std::to_string(step) + ", "
                + edit.name + " at " + std::to_string(at);
            ASSERT_TRUE(incremental == whole) << where << ": " << firstDifference(incremental, whole);
            ASSERT_EQ(RichText::writeRtfd(incremental), RichText::writeRtfd(whole)) << where;
            if (std::string(edit.name) == "a key" && displayed.length() > 20000) {
                EXPECT_LT(pieces.convertedCharacters(), displayed.length() / 4) << where << ": a key converted most of the note again";
            }
        }
    }
}


// A key converts the few paragraphs around it, not a page of them: in a long note of short paragraphs
// of every kind, wherever the key lands, the hand-over converts well under a thousand characters.
TEST(StoredFormPiecesGenerator, AKeyConvertsOnlyTheParagraphsAroundIt)
{
    std::mt19937 random(97);
    const NoteAppearance appearance = goldenAppearances()[0].second;
    AttributedString displayed = shown(randomNote(random, 3000), appearance, random);
    ASSERT_GT(displayed.length(), 50000);
    StoredFormPieces pieces(appearance);
    while (pieces.prepare(displayed, 8192)) {
    }
    const QString &string = displayed.string();
    const struct {
        const char *name;
        qsizetype at;
    } keys[] = {
        {"at the start", 0},
        {"after the first line feed past the middle", string.indexOf(u'\n', displayed.length() / 2) + 1},
        {"in the middle of a paragraph", string.indexOf(u'\n', displayed.length() / 3) - 3},
        {"before a line feed", string.indexOf(u'\n', displayed.length() / 4)},
        {"at the end", displayed.length()},
    };
    for (const auto &key : keys) {
        displayed.replaceCharacters(Range{key.at, 0}, QStringLiteral("x"));
        const AttributedString stored = pieces.storedForm(displayed);
        EXPECT_TRUE(stored == NoteTextForms::canonical(displayed, appearance)) << key.name;
        EXPECT_GT(pieces.convertedCharacters(), 0) << key.name;
        EXPECT_LE(pieces.convertedCharacters(), 1000) << key.name << ": the key converted more than the paragraphs around it";
    }
}

// Wherever a piece may end in a generated note, converting the two sides apart gives the conversion of
// the whole: the ground the pieces stand on, over notes no one wrote by hand.
TEST(StoredFormPiecesGenerator, APieceMayEndOnlyWhereConvertingEachSideApartChangesNothing)
{
    const auto appearances = goldenAppearances();
    int cuts = 0;
    for (int seed = 1; seed <= 16; ++seed) {
        std::mt19937 random(seed * 7919);
        const auto &[label, appearance] = appearances[seed % appearances.size()];
        const AttributedString displayed = shown(randomNote(random, 40), appearance, random);
        const AttributedString whole = NoteTextForms::canonical(displayed, appearance);
        for (qsizetype at = 1; at < displayed.length(); ++at) {
            if (displayed.string().at(at - 1) != u'\n' || !StoredFormPieces::isCut(displayed, at))
                continue;
            ++cuts;
            AttributedString joined = NoteTextForms::canonical(displayed.substring(Range{0, at}), appearance);
            joined.append(NoteTextForms::canonical(displayed.substring(Range{at, displayed.length() - at}), appearance));
            EXPECT_TRUE(joined == whole) << "seed " << seed << " (" << label << "): cut at " << at << " before \""
                                         << qPrintable(displayed.string().mid(at, 20).replace(u'\n', u'|')) << "\": "
                                         << firstDifference(joined, whole);
        }
    }
    EXPECT_GT(cuts, 100);
}

}  // namespace EditorTest
