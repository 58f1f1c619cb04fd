#include "MediaTestSupport.h"

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/StoredFormPieces.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPaintDevice>
#include <QScrollBar>
#include <QTextBlock>
#include <QSet>
#include <QTest>

#include <ctime>

namespace EditorTest {

namespace {

// Text as people paste it: paragraphs, a list, an address now and then; `paragraphs` of about 90 characters.
QString pastedText(int paragraphs)
{
    QString s;
    for (int i = 0; i < paragraphs; ++i) {
        if (i % 40 == 7)
            s += QStringLiteral("See https://example.org/page/%1 for more.\n").arg(i);
        else if (i % 25 == 3)
            s += QStringLiteral("• item %1 of the list\n").arg(i);
        else
            s += QStringLiteral("Paragraph %1 of the pasted text, with words enough to wrap across the view.\n").arg(i);
    }
    return s + QStringLiteral("The end.");
}

AttributedString pastedRich(int paragraphs)
{
    Attributes bold = body();
    bold.font = Font::system(15, Font::Bold);
    AttributedString s;
    for (int i = 0; i < paragraphs; ++i) {
        s.append(QStringLiteral("Rich paragraph %1 with ").arg(i), body());
        s.append(QStringLiteral("bold words"), bold);
        s.append(QStringLiteral(" and plain ones.\n"), body());
    }
    return s;
}

enum class Source { plain, plainBytes, rtf, html };

std::unique_ptr<QMimeData> clipboard(Source source, int paragraphs)
{
    auto data = std::make_unique<QMimeData>();
    switch (source) {
    case Source::plain: data->setText(pastedText(paragraphs)); break;
    // As another program sends it: UTF-8 bytes, decoded where the paste is read, a stray byte among them.
    case Source::plainBytes: data->setData(QStringLiteral("text/plain"), pastedText(paragraphs).toUtf8() + "\xff caf\xc3\xa9 \xf0\x9f\x93\x8e"); break;
    case Source::rtf:
        data->setData(QStringLiteral("text/rtf"), RichText::writeRtf(pastedRich(paragraphs)));
        data->setText(pastedRich(paragraphs).string());
        break;
    case Source::html: {
        QString html = QStringLiteral("<html><body>");
        for (int i = 0; i < paragraphs; ++i)
            html += QStringLiteral("<p>Web paragraph %1 with <b>bold</b> and <a href=\"https://example.com/%1\">a link</a>.</p>").arg(i);
        data->setHtml(html + QStringLiteral("</body></html>"));
        break;
    }
    }
    return data;
}

AttributedString note()
{
    return AttributedString(QStringLiteral("First line\nSecond line"), body());
}

struct Place {
    const char *name;
    qsizetype location;
    qsizetype length;
    enum { body, code, quote } block = body;
};

void prepare(MediaHarness &h, const Place &place)
{
    h.select(place.location, place.length);
    if (place.block == Place::quote) {
        Attributes typing = RichTextSizing::typingAttributes(h.editor->appearance());
        typing.display.insert(NoteQuotePresentation::blockKey, true);
        h.view()->setCurrentCharFormat(RichText::DocumentBridge::charFormat(typing));
    }
}

}  // namespace

// A paste past the size that is read on a worker gives exactly what the same paste gives at once: the
// same text, the same caret, one undo step named "Paste" that takes all of it back, and one hand-over of
// the whole note once it is there (none before).
TEST(EditorLargePaste, ArrivesAsTheSamePasteGivenAtOnce)
{
    const struct {
        const char *name;
        Source source;
        Place place;
    } cases[] = {
        {"plain text inside a line", Source::plain, {"inside", 3, 0}},
        {"plain text over a selection across lines", Source::plain, {"over", 3, 12}},
        {"plain text at the end", Source::plain, {"end", 22, 0}},
        {"plain text in a quote", Source::plain, {"quote", 22, 0, Place::quote}},
        {"another program's plain text inside a line", Source::plainBytes, {"inside", 3, 0}},
        {"rich text inside a line", Source::rtf, {"inside", 3, 0}},
        {"rich text in a quote", Source::rtf, {"quote", 22, 0, Place::quote}},
        {"web text at the end", Source::html, {"end", 22, 0}},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        const auto data = clipboard(c.source, 1500);
        MediaHarness atOnce(note(), {}, true, backgroundPasteAbove(std::numeric_limits<qsizetype>::max()));
        prepare(atOnce, c.place);
        ASSERT_TRUE(atOnce.media().pasting().paste(*data));
        EXPECT_FALSE(atOnce.media().pasting().isPasting());

        MediaHarness arriving(note(), {}, true, backgroundPasteAbove(1000));
        const AttributedString before = arriving.editor->text().value();
        prepare(arriving, c.place);
        arriving.handedTexts.clear();
        ASSERT_TRUE(arriving.media().pasting().paste(*data));
        EXPECT_TRUE(arriving.media().pasting().isPasting());
        ASSERT_TRUE(arriving.arrive()) << "the paste never arrived";
        EXPECT_TRUE(arriving.handedTexts.isEmpty()) << "the note was handed over before all of the paste was there";

        const AttributedString expected = atOnce.editor->text().value();
        ASSERT_TRUE(arriving.editor->text().value() == expected) << firstDifference(arriving.editor->text().value(), expected);
        EXPECT_EQ(arriving.editor->text().textRange(arriving.view()->textCursor()), atOnce.editor->text().textRange(atOnce.view()->textCursor()));
        EXPECT_TRUE(RichText::DocumentBridge::attributes(arriving.view()->currentCharFormat(), {})
                    == RichText::DocumentBridge::attributes(atOnce.view()->currentCharFormat(), {}));

        arriving.scheduler->advance(1000);
        atOnce.scheduler->advance(1000);
        ASSERT_EQ(arriving.handedTexts.size(), 1);
        ASSERT_FALSE(atOnce.handedTexts.isEmpty());
        EXPECT_TRUE(arriving.handedTexts.last() == atOnce.handedTexts.last());

        EXPECT_EQ(arriving.editor->undoManager()->undoActionName(), QStringLiteral("Paste"));
        ASSERT_TRUE(arriving.editor->undo());
        EXPECT_TRUE(arriving.editor->text().value() == before) << "one undo did not take the whole paste back";
        ASSERT_TRUE(arriving.editor->redo());
        EXPECT_TRUE(arriving.editor->text().value() == expected);
    });
}

