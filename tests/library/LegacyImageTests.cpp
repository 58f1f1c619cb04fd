/*
 * Checks the image helpers and the step that brings images in older notes to the current form. The
 * helper tests compare answers with those of fresh Qt image readers, over real, damaged and
 * oversized files made in memory. The migration tests build a note from an attributed string,
 * normalize it with a predictable id generator, then read the rich text back to inspect attachment
 * names, contents and the stored originals. Normalizing reports whether it changed the note, and a
 * second run over its own result must report no change.
 */
#include "ImageTestSupport.h"

#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/Library/NoteCardPresentation.h"
#include "TableRows.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

using namespace Inkbay;
using namespace ImageTest;
namespace Migration = Inkbay::LegacyImageMigration;

namespace {

// Marks an attachment name as already in the current form; what follows it holds the image's id
// and an extension.
const QString prefix = QStringLiteral("quillnest-image-");

// The count is held through a shared pointer, so copies of the returned function go on with one
// sequence instead of each starting over. It is raised before use: the first id ends in
// 000000000001. Each call of counter() begins a new sequence.
UuidGenerator counter()
{
    auto next = std::make_shared<int>(0);
    return [next] {
        return QUuid::fromString(QStringLiteral("abcdef00-0000-4000-8000-%1").arg(++*next, 12, 10, QLatin1Char('0')));
    };
}

// The plain text is taken from the same string as the rich text, attachment characters included,
// so the two agree as they would in a stored note.
Note noteWith(const RichText::AttributedString &text)
{
    Note note = Note::make(QUuid::createUuid(), Timestamp{1000});
    note.text = text.string();
    note.richText = RichText::writeRtfd(text);
    return note;
}

// Equal neighbouring attachments may share one run, so a run is counted once for each character it
// covers: a run of length 2 yields two entries. The note must have rich text, which is read
// without a check.
QList<RichText::Attachment> attachmentsOf(const Note &note)
{
    QList<RichText::Attachment> found;
    const RichText::AttributedString text = RichText::readRtfd(*note.richText);
    for (const auto &run : text.runs())
        if (run.attributes->attachment)
            for (qsizetype i = 0; i < run.range.length; ++i)
                found.append(*run.attributes->attachment);
    return found;
}

// Reads the size from the header without decoding the pixels, and on request names the format
// found in the bytes, not one guessed from a file name.
QSize sizeOf(const QByteArray &bytes, QByteArray *format = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.size();
}

}  // namespace

TEST(ImageHelpers, ThumbnailsScaleDownOnlyAndApplyLimits)
{
    const QByteArray photoBytes = encoded(photo(2400, 1200), "jpeg", 90);
    const auto thumb = ImageHelpers::thumbnail(photoBytes, 84);
    ASSERT_TRUE(thumb);
    // The limit applies to the longer side: 2400 x 1200 becomes 84 x 42. The shorter side is
    // allowed one pixel of rounding.
    EXPECT_EQ(84, std::max(thumb->width(), thumb->height()));
    EXPECT_NEAR(42, thumb->height(), 1);

    const auto small = ImageHelpers::thumbnail(encoded(photo(30, 20), "png"), 84);
    ASSERT_TRUE(small);
    // Already within 84 pixels, so the image keeps its size; thumbnails are not scaled up.
    EXPECT_EQ(QSize(30, 20), small->size());

    EXPECT_FALSE(ImageHelpers::thumbnail(QByteArray("not an image at all"), 84));
    EXPECT_FALSE(ImageHelpers::thumbnail(QByteArray(), 84));
    EXPECT_FALSE(ImageHelpers::isImage(QByteArray("%PDF-1.4 nothing")));

    // Limits are checked on the declared size before decoding.
    ImageHelpers::DecodeLimits tight;
    // The photo declares 2400 x 1200, or 2,880,000 pixels, far over the 10,000 allowed here,
    // although the thumbnail asked for would itself be small.
    tight.maximumPixels = 100 * 100;
    EXPECT_FALSE(ImageHelpers::thumbnail(photoBytes, 84, tight));
}

