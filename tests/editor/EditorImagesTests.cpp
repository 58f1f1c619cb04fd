/*
 * Tests the photo helpers of EditorImages without an editor window: scaled display copies, ids
 * taken from file names, preparing and fitting photos in attributed text, delete frames and
 * ranges, preview files and pasteboard images. Pictures are made in memory and results compared by
 * size, bytes or extension. Preparation comes before fitting in the golden test: it swaps in the
 * display copy and files the full bytes in a map under the photo's id, and a second run must
 * report no change. The last test covers BrowserPhotoPaste, which decides when copied pixels are
 * better than a web page's HTML.
 */
#include "MediaTestSupport.h"
#include "Golden.h"

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "TableRows.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <sys/stat.h>

namespace EditorTest {


TEST(EditorImages, DisplayCopiesAreBoundedNeverEnlargedAndKeepAlphaAsPng)
{
    QImage opaqueAlpha = picture(40, 30, QImage::Format_ARGB32);  // every pixel opaque, but an alpha channel
    struct Case {
        const char *name;
        QByteArray bytes;
        QString extension;
        QSize size;
    };
    // The longer side is capped at 1280 and the other follows in proportion: 3000 × 1500 becomes
    // 1280 × 640, and 300 × 2560 is halved to 150 × 1280. 100 × 50 lies under the cap and keeps
    // its size.
    const QList<Case> cases{
        {"large opaque JPEG source", encoded(picture(3000, 1500), "jpeg"), QStringLiteral("jpg"), QSize(1280, 640)},
        {"tall PNG without alpha", pngBytes(300, 2560), QStringLiteral("jpg"), QSize(150, 1280)},
        {"small image is not enlarged", pngBytes(100, 50), QStringLiteral("jpg"), QSize(100, 50)},
        {"alpha channel, all opaque", encoded(opaqueAlpha, "png"), QStringLiteral("png"), QSize(40, 30)},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const auto copy = EditorImages::thumbnailData(c.bytes);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->extension, c.extension);
        EXPECT_EQ(EditorImages::imageSize(copy->bytes), c.size);
    });
    // JPEG at quality 0.82: the same bytes as the writer gives at 82.
    const QByteArray small = pngBytes(64, 48);
    // At 64 × 48 nothing is scaled, so the copy has to equal a direct decode and encode byte for
    // byte.
    EXPECT_EQ(EditorImages::thumbnailData(small)->bytes, *ImageHelpers::jpegData(*ImageHelpers::decode(small), 0.82));
    EXPECT_FALSE(EditorImages::thumbnailData(QByteArray("not an image")));
    // Sixty bytes still hold the PNG signature and the whole size chunk, so a check of the header
    // alone would accept them; the pixels cannot be decoded.
    EXPECT_FALSE(EditorImages::thumbnailData(pngBytes(50, 50).left(60)));
}

TEST(EditorImages, IdsComeFromTheFileName)
{
    // Three outcomes are told apart: an id, an empty id when nothing usable follows the prefix,
    // and no value when the prefix is absent. Leading dots are skipped and the id ends at the next
    // dot, so "..ABC.png" gives ABC and "A.B.png" gives A.
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("quillnest-image-ABC-1.jpg"), QStringLiteral("ABC-1")},
        {QStringLiteral("quillnest-image-..ABC.png"), QStringLiteral("ABC")},
        {QStringLiteral("quillnest-image-A.B.png"), QStringLiteral("A")},
        {QStringLiteral("quillnest-image-"), QString()},
        {QStringLiteral("quillnest-image-..."), QString()},
        {QStringLiteral("photo.png"), std::nullopt},
        {QStringLiteral("quillnest-importing-X"), std::nullopt},
    };
    for (const auto &[name, id] : cases)
        EXPECT_EQ(EditorImages::imageID(name), id) << name.toStdString();
    // A name made unique inside an RTFD keeps its id.
    EXPECT_EQ(EditorImages::imageID(Attachment{QStringLiteral("1__#$!@%!#__quillnest-image-X.png"), {}, {}}), QStringLiteral("X"));
}