// The plain text a paste reads is what the toolkit gives for the item, whether it holds a string made
// here or bytes from another program (decoded only when wanted); a file list alone gives none.
TEST(EditorLargePaste, PlainTextIsTheItemsText)
{
    const struct {
        const char *name;
        QList<std::pair<QString, QByteArray>> bytes;
        QString string;  // set as text, when not empty
        bool none;       // no text at all, whatever the toolkit makes up
    } cases[] = {
        {"a string made here", {}, QStringLiteral("words made here \u00e9"), false},
        {"UTF-8 bytes", {{QStringLiteral("text/plain"), "caf\xc3\xa9 \xf0\x9f\x93\x8e"}}, {}, false},
        {"a stray byte", {{QStringLiteral("text/plain"), "a\xff b"}}, {}, false},
        {"a byte order mark only", {{QStringLiteral("text/plain"), "\xef\xbb\xbf"}}, {}, false},
        {"a byte order mark and words", {{QStringLiteral("text/plain"), "\xef\xbb\xbfwords"}}, {}, false},
        {"a NUL", {{QStringLiteral("text/plain"), QByteArray("\0", 1)}}, {}, false},
        {"the UTF-8 type first",
         {{QStringLiteral("text/plain;charset=utf-8"), "from the utf-8 type"}, {QStringLiteral("text/plain"), "from text/plain"}}, {}, false},
        {"an empty UTF-8 type", {{QStringLiteral("text/plain;charset=utf-8"), ""}, {QStringLiteral("text/plain"), "from text/plain"}}, {}, false},
        {"empty bytes", {{QStringLiteral("text/plain"), ""}}, {}, false},
        {"a file list only", {{QStringLiteral("text/uri-list"), "file:///tmp/a.txt\r\n"}}, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        for (const auto &[type, bytes] : c.bytes)
            data.setData(type, bytes);
        if (!c.string.isEmpty())
            data.setText(c.string);
        const PasteTypes::PlainText plain = PasteTypes::plainText(data);
        const QString expected = c.none ? QString() : data.text();
        EXPECT_TRUE(plain.string() == expected) << plain.string().toStdString() << " | " << expected.toStdString();
        EXPECT_EQ(plain.isEmpty(), expected.isEmpty());
        EXPECT_GE(plain.sizeBound(), expected.size());
    }
}

// A paste arriving in pieces goes into room the note's text makes for all of it at the start: the text
// and its runs stay where they are while the pieces come, where each doubling of a long text would
// otherwise copy all of it into fresh memory within one turn. A hand-over to the store meanwhile shares
// the text, and the next piece must then leave it to the store: on a busy machine the pieces come fewer
// turns apart and hand-overs fall between them, so each one may move the text once.
TEST(EditorLargePaste, ArrivesIntoRoomMadeAtTheStart)
{
    forEachRow({Source::plain, Source::rtf}, [&](const Source source) {
        SCOPED_TRACE(source == Source::plain ? "plain text" : "rich text");
        const auto data = clipboard(source, 3000);
        MediaHarness h(note(), {}, true, backgroundPasteAbove(1000));
        h.moveToEnd();
        ASSERT_TRUE(h.media().pasting().paste(*data));
        const qsizetype handedBefore = h.handedTexts.size();
        QSet<const void *> texts;
        QSet<const void *> runs;
        int pieces = 0;
        ASSERT_TRUE(h.arrive([&] {
            const AttributedString &value = h.editor->text().value();
            if (!h.media().pasting().isPasting() || value.length() < note().length() + 2)
                return;
            ++pieces;
            texts.insert(value.string().constData());
            runs.insert(value.runs().constData());
        }));
        EXPECT_GE(pieces, 20);
        const qsizetype handOvers = h.handedTexts.size() - handedBefore;
        EXPECT_LE(texts.size(), 1 + handOvers) << "the text moved while the paste arrived, " << handOvers << " hand-overs meanwhile";
        EXPECT_LE(runs.size(), 1 + handOvers) << "the runs moved while the paste arrived, " << handOvers << " hand-overs meanwhile";
    });
}

// Plain text into a code block arrives as typed code, as it does at once.
TEST(EditorLargePaste, PlainTextIntoCodeArrivesAsCode)
{
    const auto data = clipboard(Source::plain, 1500);
    MediaHarness atOnce(codeNote(), {}, true, backgroundPasteAbove(std::numeric_limits<qsizetype>::max()));
    atOnce.moveToEnd();
    ASSERT_TRUE(atOnce.media().pasting().paste(*data));
    MediaHarness arriving(codeNote(), {}, true, backgroundPasteAbove(1000));
    arriving.moveToEnd();
    ASSERT_TRUE(arriving.media().pasting().paste(*data));
    ASSERT_TRUE(arriving.arrive());
    const AttributedString expected = atOnce.editor->text().value();
    ASSERT_TRUE(arriving.editor->text().value() == expected) << firstDifference(arriving.editor->text().value(), expected);
    EXPECT_TRUE(RichText::DocumentBridge::attributes(arriving.view()->currentCharFormat(), {})
                == RichText::DocumentBridge::attributes(atOnce.view()->currentCharFormat(), {}));
}

// While a large paste arrives the note stays editable. What is typed goes where it is typed and joins
// the paste's undo step; Undo and Redo wait for the paste; deleting the placeholder drops the paste;
// leaving or closing the note stores the whole paste in its place at once.
TEST(EditorLargePaste, WhileItArrives)
{
    const auto data = clipboard(Source::plain, 1500);
    const QString pasted = pastedText(1500);
    const auto start = [&](MediaHarness &h) {
        h.select(3);
        h.handedTexts.clear();
        ASSERT_TRUE(h.media().pasting().paste(*data));
        ASSERT_TRUE(h.media().pasting().isPasting());
    };
    // The same paste at once: the text shown and the text stored.
    MediaHarness atOnce(note(), {}, true, backgroundPasteAbove(std::numeric_limits<qsizetype>::max()));
    atOnce.select(3);
    ASSERT_TRUE(atOnce.media().pasting().paste(*data));
    atOnce.scheduler->advance(1000);
    ASSERT_FALSE(atOnce.handedTexts.isEmpty());
    const QString shown = atOnce.string();
    const QString stored = atOnce.handedTexts.last().string();
    ASSERT_TRUE(stored.contains(pasted));

    {
        SCOPED_TRACE("typing before and during the arrival");
        MediaHarness h(note(), {}, true, backgroundPasteAbove(1000));
        const AttributedString before = h.editor->text().value();
        start(h);
        h.moveToEnd();
        QTest::keyClicks(h.view(), QStringLiteral("!"));
        EXPECT_FALSE(h.editor->undo()) << "undo did not wait for the paste";
        int turns = 0;
        ASSERT_TRUE(h.arrive([&] {
            if (++turns == 3)
                QTest::keyClicks(h.view(), QStringLiteral("?"));
        }));
        EXPECT_EQ(h.string(), shown + QStringLiteral("!?"));
        h.scheduler->advance(1000);
        ASSERT_FALSE(h.handedTexts.isEmpty());
        EXPECT_EQ(h.handedTexts.last().string(), stored + QStringLiteral("!?"));
        ASSERT_TRUE(h.editor->undo());
        EXPECT_TRUE(h.editor->text().value() == before);
        EXPECT_FALSE(h.editor->undoManager()->canUndo());
    }
    {
        SCOPED_TRACE("deleting the placeholder");
        MediaHarness h(note(), {}, true, backgroundPasteAbove(1000));
        start(h);
        h.select(3, 1);
        QTest::keyClick(h.view(), Qt::Key_Delete);
        ASSERT_TRUE(h.arrive());
        EXPECT_EQ(h.string(), QStringLiteral("First line\nSecond line"));
        QTest::keyClicks(h.view(), QStringLiteral("x"));
        EXPECT_TRUE(h.editor->undo()) << "undo stays held after a dropped paste";
    }
    forEachRow({false, true}, [&](const bool halfway) {
        SCOPED_TRACE(halfway ? "closing the note halfway through" : "closing the note before any of it arrived");
        MediaHarness h(note(), {}, true, backgroundPasteAbove(1000));
        start(h);
        if (halfway) {
            int turns = 0;
            while (turns < 200 && h.string().size() < shown.size() / 2) {
                QCoreApplication::processEvents();
                h.scheduler->advance(1);
                ++turns;
            }
            ASSERT_TRUE(h.media().pasting().isPasting());
        }
        h.editor->retireForNavigation();
        ASSERT_FALSE(h.handedTexts.isEmpty());
        EXPECT_EQ(h.handedTexts.last().string(), stored);
        h.editor.reset();
        EXPECT_EQ(h.handedTexts.last().string(), stored);
    });
}

namespace {

// Forwards a paint device's answers and counts the questions. A document's layout asks its device for
// the resolution at every line it places: the count over a paste, against the count over laying out
// the pasted paragraph once, says how often the paste laid it out.
class CountingMetrics final : public QPaintDevice {
public:
    explicit CountingMetrics(const QPaintDevice &device) : m_device(device) {}
    QPaintEngine *paintEngine() const override { return nullptr; }
    int questions() const { return m_questions; }
    void reset() { m_questions = 0; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        ++m_questions;
        switch (metric) {
        case PdmWidth: return m_device.width();
        case PdmHeight: return m_device.height();
        case PdmWidthMM: return m_device.widthMM();
        case PdmHeightMM: return m_device.heightMM();
        case PdmNumColors: return m_device.colorCount();
        case PdmDepth: return m_device.depth();
        case PdmDpiX: return m_device.logicalDpiX();
        case PdmDpiY: return m_device.logicalDpiY();
        case PdmPhysicalDpiX: return m_device.physicalDpiX();
        case PdmPhysicalDpiY: return m_device.physicalDpiY();
        case PdmDevicePixelRatio: return int(m_device.devicePixelRatio());
        case PdmDevicePixelRatioScaled: return int(m_device.devicePixelRatio() * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QPaintDevice &m_device;
    mutable int m_questions = 0;
};

// Rich text with one link whose address is half of it, shown as many results of it in one paragraph.
QByteArray oneLongLinkRtf(int results)
{
    return "{\\rtf1\\ansi {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/" + QByteArray(250'000, 'a') + "\"}}"
        + QByteArray("{\\fldrslt word }").repeated(results) + "}}";
}

}  // namespace

// A paste that is one long paragraph, or holds one, lays that paragraph out once as it arrives: not
// again when the note starts to scroll and its bar narrows the text, nor when the placeholder goes
// from beside it. Each layout of a paragraph of some 80,000 characters is a stretch of work the window
// feels; no turn of the paste holds more than one. (A piece that starts the paragraph after it has the
// document lay it out once more, on that piece's own turn.)
TEST(EditorLargePaste, ALongParagraphIsLaidOutOnceAsItArrives)
{
    const QString longParagraph = QStringLiteral("word ").repeated(16'000);
    const auto plain = [](const QString &text) {
        auto data = std::make_unique<QMimeData>();
        data->setText(text);
        return data;
    };
    const auto rich = [](const QByteArray &rtf, const QString &text) {
        auto data = std::make_unique<QMimeData>();
        data->setData(QStringLiteral("text/rtf"), rtf);
        data->setText(text);
        return data;
    };
    AttributedString scrollingNote;
    for (int i = 0; i < 80; ++i)
        scrollingNote.append(QStringLiteral("Line %1 of a note that scrolls already\n").arg(i), body());
    const struct {
        const char *name;
        std::function<std::unique_ptr<QMimeData>()> data;
        AttributedString note;
        qsizetype at;  // where the caret is; -1: at the end
        int layouts;   // of the long paragraph, in all
    } cases[] = {
        {"plain text, at the end of a short note", [&] { return plain(longParagraph); }, note(), -1, 1},
        {"plain text, inside a line", [&] { return plain(longParagraph); }, note(), 3, 1},
        {"plain text, at the end of a note that scrolls already", [&] { return plain(longParagraph); }, scrollingNote, -1, 1},
        {"plain text, the long paragraph first and short ones after it",
         [&] { return plain(longParagraph + QStringLiteral("\nA short line after it.").repeated(40)); }, note(), -1, 2},
        {"rich text: one long link over many results", [&] { return rich(oneLongLinkRtf(16'000), longParagraph); }, note(), -1, 1},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        const auto data = c.data();
        MediaHarness h(c.note, {}, true, backgroundPasteAbove(1000));
        if (c.at < 0)
            h.moveToEnd();
        else
            h.select(c.at);
        // Only the layout's own questions are counted: nothing is painted meanwhile.
        h.view()->viewport()->setUpdatesEnabled(false);
        QAbstractTextDocumentLayout *layout = h.view()->document()->documentLayout();
        QPaintDevice *own = layout->paintDevice();
        ASSERT_NE(own, nullptr);
        CountingMetrics counting(*own);
        layout->setPaintDevice(&counting);
        ASSERT_TRUE(h.media().pasting().paste(*data));
        // A turn: the event loop's (where the reading's end comes back) or the scheduler's next call.
        int mostInATurn = 0;
        int counted = counting.questions();
        const auto turnEnded = [&] {
            mostInATurn = std::max(mostInATurn, counting.questions() - counted);
            counted = counting.questions();
        };
        QElapsedTimer clock;
        clock.start();
        while (h.media().pasting().isPasting() && clock.elapsed() < faultDeadlineMs) {
            QCoreApplication::processEvents();
            turnEnded();
            h.scheduler->advance(1);
            turnEnded();
        }
        ASSERT_FALSE(h.media().pasting().isPasting()) << "the paste never arrived";
        const int inAll = counting.questions();

        QTextBlock longest;
        for (QTextBlock block = h.view()->document()->begin(); block.isValid(); block = block.next())
            if (!longest.isValid() || block.length() > longest.length())
                longest = block;
        counting.reset();
        h.view()->document()->markContentsDirty(longest.position(), longest.length());
        const int once = counting.questions();
        layout->setPaintDevice(own);

        ASSERT_GE(longest.length(), longParagraph.size()) << "the pasted paragraph is not one paragraph of the note";
        ASSERT_GT(once, 100) << "laying the paragraph out asked almost nothing: the count measures nothing";
        EXPECT_LT(mostInATurn, once * 3 / 2) << "one turn laid the long paragraph out about " << mostInATurn / double(once) << " times ("
                                             << mostInATurn << " questions, " << once << " for one layout)";
        EXPECT_LT(inAll, once * (2 * c.layouts + 1) / 2) << "the paste laid the long paragraph out about " << inAll / double(once)
                                                         << " times in all (" << inAll << " questions, " << once << " for one layout)";
        EXPECT_TRUE(h.view()->verticalScrollBar()->isVisibleTo(h.view())) << "the note does not scroll";
    });
}

}  // namespace EditorTest

namespace EditorTest {

// Rich text is read on a worker whatever its size: a few words of it arrive behind the placeholder as a
// large paste does, and give what the same paste gives at once.
TEST(EditorLargePaste, RichTextArrivesWhateverItsSize)
{
    const QByteArray longLink = "{\\rtf1\\ansi {\\field{\\*\\fldinst{HYPERLINK \"https://example.com/" + QByteArray(250'000, 'a') + "\"}}"
        + QByteArray("{\\fldrslt x}").repeated(20'000) + "}}";
    const struct {
        const char *name;
        QString type;
        QByteArray bytes;
    } cases[] = {
        {"a few words of RTF", QStringLiteral("text/rtf"), RichText::writeRtf(pastedRich(2))},
        {"a few words of RTFD", EditorImages::rtfdType, RichText::writeRtfd(pastedRich(2))},
        {"a long link over many results", QStringLiteral("text/rtf"), longLink},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setData(c.type, c.bytes);
        MediaHarness atOnce(note(), {}, true, backgroundPasteAbove(std::numeric_limits<qsizetype>::max()));
        atOnce.select(3);
        ASSERT_TRUE(atOnce.media().pasting().paste(data));
        ASSERT_FALSE(atOnce.media().pasting().isPasting());

        MediaHarness arriving(note());
        arriving.select(3);
        ASSERT_TRUE(arriving.media().pasting().paste(data));
        EXPECT_TRUE(arriving.media().pasting().isPasting()) << "read on the interface thread";
        ASSERT_TRUE(arriving.arrive());
        const AttributedString expected = atOnce.editor->text().value();
        EXPECT_GT(expected.length(), note().length());
        ASSERT_TRUE(arriving.editor->text().value() == expected) << firstDifference(arriving.editor->text().value(), expected);
    });
}

}  // namespace EditorTest


namespace EditorTest {

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The least processor time of this thread over two rounds of the work.
double leastSeconds(const std::function<void()> &work)
{
    double least = -1;
    for (int round = 0; round < 2; ++round) {
        const double begin = threadSeconds();
        work();
        const double taken = threadSeconds() - begin;
        least = least < 0 ? taken : std::min(least, taken);
    }
    return least;
}

// Code as a code editor copies it: a run of its own colour for every token.
QByteArray tokenRtf(int lines)
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fmodern Menlo-Regular;}{\\colortbl;\\red155\\green35\\blue147;\\red50\\green109\\blue116;"
                     "\\red28\\green0\\blue207;\\red196\\green26\\blue22;}\\f0\\fs24 ";
    for (int line = 0; line < lines; ++line) {
        for (int token = 0; token < 20; ++token)
            rtf += "\\cf" + QByteArray::number(1 + token % 4) + " tok" + QByteArray::number(token) + ' ';
        rtf += "\\\n";
    }
    return rtf + "}";
}

QString colouredHtml(int lines)
{
    static const char *const colours[] = {"#9b2393", "#326d74", "#1c00cf", "#c41a16"};
    QString html = QStringLiteral("<html><body><pre>");
    for (int line = 0; line < lines; ++line) {
        for (int token = 0; token < 20; ++token)
            html += QStringLiteral("<span style=\"color: %1\">tok%2</span> ").arg(QLatin1String(colours[token % 4])).arg(token);
        html += u'\n';
    }
    return html + QStringLiteral("</pre></body></html>");
}

QString nestedListsHtml(int items)
{
    QString html = QStringLiteral("<html><body>");
    for (int item = 0; item < items; ++item) {
        html += QStringLiteral("<p>Paragraph %1</p>").arg(item);
        for (int level = 0; level < item % 6; ++level)
            html += QStringLiteral("<ul><li>");
        if (item % 6 > 0)
            html += QStringLiteral("Item %1").arg(item);
        for (int level = 0; level < item % 6; ++level)
            html += QStringLiteral("</li></ul>");
    }
    return html + QStringLiteral("</body></html>");
}

}  // namespace

// A large paste of rich text becomes the note's content and its stored form in time proportional to
// what reading the clipboard's data takes, whatever its shape: a run for every token of coloured code
// (from RTF or a web page), and lists in lists, each item a list. Runs that normalising makes one are
// merged in one pass, and list markers and links go in in one pass, not one at a time.
TEST(EditorLargePaste, RichTextIsMadeTheNotesInTimeProportionalToReadingIt)
{
    const NoteAppearance appearance;
    const struct Case {
        const char *name;
        PastedContent::Request::Kind kind;
        QByteArray bytes;
        QString html;
    } cases[] = {
        {"coloured code from RTF, 60,000 tokens", PastedContent::Request::Kind::rtf, tokenRtf(3000), {}},
        {"coloured code from a web page, 60,000 tokens", PastedContent::Request::Kind::html, {}, colouredHtml(3000)},
        {"lists in lists, 12,000 items", PastedContent::Request::Kind::html, {}, nestedListsHtml(12000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PastedContent::Request request;
        request.kind = c.kind;
        request.bytes = c.bytes;
        request.text = c.html;
        request.appearance = appearance;
        request.typing = RichTextSizing::typingAttributes(appearance);
        request.attributes = request.typing;
        qsizetype runs = 0;
        const double reading = leastSeconds([&] { runs = PastedContent::readRich(c.kind, c.bytes, c.html)->runs().size(); });
        QByteArray stored;
        const double pasting = leastSeconds([&] {
            const PastedContent::Content content = PastedContent::prepare(request);
            StoredFormPieces pieces(appearance);
            stored = RichText::writeRtfd(pieces.storedForm(content.text));
        });
        std::printf("%-46s %7lld runs read: read %.3f s, made the note's and stored %.3f s\n", c.name, static_cast<long long>(runs),
                    reading, pasting);
        std::fflush(stdout);
        EXPECT_GT(runs, 10000);
        EXPECT_FALSE(stored.isEmpty());
        EXPECT_LE(pasting, 6 * reading + 0.2);
    }
}

}  // namespace EditorTest