TEST(ImageHelpers, HostileDeclaredSizesAreRefusedWithoutDecoding)
{
    // An invalid declared size in a row means that nothing is expected of the header answers; the
    // row then checks only that thumbnails and decoding are refused.
    struct Case {
        const char *what;
        QByteArray bytes;
        QSize declared;
    };
    // At four bytes a pixel, 65000 x 65000 would take about 17 GB and 30000 x 30000 about 3.6 GB,
    // so a decoder that trusted the header would exhaust memory. The files themselves are tiny, as
    // only their headers are rewritten.
    const Case cases[] = {
        {"jpeg 65000 x 65000", jpegClaimingSize(65000, 65000), QSize(65000, 65000)},
        {"jpeg 30000 x 30000", jpegClaimingSize(30000, 30000), QSize(30000, 30000)},
        {"png 100000 x 100000", pngClaimingSize(100000, 100000), QSize(100000, 100000)},
        {"png 2^31-1 wide", pngClaimingSize(0x7fffffff, 1), QSize()},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.what);
        // The header of these rows can be read, so they count as images with the claimed size; the
        // refusal below must therefore come from the size and not from unreadable bytes.
        if (c.declared.isValid()) {
            ASSERT_TRUE(ImageHelpers::isImage(c.bytes));
            EXPECT_EQ(c.declared, ImageHelpers::declaredSize(c.bytes).value_or(QSize()));
        }
        // Both a small and a large thumbnail are tried, because the size asked for must not
        // matter: the declared size decides.
        EXPECT_FALSE(ImageHelpers::thumbnail(c.bytes, 84));
        EXPECT_FALSE(ImageHelpers::thumbnail(c.bytes, 1280));
        EXPECT_FALSE(ImageHelpers::decode(c.bytes));
    });
}

// Whether bytes are an image, and the size they declare, are what readers asked afresh answer, one
// reader for each question; PNG bytes are recognised by their opening without asking every reader.
TEST(ImageHelpers, RecognisedImagesAndDeclaredSizesAreTheReadersAnswers)
{
    // The caller supplies the buffer because the reader keeps a pointer to it; a buffer local to
    // this function would be gone before the reader is used.
    auto freshReader = [](const QByteArray &bytes, QBuffer &buffer) {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        return std::make_unique<QImageReader>(&buffer);
    };
    auto readable = [&](const QByteArray &bytes) {
        QBuffer buffer;
        return !bytes.isEmpty() && freshReader(bytes, buffer)->canRead();
    };
    // Asks a second new reader for the size, as asking whether it can read may already have moved
    // the first one through the data. An image whose size is invalid gives no value.
    auto declared = [&](const QByteArray &bytes) -> std::optional<QSize> {
        if (!readable(bytes))
            return std::nullopt;
        QBuffer buffer;
        const QSize size = freshReader(bytes, buffer)->size();
        return size.isValid() ? std::optional<QSize>(size) : std::nullopt;
    };
    const QByteArray png = encoded(photo(40, 30), "png");
    const QByteArray signature = png.left(8);
    QByteArray badHeaderCrc = png;
    // Byte 29 is the first byte of the header's checksum: 8 for the signature, 4 for the length, 4
    // for the name and 13 of header data come before it. Changing it leaves the width and height
    // intact while the check fails.
    badHeaderCrc[29] = char(badHeaderCrc.at(29) ^ 0x5a);
    QByteArray wideHeader = png;
    // Byte 16 is the highest byte of the big-endian width, so 40 becomes 2^31 + 40, too large for
    // a signed 32-bit number. The checksum is not renewed and so no longer matches either.
    wideHeader[16] = char(0x80);  // a width over 2^31
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    // The cuts follow the layout of a PNG: 33 bytes hold the signature and the complete header
    // chunk, 20 end after the width, 16 end after the chunk's name and 8 are the signature alone.
    // The rows with a PNG opening and other contents test whether recognising the opening can give
    // an answer the readers would not.
    const Case cases[] = {
        {"PNG", png},
        {"PNG with alpha", encoded(transparent(7, 9), "png")},
        {"PNG claiming a huge size", pngClaimingSize(100000, 100000)},
        {"PNG with a width over 2^31", wideHeader},
        {"PNG whose header fails its check", badHeaderCrc},
        {"PNG cut after its header", png.left(33)},
        {"PNG cut inside its header", png.left(20)},
        {"PNG cut after the header's name", png.left(16)},
        {"PNG signature alone", signature},
        {"PNG signature and garbage", signature + QByteArray("garbage that goes on for a while")},
        {"PNG signature and markup", signature + QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>")},
        {"PNG signature, header name, garbage", png.left(16) + QByteArray(40, '\xff')},
        {"first four bytes of a PNG and garbage", png.left(4) + QByteArray("garbage that goes on")},
        {"JPEG", encoded(photo(40, 30), "jpeg", 80)},
        {"JPEG cut short", encoded(photo(40, 30), "jpeg", 80).left(40)},
        {"GIF", encoded(photo(12, 10), "gif")},
        {"BMP", encoded(photo(12, 10), "bmp")},
        {"TIFF", encoded(photo(12, 10), "tiff")},
        {"WebP", encoded(photo(12, 10), "webp")},
        {"SVG", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>")},
        {"garbage", QByteArray("not an image at all, just words")},
        {"one byte", QByteArray("\x89", 1)},
        {"empty", QByteArray()},
    };
    // No memo exists yet, so these answers come from the bytes each time. They are the baseline
    // for the rounds with kept headers.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ImageHelpers::isImage(c.bytes), readable(c.bytes));
        EXPECT_EQ(ImageHelpers::declaredSize(c.bytes), declared(c.bytes));
    }
    // Fixed answers for one plain image, so the comparison above cannot pass merely because both
    // sides refuse everything.
    EXPECT_TRUE(ImageHelpers::isImage(png));
    EXPECT_EQ(ImageHelpers::declaredSize(png), QSize(40, 30));
    // With the headers kept, every question asked again, in either order, and nested, gets the same answer.
    {
        // Kept headers last as long as this object's scope, and current() gives the memo in force.
        const ImageHelpers::HeaderMemo memo;
        ASSERT_EQ(ImageHelpers::HeaderMemo::current(), &memo);
        // The first round asks for the size before anything else, the two later ones ask first
        // whether the bytes are an image. An answer stored by one question must serve the other,
        // whichever came first.
        for (const bool sizeFirst : {true, false, false}) {
            const ImageHelpers::HeaderMemo inner;
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << (sizeFirst ? ", size first" : ""));
                if (sizeFirst) {
                    EXPECT_EQ(ImageHelpers::declaredSize(c.bytes), declared(c.bytes));
                }
                EXPECT_EQ(ImageHelpers::isImage(c.bytes), readable(c.bytes));
                EXPECT_EQ(ImageHelpers::declaredSize(c.bytes), declared(c.bytes));
            }
        }
        // The inner memos have ended by now; each must have left the outer one in force.
        ASSERT_EQ(ImageHelpers::HeaderMemo::current(), &memo);
        // Bytes that take the place of others are read for what they are.
        QByteArray changing = encoded(photo(12, 10), "bmp");
        // One variable holds one row's bytes after another's. The size of the old contents is
        // asked first, so the memo has seen them before they are replaced.
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(ImageHelpers::declaredSize(changing), declared(changing));
            changing = c.bytes;
            // Gives the variable a buffer of its own instead of sharing the row's. New contents
            // may then land at an address that held others, where an answer kept by address alone
            // would be stale.
            changing.detach();
            EXPECT_EQ(ImageHelpers::isImage(changing), readable(c.bytes));
            EXPECT_EQ(ImageHelpers::declaredSize(changing), declared(c.bytes));
        }
    }
    EXPECT_EQ(ImageHelpers::HeaderMemo::current(), nullptr);
}