TEST(EditorImages, PreparationNamesNewPhotosAndKeepsNamedOnes)
{
    const QByteArray big = pngBytes(2000, 1000);
    const QByteArray named = pngBytes(30, 20);
    // Positions in the finished text: a at 0, the new photo at 1, b at 2, the named photo at 3,
    // the checklist box at 4, the placeholder at 5. The checks below use these numbers.
    AttributedString s = photoNote(QStringLiteral("a"), big, QStringLiteral("b"));
    s.append(AttributedString::fromAttachment(Attachment{QStringLiteral("quillnest-image-KNOWN.png"), named, {}}, body()));
    s.append(AttributedString::fromAttachment(Attachment{}, ChecklistAttachment::attributes(false, 12, 9, body())));
    s.append(AttributedString::fromAttachment(EditorImages::importPlaceholder(QStringLiteral("P")), body()));
    AttributedStringText t(s);
    QMap<QString, QByteArray> originals;
    // A fixed id makes the new name predictable. It appears in capitals in the file name and as
    // the key of the original, although it is given here in small letters.
    const QUuid newID = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    EXPECT_TRUE(EditorImages::prepare(t, originals, [&] { return newID; }));
    const auto replaced = t.attributesAt(1).attachment;
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->fileName, QStringLiteral("quillnest-image-0F8FAD5B-D9CB-469F-A165-70867728950E.jpg"));
    EXPECT_EQ(EditorImages::imageSize(replaced->contents), QSize(1280, 640));
    EXPECT_EQ(originals.value(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")), big);
    // The named photo keeps its attachment and gains its own bytes as original; the box and the
    // placeholder are left alone.
    EXPECT_EQ(t.attributesAt(3).attachment->fileName, QStringLiteral("quillnest-image-KNOWN.png"));
    EXPECT_EQ(originals.value(QStringLiteral("KNOWN")), named);
    EXPECT_EQ(originals.size(), 2);
    // Running again changes nothing.
    EXPECT_FALSE(EditorImages::prepare(t, originals));
    EXPECT_EQ(EditorImages::activeOriginals(t, originals).size(), 2);
    // Taking the named photo out of the text must take its id out of the active originals, which
    // follow the photos that the text still holds.
    t.replaceCharacters(Range{3, 1}, QString(), body());
    EXPECT_EQ(EditorImages::activeOriginals(t, originals).keys(), QStringList{QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")});
}

TEST(EditorImages, FittingKeepsSmallPhotosAndShrinksWideOnes)
{
    struct Case {
        double available;
        QSizeF expected;
    };
    // A 300 × 150 photo keeps its size in 500. In less room it takes the full width and keeps its
    // proportion of two to one: 200 × 100 in 200, 40 × 20 in 40.
    for (const Case &c : {Case{500, QSizeF(300, 150)}, Case{200, QSizeF(200, 100)}, Case{40, QSizeF(40, 20)}}) {
        AttributedString s = photoNote(QString(), pngBytes(300, 150), QString());
        AttributedStringText t(s);
        EXPECT_TRUE(EditorImages::fit(t, c.available));
        EXPECT_EQ(t.attributesAt(0).attachment->bounds.size(), c.expected) << c.available;
        // Any other multiple would scale the height of the line along with the photo in it.
        EXPECT_EQ(t.attributesAt(0).paragraphStyle->lineHeightMultiple, 1);
        EXPECT_FALSE(EditorImages::fit(t, c.available));
    }
    // With an inset of 12, 524 comes down by 36 to 488. 50 less the same 36 would be 14, so the
    // floor of 40 takes over.
    EXPECT_EQ(EditorImages::availableWidth(524, 12), 488);
    EXPECT_EQ(EditorImages::availableWidth(50, 12), 40);  // never below 40
    // A difference of exactly 0.5 is still ignored; a larger one asks for a new fit.
    EXPECT_FALSE(EditorImages::shouldRefit(500, 500.5));
    EXPECT_TRUE(EditorImages::shouldRefit(500, 500.6));
}

// Preparing and fitting walk the text run by run, above all where one photo's characters lie over
// several runs: what they make of each case is kept in golden/photos/prepared-and-fitted.txt.
TEST(EditorImages, PreparingAndFittingRunByRunMakeTheGolden)
{
    const QByteArray png = pngBytes(300, 150);
    const QByteArray jpeg = encoded(picture(90, 200), "jpeg");
    const QByteArray wide = pngBytes(1500, 600);
    const Attachment unnamed{QStringLiteral("photo.png"), png, {}};
    const Attachment named{QStringLiteral("quillnest-image-KNOWN.png"), jpeg, QRectF(0, 0, 90, 200)};
    // Only the font differs from the body, which is enough to split equal neighbouring photos into
    // separate runs.
    Attributes bold = withFont(Font::system(15, Font::Bold));
    Attributes spaced = body();
    ParagraphStyle loose;
    loose.lineHeightMultiple = 1.4;
    spaced.paragraphStyle = loose;
    auto photos = [](const Attachment &attachment, const Attributes &attributes, int count) {
        Attributes a = attributes;
        a.attachment = attachment;
        return AttributedString(QString(count, QChar(AttachmentCharacter)), a);
    };
    auto joined = [](std::initializer_list<AttributedString> parts) {
        AttributedString s;
        for (const AttributedString &part : parts)
            s.append(part);
        return s;
    };
    struct Case {
        const char *name;
        AttributedString text;
    };
    const Case cases[] = {
        {"one unnamed photo", photoNote(QStringLiteral("a\n"), png, QStringLiteral("\nb"))},
        {"equal unnamed photos over two runs",
         joined({AttributedString(QStringLiteral("x "), body()), photos(unnamed, body(), 2), photos(unnamed, bold, 1),
                 AttributedString(QStringLiteral("\n"), body())})},
        {"a named photo over two runs, then a loose paragraph",
         joined({photos(named, body(), 1), photos(named, bold, 2), AttributedString(QStringLiteral("\nwords\n"), body()), photos(unnamed, spaced, 1),
                 AttributedString(QStringLiteral(" and text\n"), spaced)})},
        {"photos among boxes, placeholders and other attachments",
         joined({AttributedString::fromAttachment(Attachment{}, ChecklistAttachment::attributes(false, 12, 9, body())), photos(unnamed, body(), 1),
                 AttributedString::fromAttachment(EditorImages::importPlaceholder(QStringLiteral("P")), body()),
                 AttributedString::fromAttachment(Attachment{QStringLiteral("notes.txt"), QByteArray("not an image"), {}}, body()),
                 AttributedString::fromAttachment(Attachment{QStringLiteral("quillnest-image-EMPTY.png"), QByteArray(), {}}, body()),
                 AttributedString(QStringLiteral("\n"), body()), photos(Attachment{QStringLiteral("big.png"), wide, {}}, body(), 1)})},
        {"no photos", AttributedString(QStringLiteral("only words\n"), body())},
        {"empty", AttributedString()},
    };
    // Each call returns a generator that starts again at 1, with the number padded to twelve
    // digits: the first id ends in 000000000001. The count sits behind a shared pointer so that
    // copies of the generator go on from the same number.
    auto counter = [] {
        auto next = std::make_shared<int>(0);
        return UuidGenerator([next] { return QUuid::fromString(QStringLiteral("abcdef00-0000-4000-8000-%1").arg(++*next, 12, 10, QLatin1Char('0'))); });
    };
    Golden::Sections sections;
    for (const Case &c : cases) {
        AttributedString now = c.text;
        // Edits the string it wraps in place, which is why Golden::runs(now) further down shows
        // the results of preparing and fitting.
        AttributedStringText nowText(now);
        // An original is already kept for KNOWN. Should preparation replace it with the photo's
        // own bytes, the size and hash listed in the golden would change.
        QMap<QString, QByteArray> originals{{QStringLiteral("KNOWN"), QByteArray("kept original")}};
        const bool prepared = EditorImages::prepare(nowText, originals, counter());
        QString kept;
        // QMap goes through its keys in sorted order, so the listing is stable from run to run.
        for (auto it = originals.cbegin(); it != originals.cend(); ++it)
            kept += QStringLiteral("  original %1: %2 bytes #%3\n")
                        .arg(it.key())
                        .arg(it.value().size())
                        .arg(QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex().left(8)));
        sections.add(QStringLiteral("%1: prepared %2").arg(QString::fromUtf8(c.name), prepared ? QStringLiteral("yes") : QStringLiteral("no")),
                     kept + Golden::runs(now));
        // Both widths work on the same text, so the fit to 120 starts from the outcome of the fit
        // to 1000.
        for (const double available : {1000.0, 120.0}) {
            const bool fitted = EditorImages::fit(nowText, available);
            sections.add(QStringLiteral("%1: fitted to %2, %3").arg(QString::fromUtf8(c.name)).arg(available).arg(fitted ? QStringLiteral("changed") : QStringLiteral("unchanged")),
                         Golden::runs(now));
        }
    }
    Golden::expectFile(QStringLiteral("photos/prepared-and-fitted"), sections.text());
}

TEST(EditorImages, DeleteControlAndDeleteRange)
{
    // A 20 × 20 photo is covered whole. The larger ones have a 26 × 26 control at the top right, 8
    // in from the edges at 100 × 60 but only 2 in at 30 × 30, where x is 30 − 26 − 2 = 2.
    EXPECT_EQ(EditorImages::deleteFrame(QRectF(10, 10, 20, 20)), QRectF(10, 10, 20, 20));
    EXPECT_EQ(EditorImages::deleteFrame(QRectF(0, 0, 100, 60)), QRectF(100 - 26 - 8, 8, 26, 26));
    EXPECT_EQ(EditorImages::deleteFrame(QRectF(0, 0, 30, 30)), QRectF(30 - 26 - 2, 2, 26, 26));

    const QByteArray png = pngBytes(20, 20);
    struct Case {
        const char *name;
        AttributedString text;
        qsizetype index;
        std::optional<Range> expected;
    };
    // A photo alone on its line takes the line with it: in the first row the range is the photo at
    // 3 and the newline at 4. With spaces around it, the range starts at the space at 3 and covers
    // four characters. Beside words, only the photo goes.
    const QList<Case> cases{
        {"alone on its line", photoNote(QStringLiteral("ab\n"), png, QStringLiteral("\ncd")), 3, Range{3, 2}},
        {"alone with spaces", photoNote(QStringLiteral("ab\n "), png, QStringLiteral(" \ncd")), 4, Range{3, 4}},
        {"inside a line", photoNote(QStringLiteral("ab "), png, QStringLiteral(" cd")), 3, Range{3, 1}},
        {"not a photo", photoNote(QStringLiteral("ab "), png, QStringLiteral(" cd")), 1, std::nullopt},
        {"past the end", photoNote(QStringLiteral("ab "), png, QString()), 9, std::nullopt},
    };
    for (const Case &c : cases) {
        AttributedString s = c.text;
        AttributedStringText t(s);
        EXPECT_EQ(EditorImages::deleteRange(t, c.index), c.expected) << c.name;
    }
}

TEST(EditorImages, PreviewFilesTakeTheExtensionOfWhatTheBytesAre)
{
    QTemporaryDir temp;
    const auto folder = PrivateTempFolder::open(temp.path(), QStringLiteral("inkbay"));
    ASSERT_TRUE(folder);
    struct Case {
        const char *name;
        QString fileName;
        QByteArray bytes;
        std::optional<QString> extension;
    };
    // The given name is ignored: a picture called x.desktop is written as .jpg, so the suffix
    // always matches the content. Bytes that do not decode give no file, even when they start like
    // a PNG.
    const QList<Case> cases{
        {"PNG bytes named .jpg", QStringLiteral("quillnest-image-A.jpg"), pngBytes(10, 10), QStringLiteral("png")},
        {"JPEG bytes named .desktop", QStringLiteral("x.desktop"), encoded(picture(10, 10), "jpeg"), QStringLiteral("jpg")},
        {"TIFF without a name", QString(), encoded(picture(10, 10), "tiff"), QStringLiteral("tiff")},
        {"undecodable bytes", QStringLiteral("x.png"), QByteArray("\x89PNG\r\n\x1a\n garbage"), std::nullopt},
        {"truncated PNG", QStringLiteral("x.png"), pngBytes(64, 64).left(70), std::nullopt},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        const auto path = EditorImages::previewFile(*folder, Attachment{c.fileName, c.bytes, {}}, std::nullopt);
        EXPECT_EQ(path.has_value(), c.extension.has_value());
        if (!path || !c.extension)
            return;
        EXPECT_EQ(QFileInfo(*path).suffix(), *c.extension);
        EXPECT_EQ(QFileInfo(*path).dir().dirName(), QStringLiteral("Inkbay Preview"));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(*path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    });
    // The original, when there is one, is what is written.
    const QByteArray original = encoded(picture(10, 10), "tiff");
    // The attachment is a PNG named .jpg and the original a TIFF, so both the content and the
    // suffix show which of them was written.
    const auto path = EditorImages::previewFile(*folder, Attachment{QStringLiteral("quillnest-image-A.jpg"), pngBytes(5, 5), {}}, original);
    ASSERT_TRUE(path);
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
    EXPECT_TRUE(path->endsWith(QLatin1String(".tiff")));
}

TEST(EditorImages, PasteboardImagesAndFileUrlsAreClassifiedWithoutReadingAndReadWithinBounds)
{
    QTemporaryDir dir;
    const QByteArray png = pngBytes(8, 8);
    const QString good = dir.filePath(QStringLiteral("good.png"));
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    const QString notImage = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(png);
        QFile h(huge);
        ASSERT_TRUE(h.open(QIODevice::WriteOnly));
        // Genuine PNG bytes, then padded to 4096: only the size, over the cap of 1024, rules this
        // file out. notes.txt likewise holds a real picture, so there only the name does.
        h.write(png);
        ASSERT_TRUE(h.resize(4096));
        QFile t(notImage);
        ASSERT_TRUE(t.open(QIODevice::WriteOnly));
        t.write(png);
    }
    // Opening a FIFO for reading with no writer blocks, so code that tried to read this one would
    // hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char *name;
        std::function<void(QMimeData &)> fill;
        std::optional<QByteArray> expected;
    };
    // Data in memory that does not decode must not end the search: the second row still yields the
    // bytes of the file.
    const QList<Case> cases{
        {"PNG data", [&](QMimeData &d) { d.setData(QStringLiteral("image/png"), png); }, png},
        {"broken PNG data, then a file", [&](QMimeData &d) {
             d.setData(QStringLiteral("image/png"), "nope");
             d.setUrls({QUrl::fromLocalFile(good)});
         }, png},
        {"FIFO, /dev/zero and a huge file", [&](QMimeData &d) {
             d.setUrls({QUrl::fromLocalFile(fifo), QUrl::fromLocalFile(QStringLiteral("/dev/zero")), QUrl::fromLocalFile(huge)});
         }, std::nullopt},
        {"a file whose name is not an image's", [&](QMimeData &d) { d.setUrls({QUrl::fromLocalFile(notImage)}); }, std::nullopt},
        {"a remote URL", [&](QMimeData &d) { d.setUrls({QUrl(QStringLiteral("https://example.invalid/a.png"))}); }, std::nullopt},
    };
    for (const Case &c : cases) {
        QMimeData data;
        c.fill(data);
        // The first usable image: data in memory, else the files classified without reading them (no
        // FIFO, device or file over the cap among them), read by the import.
        const QStringList files = EditorImages::imageFiles(data, 1024);
        EXPECT_FALSE(files.contains(fifo) || files.contains(huge) || files.contains(QStringLiteral("/dev/zero"))) << c.name;
        const EditorImages::ImageSource source{EditorImages::imageBytes(data).value_or(QByteArray()), files, 1024};
        const auto imported = EditorImages::importImage(source, EditorImages::outsideFileReader());
        EXPECT_EQ(imported ? std::optional<QByteArray>(imported->original) : std::nullopt, c.expected) << c.name;
        EXPECT_EQ(EditorImages::offersImage(data, 1024), c.expected.has_value()) << c.name;
        if (imported) {
            EXPECT_TRUE(imported->copy) << c.name;
        }
    }
}

