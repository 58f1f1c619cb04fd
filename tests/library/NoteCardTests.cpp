/*
 * Checks what a note's card shows: the title and subtitle taken from its plain text, whether it
 * has content at all, and the task, link and image previews read from its stored rich text. The
 * preview tests mostly build an attributed string, write it as RTFD and compare the presentation
 * made from those bytes. The title tests set a note's fields directly, so no real rich text is
 * needed there. The tests share only constant strings, so they can run in any order.
 */
#include "ImageTestSupport.h"

#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/NoteCardPresentation.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/StarterNotes.h"

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace ImageTest;

namespace {

const QString box = QString(QChar(0x2610));
const QString ticked = QString(QChar(0x2611));
// Used bare, this character carries no attachment attributes, so it tests how the text alone is
// handled.
const QString object = QString(QChar(RichText::AttachmentCharacter));

// Goes through the stored form, as a card does, so an attribute that RTFD does not keep cannot be
// tested with this helper. The limit caps the decoded thumbnails but not the tasks: three task
// previews are expected below under the default of 2.
NoteCardPresentation presentationOf(const RichText::AttributedString &text, int limit = 2)
{
    return NoteCardPresentation::make(RichText::writeRtfd(text), limit);
}

}  // namespace

TEST(NoteTitles, TitlesAndSubtitlesFromTheFirstTwoCardLines)
{
    struct Case {
        const char *what;
        QString text;
        bool richText;
        bool deferred;
        QString title;
        std::optional<QString> subtitle;
    };
    // Line feed, carriage return, the pair of them, U+2028 and U+2029 all end a line, and lines
    // holding only blanks or images are passed over when looking for the subtitle. The title keeps
    // its inner spacing while the subtitle's runs become single spaces: "a   b" stays as it is,
    // but "three   spaced\twords" turns into "three spaced words". In the vertical tab row the
    // second line counts as a line although nothing of it is left to show, so its subtitle is
    // present and empty, not absent.
    const Case cases[] = {
        {"empty", QString(), false, false, QStringLiteral("Untitled note"), std::nullopt},
        {"blank lines", QStringLiteral(" \n\t\n"), false, false, QStringLiteral("Untitled note"), std::nullopt},
        {"image only", object + QStringLiteral(" \n") + object, true, false, QStringLiteral("Image note"), std::nullopt},
        {"image deferred", object, false, true, QStringLiteral("Image note"), std::nullopt},
        {"one line", QStringLiteral("Groceries"), false, false, QStringLiteral("Groceries"), std::nullopt},
        {"spaced words", QStringLiteral("  word  \n\n\nthree   spaced\twords  "), false, false, QStringLiteral("word"),
         QStringLiteral("three spaced words")},
        {"inner runs kept in title", QStringLiteral("a   b\nc"), false, false, QStringLiteral("a   b"), QStringLiteral("c")},
        {"attachment stripped", object + QStringLiteral("Photo of ") + object + QStringLiteral("cat\r\nsecond\rthird"), true, false,
         QStringLiteral("Photo of cat"), QStringLiteral("second")},
        {"no-break space is blank", QStringLiteral("\u00a0title\u00a0\u2028next line"), false, false, QStringLiteral("title"),
         QStringLiteral("next line")},
        {"second line of images and blanks only", QStringLiteral("Title\n") + object + QStringLiteral(" \t") + object + QStringLiteral("\n"),
         true, false, QStringLiteral("Title"), std::nullopt},
        {"CR LF is one break", QStringLiteral("Title\r\n\r\n"), false, false, QStringLiteral("Title"), std::nullopt},
        {"second line only an image", QStringLiteral("title\n ") + object + QStringLiteral(" \n\t"), true, false,
         QStringLiteral("title"), std::nullopt},
        {"image then text on the third line", QStringLiteral("title\n") + object + QStringLiteral("\n\u2029 x"), true, false,
         QStringLiteral("title"), QStringLiteral("x")},
        {"vertical tab is a line's content", QStringLiteral("title\n\v"), false, false, QStringLiteral("title"), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Note note = Note::make();
        note.text = c.text;
        // One byte is not readable RTFD, so the expected titles must come from the text and from
        // rich text being present, never from parsing it.
        if (c.richText)
            note.richText = QByteArray("x");
        // Rich text that is not loaded is known only by its byte count, and that has to be enough
        // for "Image note".
        if (c.deferred)
            note.deferredRichTextByteCount = 100;
        EXPECT_EQ(c.title, NoteTitles::title(note));
        EXPECT_EQ(c.subtitle, NoteTitles::subtitle(note));
        // Must agree with subtitle() even where the subtitle is present but empty.
        EXPECT_EQ(c.subtitle.has_value(), NoteTitles::hasSubtitle(note));
    }
}

TEST(NoteTitles, StarterNotes)
{
    const Library library = StarterNotes::library(systemClock(), systemUuidGenerator());
    const QList<Note> &notes = library.spaces.first().notes;
    EXPECT_EQ(QStringLiteral("Start here"), NoteTitles::title(notes[0]));
    EXPECT_EQ(QStringLiteral("Write a thought, paste a link or drop in a photo. Your changes save automatically."),
              NoteTitles::subtitle(notes[0]));
    EXPECT_EQ(QStringLiteral("Shortcuts worth remembering"), NoteTitles::title(notes[1]));
    // The second starter note gives a card without indicators or previews, which equals a default
    // presentation.
    EXPECT_EQ(NoteCardPresentation(), NoteCardPresentation::make(notes[1].richText, 2));
}

TEST(NoteContent, MarkersAloneAreNoContentButAnImageIs)
{
    struct Case {
        RichText::AttributedString text;
        bool expected;
    };
    // A marker counts as content only once something follows it: "2." alone is nothing, "2. item"
    // is a note. An image after an empty box is enough too.
    const Case cases[] = {
        {RichText::AttributedString(), false},
        {RichText::AttributedString(QStringLiteral("  \n\t")), false},
        {RichText::AttributedString(box + QStringLiteral(" \n/\n2.\n1.3.\n\u2022 ")), false},
        {RichText::AttributedString(ticked + QStringLiteral(" done")), true},
        {RichText::AttributedString(QStringLiteral("2. item")), true},
        {withImages(box + QStringLiteral(" "), {attachment(QStringLiteral("p.png"), QByteArray("x"))}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.string().toStdString());
        EXPECT_EQ(c.expected, NoteContent::hasContent(c.text));
    }
}

TEST(NoteCardPresentation, TasksFromTextAndBoxesAreDistinctPerState)
{
    // The first two lines differ only in indentation, so they give one unticked "milk"; the ticked
    // one has another state and stays separate. The box without words and the line without a box
    // give no preview, and "bread" loses its outer spaces.
    RichText::AttributedString text(box + QStringLiteral(" milk\n  ") + box + QStringLiteral(" milk\n") + ticked +
                                    QStringLiteral(" milk\n") + box + QStringLiteral("\n\t") + ticked + QStringLiteral("  bread  \nplain"));
    const NoteCardPresentation p = presentationOf(text);
    EXPECT_TRUE(p.indicators.hasTask);
    EXPECT_FALSE(p.indicators.hasLink);
    EXPECT_FALSE(p.indicators.hasImage);
    const QList<NoteTaskPreview> expected = {
        {QStringLiteral("milk"), false}, {QStringLiteral("milk"), true}, {QStringLiteral("bread"), true}};
    EXPECT_EQ(expected, p.taskPreviews);

    // The indicator and the previews are separate: a box without words still marks the note as
    // having a task.
    const NoteCardPresentation bare = presentationOf(RichText::AttributedString(box));
    EXPECT_TRUE(bare.indicators.hasTask);
    EXPECT_TRUE(bare.taskPreviews.isEmpty());
}

TEST(NoteCardPresentation, ChecklistBoxAttachmentsInDisplayText)
{
    // Display-form boxes do not survive RTFD, so they are recognised on the value itself.
    RichText::AttributedString text(QStringLiteral(" water the plants\nnext"));
    text.insert(0, RichText::AttributedString(object, ChecklistAttachment::attributes(true, 14, 10)));
    EXPECT_TRUE(ChecklistAttachment::isChecklistBox(text.attributesAt(0)));
    EXPECT_TRUE(ChecklistAttachment::isChecked(text.attributesAt(0)));
    // The box's attributes belong to the one inserted character and must not spread to the text
    // after it.
    EXPECT_FALSE(ChecklistAttachment::isChecklistBox(text.attributesAt(1)));
    EXPECT_TRUE(NoteContent::hasContent(text));
}

TEST(NoteCardPresentation, LinksAreDistinctInTextOrder)
{
    RichText::AttributedString text(QStringLiteral("one two three four"));
    // Ranges are start and length, so {8, 5} covers "three". It repeats the first address, which
    // leaves two previews in the order of first appearance.
    text.setLink({0, 3}, QStringLiteral("https://example.org/a"));
    text.setLink({4, 3}, QStringLiteral("https://example.org/b"));
    text.setLink({8, 5}, QStringLiteral("https://example.org/a"));
    const NoteCardPresentation p = presentationOf(text);
    EXPECT_TRUE(p.indicators.hasLink);
    EXPECT_EQ((QList<QString>{QStringLiteral("https://example.org/a"), QStringLiteral("https://example.org/b")}), p.linkPreviews);
}

TEST(NoteCardPresentation, ImagesAreCountedAndThumbnailedUpToTheLimit)
{
    const QByteArray big = encoded(photo(1000, 500), "jpeg", 80);
    const QByteArray small = encoded(photo(30, 60), "png");
    RichText::AttributedString text = withImages(QStringLiteral("pics "), {attachment(QStringLiteral("a.jpg"), big),
                                                                           attachment(QStringLiteral("b.png"), small),
                                                                           attachment(QStringLiteral("b.png"), small)});
    const NoteCardPresentation p = presentationOf(text, 2);
    EXPECT_TRUE(p.indicators.hasImage);
    EXPECT_FALSE(p.indicators.hasTask);
    // The count takes in images beyond the limit, and the same picture attached twice counts
    // twice, unlike repeated tasks or links.
    EXPECT_EQ(3, p.imagePreviews.count);
    ASSERT_EQ(2, p.imagePreviews.images.size());
    // The large photo shrinks in proportion, 1000 by 500 to 84 by 42, while the 30 by 60 one is
    // not enlarged.
    EXPECT_EQ(QSize(84, 42), p.imagePreviews.images[0].size());
    EXPECT_EQ(QSize(30, 60), p.imagePreviews.images[1].size());

    // Files that are not images, or images too large to decode safely, still show the indicator.
    RichText::AttributedString odd = withImages(QString(), {attachment(QStringLiteral("doc.pdf"), QByteArray("%PDF-1.4")),
                                                           attachment(QStringLiteral("huge.png"), pngClaimingSize(100000, 100000)),
                                                           attachment(QStringLiteral("huge.jpg"), jpegClaimingSize(65000, 65000))});
    const NoteCardPresentation q = presentationOf(odd);
    EXPECT_TRUE(q.indicators.hasImage);
    // The count covers only images that can be previewed, so a count of zero does not mean that
    // the indicator is off.
    EXPECT_EQ(0, q.imagePreviews.count);
    EXPECT_TRUE(q.imagePreviews.images.isEmpty());
}

TEST(NoteCardPresentation, MissingOrUnreadableRichTextIsEmpty)
{
    // Absent, unreadable and empty rich text are three different inputs, and each must end in the
    // default presentation instead of an error.
    EXPECT_EQ(NoteCardPresentation(), NoteCardPresentation::make(std::nullopt, 2));
    EXPECT_EQ(NoteCardPresentation(), NoteCardPresentation::make(QByteArray("garbage"), 2));
    EXPECT_EQ(NoteCardPresentation(), NoteCardPresentation::make(QByteArray(), 2));
}