TEST(ImageHelpers, EncodesJpegAtQualityAndPngWithAlpha)
{
    const QImage opaque = photo(64, 48);
    EXPECT_TRUE(ImageHelpers::isOpaque(opaque));
    EXPECT_FALSE(ImageHelpers::isOpaque(transparent(32, 32)));

    QByteArray format;
    const auto low = ImageHelpers::jpegData(opaque, 0.2);
    const auto high = ImageHelpers::jpegData(opaque, 0.95);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(QSize(64, 48), sizeOf(*high, &format));
    EXPECT_EQ("jpeg", format);
    // The same picture at quality 0.2 and 0.95: a smaller file shows that the quality reaches the
    // encoder. The scale runs from 0 to 1, unlike Qt's 0 to 100.
    EXPECT_LT(low->size(), high->size());

    const auto png = ImageHelpers::pngData(transparent(32, 32));
    ASSERT_TRUE(png);
    const auto decoded = ImageHelpers::decode(*png);
    ASSERT_TRUE(decoded);
    // The corner lies outside the drawn ellipse, so it is fully transparent in the source, and
    // must still be so after encoding and decoding.
    EXPECT_EQ(0, qAlpha(decoded->pixel(0, 0)));
    EXPECT_FALSE(ImageHelpers::pngData(QImage()));
}