TEST(BrowserPhotoPaste, SinglePhotoHtml)
{
    // Images named in the head, a comment or a script do not count, and white space, the listed
    // spellings of a no-break space and the zero-width characters are passed over. A visible word
    // or a second image turns the answer to false, and imgx is not an img tag.
    const QList<std::pair<QString, bool>> cases{
        {QStringLiteral("<img src=\"a.png\">"), true},
        {QStringLiteral("<html><head><title>T</title><img src=x></head><body>\n<img src=\"a.png\"> &nbsp;&#160;&#xa0;&#0160;</body></html>"), true},
        {QStringLiteral("<!-- <img src=b> --><script>var a='<img src=c>';</script><style>x{}</style><IMG SRC=a>"), true},
        {QString::fromUtf16(u"<img src=a>\uFEFF\u200B \n"), true},
        {QStringLiteral("<img src=a> caption"), false},
        {QStringLiteral("<img src=a><img src=b>"), false},
        {QStringLiteral("<p>no picture</p>"), false},
        {QStringLiteral("<imgx src=a>"), false},
    };
    for (const auto &[html, expected] : cases)
        EXPECT_EQ(BrowserPhotoPaste::isSinglePhotoHTML(html), expected) << html.toStdString();

    QMimeData data;
    data.setHtml(QStringLiteral("<img src=a>"));
    data.setData(QStringLiteral("image/png"), pngBytes(4, 4));
    EXPECT_TRUE(BrowserPhotoPaste::prefersCopiedPixels(data));
    // With rich text beside the same HTML and pixels, the answer turns round.
    data.setData(QStringLiteral("text/rtf"), "{\\rtf1 x}");
    EXPECT_FALSE(BrowserPhotoPaste::prefersCopiedPixels(data));
}

}  // namespace EditorTest