TEST(LegacyImageMigration, LargePhotoUnderArbitraryNameBecomesDisplayCopyWithOriginal)
{
    const QByteArray original = encoded(photo(3000, 2000), "jpeg", 92);
    Note note = noteWith(withImages(QStringLiteral("Trip\n"), {attachment(QStringLiteral("IMG_4031.JPG"), original)},
                                    QStringLiteral("\nafter")));
    const QString textBefore = note.text;
    const Timestamp updatedBefore = note.updatedAt;

    ASSERT_TRUE(Migration::normalize(note, counter()));

    // The generator's first id, in upper case: the same text is used in the attachment's name and
    // as the key of the original, which is how the two are matched.
    const QString id = QStringLiteral("ABCDEF00-0000-4000-8000-000000000001");
    const QList<RichText::Attachment> attachments = attachmentsOf(note);
    ASSERT_EQ(1, attachments.size());
    EXPECT_EQ(prefix + id + QStringLiteral(".jpg"), attachments[0].displayFileName());
    QByteArray format;
    const QSize display = sizeOf(attachments[0].contents, &format);
    EXPECT_EQ("jpeg", format);
    // The longer side is brought to 1280, so 3000 x 2000 gives 1280 x 853.3; the height may round
    // either way.
    EXPECT_EQ(1280, display.width());
    EXPECT_NEAR(853, display.height(), 1);
    // The original is kept byte for byte, not encoded again, so the full picture survives although
    // the note now shows a smaller copy.
    EXPECT_EQ((QMap<QString, QByteArray>{{id, original}}), note.imageOriginals);
    EXPECT_EQ(textBefore, note.text);
    // Normalizing is not an edit by the user: the time must stay, or old notes would seem newly
    // changed.
    EXPECT_EQ(updatedBefore, note.updatedAt);
    EXPECT_EQ(textBefore, RichText::readRtfd(*note.richText).string());

    // Its own output is left alone.
    const Note once = note;
    EXPECT_FALSE(Migration::normalize(note, counter()));
    EXPECT_EQ(once.richText, note.richText);
    EXPECT_EQ(once.imageOriginals, note.imageOriginals);
}

TEST(LegacyImageMigration, TransparentImagesBecomePngAndSeveralImagesGetTheirOwnIDs)
{
    const QByteArray clear = encoded(transparent(40, 40), "png");
    const QByteArray opaque = encoded(photo(50, 30), "png");
    // The last two attachments are equal and adjacent, so they may form one run in the text. Each
    // must still get an id and an original of its own.
    Note note = noteWith(withImages(QString(), {attachment(QStringLiteral("a.png"), clear), attachment(QStringLiteral("b.png"), opaque),
                                                attachment(QStringLiteral("b.png"), opaque)}));
    ASSERT_TRUE(Migration::normalize(note, counter()));
    const QList<RichText::Attachment> attachments = attachmentsOf(note);
    ASSERT_EQ(3, attachments.size());
    EXPECT_TRUE(attachments[0].displayFileName().endsWith(QStringLiteral("-000000000001.png")));
    // The opaque PNG gets a JPEG copy; transparency in the image, not the source format, selects
    // PNG for the first one.
    EXPECT_TRUE(attachments[1].displayFileName().endsWith(QStringLiteral("-000000000002.jpg")));
    EXPECT_TRUE(attachments[2].displayFileName().endsWith(QStringLiteral("-000000000003.jpg")));
    EXPECT_EQ(3, note.imageOriginals.size());
    EXPECT_EQ(clear, note.imageOriginals.value(QStringLiteral("ABCDEF00-0000-4000-8000-000000000001")));
    EXPECT_EQ(opaque, note.imageOriginals.value(QStringLiteral("ABCDEF00-0000-4000-8000-000000000003")));
    EXPECT_FALSE(Migration::normalize(note, counter()));
}

TEST(LegacyImageMigration, CurrentNamesOnlyRecordMissingOriginals)
{
    const QByteArray bytes = encoded(photo(20, 20), "png");
    struct Case {
        QString name;
        QString id;
    };
    // The id is what remains of the name without prefix and extension: "K1.png" gives K1 and
    // "..x.y" gives x. The prefix alone gives an empty id, which still serves as a key, so a
    // second run finds the original and changes nothing.
    const Case cases[] = {
        {prefix + QStringLiteral("K1.png"), QStringLiteral("K1")},
        {prefix, QString()},
        {prefix + QStringLiteral("..x.y"), QStringLiteral("x")},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name.toStdString());
        Note note = noteWith(withImages(QStringLiteral("x"), {attachment(c.name, bytes)}));
        const auto richBefore = note.richText;
        ASSERT_TRUE(Migration::normalize(note, counter()));
        EXPECT_EQ(richBefore, note.richText);  // the rich text is not rewritten
        EXPECT_EQ((QMap<QString, QByteArray>{{c.id, bytes}}), note.imageOriginals);
        EXPECT_FALSE(Migration::normalize(note, counter()));
    });

    // An original that is already there is kept as it is.
    Note kept = noteWith(withImages(QString(), {attachment(prefix + QStringLiteral("K1.png"), bytes)}));
    // Differs from the bytes in the attachment, so replacing it with the display copy would be
    // noticed.
    kept.imageOriginals.insert(QStringLiteral("K1"), QByteArray("full size"));
    EXPECT_FALSE(Migration::normalize(kept, counter()));
    EXPECT_EQ(QByteArray("full size"), kept.imageOriginals.value(QStringLiteral("K1")));
}

TEST(LegacyImageMigration, LeavesEverythingElseAlone)
{
    const QByteArray image = encoded(photo(20, 20), "png");
    RichText::AttributedString checklist(QStringLiteral("task"));
    // A checklist box is an attachment character too, so the migration must tell it from a
    // picture.
    checklist.insert(0, RichText::AttributedString(QString(QChar(RichText::AttachmentCharacter)),
                                                   ChecklistAttachment::attributes(true, 14, 10)));

    struct Case {
        const char *what;
        Note note;
    };
    Note noRichText = Note::make();
    noRichText.text = QStringLiteral("plain");
    Note deferredText = noteWith(withImages(QString(), {attachment(QStringLiteral("x.png"), image)}));
    // The note holds an image that would otherwise be converted, so the deferred count alone must
    // stop it. Rewriting a note whose content is only partly loaded could lose the rest.
    deferredText.deferredRichTextByteCount = 10;
    Note deferredImages = deferredText;
    // Starts from the previous note, clears its deferred text and sets a deferred image instead,
    // so each condition is tested alone.
    deferredImages.deferredRichTextByteCount.reset();
    deferredImages.deferredImageIDs = {QStringLiteral("A")};
    Note unreadable = Note::make();
    unreadable.richText = QByteArray("not rtfd");
    const Case cases[] = {
        {"no rich text", noRichText},
        {"deferred rich text", deferredText},
        {"deferred images", deferredImages},
        {"unreadable rich text", unreadable},
        {"text only", noteWith(RichText::AttributedString(QStringLiteral("hello")))},
        {"non-image file", noteWith(withImages(QString(), {attachment(QStringLiteral("doc.pdf"), QByteArray("%PDF-1.4 x"))}))},
        {"empty attachment", noteWith(withImages(QString(), {attachment(QStringLiteral("gone.png"), QByteArray())}))},
        {"checklist box", noteWith(checklist)},
        {"hostile jpeg", noteWith(withImages(QString(), {attachment(QStringLiteral("big.jpg"), jpegClaimingSize(65000, 65000))}))},
        {"hostile png", noteWith(withImages(QString(), {attachment(QStringLiteral("big.png"), pngClaimingSize(100000, 100000))}))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Works on a copy, as the row's own note is the state to compare with afterwards.
        Note note = c.note;
        EXPECT_FALSE(Migration::normalize(note, counter()));
        EXPECT_EQ(c.note.richText, note.richText);
        EXPECT_EQ(c.note.imageOriginals, note.imageOriginals);
    }
}

TEST(LegacyImageMigration, LibraryCoversSpacesAndTrashButReportsOnlyChangedNotes)
{
    const QByteArray image = encoded(photo(40, 40), "jpeg", 80);
    Library library = Library::makeDefault(QUuid::createUuid());
    Note plain = Note::make();
    plain.text = QStringLiteral("nothing to do");
    library.spaces[0].notes = {plain};
    Note legacy = noteWith(withImages(QString(), {attachment(QStringLiteral("scan.jpg"), image)}));
    TrashedNote trashed;
    // The only note to convert lies in the trash, so an empty result would show that trashed notes
    // were passed over. The plain note in the space must not be reported.
    trashed.note = legacy;
    library.trashedNotes = {trashed};

    EXPECT_EQ(QSet<QUuid>{legacy.id}, Migration::normalizeLibrary(library, counter()));
    EXPECT_EQ(1, library.trashedNotes[0].note.imageOriginals.size());
    // With nothing left to convert, a second run reports no ids, so a caller can tell that there
    // is nothing to save.
    EXPECT_TRUE(Migration::normalizeLibrary(library, counter()).isEmpty());
}
