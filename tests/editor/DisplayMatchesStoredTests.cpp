// What the editor shows while the user types is what reopening the stored note shows: after every
// typed sequence, the live document equals the document a new editor builds from the note it handed
// over, block by block (text, paragraph format as drawn) and run by run (characters as drawn).
#include "GoldenNote.h"

#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>

namespace EditorTest {

namespace {

struct OpenEditor {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QList<AttributedString> handOvers;
    std::unique_ptr<RichEditor> editor;

    explicit OpenEditor(const AttributedString &stored)
    {
        editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), writeRtfd(stored), stored.string(), {}}, appearance(15),
                                              scheduler,
                                              [this](const AttributedString &s, const QMap<QString, QByteArray> &) { handOvers.append(s); });
        editor->resize(420, 480);
        editor->show();
        QCoreApplication::processEvents();
        QTextCursor end = editor->textView()->textCursor();
        end.movePosition(QTextCursor::End);
        editor->textView()->setTextCursor(end);
    }
    ~OpenEditor() { editor->slashMenu().closeSlashMenu(); }

    // Text with the keys it names in braces: "- milk{Return}{Backspace}".
    void press(const QString &keys)
    {
        static const QMap<QString, Qt::Key> named{{QStringLiteral("Return"), Qt::Key_Return}, {QStringLiteral("Backspace"), Qt::Key_Backspace},
                                                  {QStringLiteral("Tab"), Qt::Key_Tab}, {QStringLiteral("Escape"), Qt::Key_Escape},
                                                  {QStringLiteral("Up"), Qt::Key_Up}};
        PasteTextView *view = editor->textView();
        for (qsizetype i = 0; i < keys.size();) {
            const qsizetype brace = keys.indexOf(u'{', i);
            const qsizetype plainEnd = brace < 0 ? keys.size() : brace;
            if (plainEnd > i)
                QTest::keyClicks(view, keys.mid(i, plainEnd - i));
            if (brace < 0)
                break;
            const qsizetype close = keys.indexOf(u'}', brace);
            QTest::keyClick(view, named.value(keys.mid(brace + 1, close - brace - 1)));
            i = close + 1;
        }
    }
    // Puts `text` on the clipboard as another program's plain text and presses Ctrl+V.
    void paste(const QString &text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
    }
    AttributedString stored()
    {
        editor->coordinator().flushPendingChange();
        return handOvers.isEmpty() ? AttributedString() : handOvers.last();
    }
};

// What a paragraph's format changes on screen: its margins, indents, line height, alignment and tabs.
QString drawn(const QTextBlockFormat &f)
{
    QStringList tabs;
    for (const QTextOption::Tab &tab : f.tabPositions())
        tabs << QString::number(tab.position);
    return QStringLiteral("margins %1/%2/%3/%4 indent %5+%6 line %7:%8 align %9 tabs %10")
        .arg(f.leftMargin()).arg(f.topMargin()).arg(f.rightMargin()).arg(f.bottomMargin()).arg(f.indent()).arg(f.textIndent())
        .arg(f.lineHeightType()).arg(f.lineHeight()).arg(int(f.alignment())).arg(tabs.join(u','));
}

// What a character's format changes on screen: its font, colours, lines, spacing, object, and the
// marks the editor draws cards, bars and bullets from.
QString drawn(const QTextCharFormat &f, bool blank)
{
    const auto colour = [](const QBrush &brush) { return brush.style() == Qt::NoBrush ? QStringLiteral("none") : brush.color().name(QColor::HexArgb); };
    QString s = QStringLiteral("font %1 %2pt w%3 %4 colour %5 on %6 underline %7 struck %8 spacing %9 object %10")
                    .arg(f.font().family()).arg(f.font().pointSizeF()).arg(f.font().weight()).arg(f.font().italic() ? u'i' : u'r')
                    .arg(blank ? QStringLiteral("-") : colour(f.foreground())).arg(colour(f.background())).arg(f.underlineStyle()).arg(f.fontStrikeOut())
                    .arg(f.fontLetterSpacing()).arg(f.objectType());
    for (const char *key : {"InkbayCodeBlock", "InkbayQuoteBlock", "InkbayVisualMarker"})
        if (f.hasProperty(RichText::DocumentBridge::displayKeyProperty(QString::fromLatin1(key))))
            s += u' ' + QString::fromLatin1(key);
    return s;
}

// The first place two documents draw differently: a block's text or format, or a run's format.
std::string firstDrawnDifference(const QTextDocument &shown, const QTextDocument &reopened)
{
    QTextBlock a = shown.begin(), b = reopened.begin();
    // The empty line after a note's last line break has no stored form of its own: reopening lays it
    // out as the line before it, where typing would go on, while typing leaves it as Return made it.
    const auto last = [](const QTextBlock &block) { return !block.next().isValid() && block.length() == 1 && block.previous().isValid(); };
    for (int number = 0; a.isValid() || b.isValid(); a = a.next(), b = b.next(), ++number) {
        if (a.isValid() && b.isValid() && last(a) && last(b))
            break;
        const std::string where = "paragraph " + std::to_string(number);
        if (!a.isValid() || !b.isValid())
            return where + ": only in " + (a.isValid() ? "the typed document" : "the reopened one");
        if (a.text() != b.text())
            return where + ": «" + a.text().toStdString() + "» typed, «" + b.text().toStdString() + "» reopened";
        if (drawn(a.blockFormat()) != drawn(b.blockFormat()))
            return where + " «" + a.text().toStdString() + "» is laid out\n  typed:    " + drawn(a.blockFormat()).toStdString() + "\n  reopened: "
                + drawn(b.blockFormat()).toStdString();
        // A blank line has no character of its own: its height comes from the format of its end.
        if (a.length() == 1 && drawn(a.charFormat(), true) != drawn(b.charFormat(), true))
            return where + " (blank) ends in\n  typed:    " + drawn(a.charFormat(), true).toStdString() + "\n  reopened: "
                + drawn(b.charFormat(), true).toStdString();
        const double typedHeight = shown.documentLayout()->blockBoundingRect(a).height();
        const double reopenedHeight = reopened.documentLayout()->blockBoundingRect(b).height();
        if (std::abs(typedHeight - reopenedHeight) > 0.5)
            return where + " «" + a.text().toStdString() + "» is " + std::to_string(typedHeight) + " high typed, "
                + std::to_string(reopenedHeight) + " reopened";
        for (int i = 0; i < a.length() - 1; ++i) {
            QTextCursor x(a), y(b);
            x.setPosition(a.position() + i + 1);
            y.setPosition(b.position() + i + 1);
            // A blank draws no ink: its colour is not compared.
            const bool blank = a.text().at(i).isSpace();
            if (drawn(x.charFormat(), blank) != drawn(y.charFormat(), blank))
                return where + " «" + a.text().toStdString() + "» at " + std::to_string(i) + " is drawn\n  typed:    " + drawn(x.charFormat(), blank).toStdString()
                    + "\n  reopened: " + drawn(y.charFormat(), blank).toStdString();
        }
    }
    return "same";
}

}  // namespace

// The table: how a writer starts a note, and the keys they go on with. After the last key, the note
// is stored and opened again in a new editor; the two must show the same.
TEST(DisplayMatchesStored, EveryTypedSequenceShowsWhatReopeningTheNoteShows)
{
    const struct Case {
        const char *name;
        QString keys;
    } cases[] = {
        {"four lines in a code block", QStringLiteral("/code{Return}let a = 1{Return}let b = 2{Return}let c = 3{Return}let d = 4")},
        {"a code block after text", QStringLiteral("before{Return}/code{Return}one{Return}two")},
        {"Backspace takes the bullet of a new item away", QStringLiteral("- milk{Return}{Backspace}plain")},
        {"Backspace takes the bullet of the first item away", QStringLiteral("- {Backspace}plain")},
        {"Backspace takes a nested bullet one level out", QStringLiteral("- milk{Return}{Tab}eggs{Return}{Backspace}more")},
        {"Backspace after a numbered marker", QStringLiteral("1. one{Return}{Backspace}plain")},
        {"a quote typed with its prefix", QStringLiteral("> said it")},
        {"a quote, then Return", QStringLiteral("> said it{Return}after")},
        {"a quote of two lines", QStringLiteral("> said it{Return}> and more")},
        {"a list, then leaving it", QStringLiteral("- milk{Return}eggs{Return}{Return}body")},
        {"a checklist", QStringLiteral("[] tea{Return}jam{Return}{Backspace}plain")},
        {"a heading, then body", QStringLiteral("# Title{Return}body")},
        {"a divider from the menu", QStringLiteral("text{Return}/divider{Return}after")},
        {"a blank line after a quote", QStringLiteral("> said it{Return}{Return}after")},
        {"two blank lines after a quote", QStringLiteral("> said it{Return}{Return}{Return}after")},
        {"a blank line after a quote of two lines", QStringLiteral("> said it{Return}> and more{Return}{Return}after")},
        {"a blank line after a heading", QStringLiteral("# Title{Return}{Return}body")},
        {"a blank line after a list", QStringLiteral("- milk{Return}{Return}{Return}body")},
        {"a blank line after a checklist", QStringLiteral("[] tea{Return}{Return}{Return}body")},
        {"a blank line after a divider", QStringLiteral("text{Return}/divider{Return}{Return}after")},
        {"a blank line after body text", QStringLiteral("text{Return}{Return}after")},
        {"a blank line typed into later", QStringLiteral("text{Return}{Return}after{Up}middle")},
        {"a line typed empty", QStringLiteral("text{Return}gone{Backspace}{Backspace}{Backspace}{Backspace}{Return}after")},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        OpenEditor typed(AttributedString{});
        typed.press(c.keys);
        const AttributedString stored = typed.stored();
        ASSERT_FALSE(stored.string().isEmpty()) << "nothing was handed over";
        OpenEditor reopened(stored);
        EXPECT_EQ(firstDrawnDifference(*typed.editor->textView()->document(), *reopened.editor->textView()->document()), "same")
            << "stored «" << stored.string().toStdString() << "»";
    });
}

}  // namespace EditorTest

namespace EditorTest {

// Return at the end of a quote leaves it: the next line, and a block made there, is stored without
// the quote's indent (a divider included, which takes its look from the line it is made on).
TEST(DisplayMatchesStored, BlocksMadeAfterAQuoteAreStoredOutsideIt)
{
    const struct {
        const char *name;
        QString keys;
        QString line;  // the stored line that must be outside the quote
    } cases[] = {
        {"a divider", QStringLiteral("> said it{Return}/divider{Return}"), QString(QChar(0x2500))},
        {"a divider, then text", QStringLiteral("> said it{Return}/divider{Return}after"), QStringLiteral("after")},
        {"a heading", QStringLiteral("> said it{Return}# Title"), QStringLiteral("Title")},
        {"a list", QStringLiteral("> said it{Return}- item"), QStringLiteral("• item")},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        OpenEditor typed(AttributedString{});
        typed.press(c.keys);
        const AttributedString stored = typed.stored();
        const qsizetype quote = stored.string().indexOf(QStringLiteral("said it"));
        const qsizetype line = stored.string().indexOf(c.line);
        ASSERT_GE(quote, 0);
        ASSERT_GT(line, quote) << "stored «" << stored.string().toStdString() << "»";
        const auto indent = [&](qsizetype at) {
            const auto &style = stored.attributesAt(at).paragraphStyle;
            return style ? style->firstLineHeadIndent : 0.0;
        };
        EXPECT_GE(indent(quote), 12) << "the quote keeps its indent";
        // A list item's indent is its own, from its marker; it never grows by the quote's 12.
        if (!c.line.startsWith(QStringLiteral("• "))) {
            EXPECT_EQ(indent(line), 0) << "stored «" << stored.string().toStdString() << "»";
        }
        OpenEditor reopened(stored);
        EXPECT_EQ(firstDrawnDifference(*typed.editor->textView()->document(), *reopened.editor->textView()->document()), "same");
    });
}

}  // namespace EditorTest

namespace EditorTest {

// A note that starts with code keeps the room above the card's buttons when its window sets the
// editor's inset (as opening it in the panel does), so it opens as it looked while typed.
TEST(DisplayMatchesStored, TheRoomAboveALeadingCodeBlockOutlastsTheWindowsInset)
{
    OpenEditor typed(AttributedString{});
    typed.editor->setVerticalTextInset(20);
    typed.press(QStringLiteral("/code{Return}let a = 1"));
    const double header = typed.editor->decorations().codeHeaderTopInset();
    ASSERT_GT(header, 0);
    EXPECT_EQ(typed.editor->textView()->verticalInset(), 20 + header);

    OpenEditor reopened(typed.stored());
    reopened.editor->setVerticalTextInset(20);
    EXPECT_EQ(reopened.editor->decorations().codeHeaderTopInset(), header);
    EXPECT_EQ(reopened.editor->textView()->verticalInset(), 20 + header);
    EXPECT_EQ(firstDrawnDifference(*typed.editor->textView()->document(), *reopened.editor->textView()->document()), "same");
}

}  // namespace EditorTest

namespace EditorTest {

// Plain text pasted into a code block takes the block's look as typed text does: its colour and the
// card's insets are what reopening the note shows, on the block's first line, in its middle and at
// its end, one line or several.
TEST(DisplayMatchesStored, PlainTextPastedIntoCodeShowsWhatReopeningTheNoteShows)
{
    const struct {
        const char *name;
        QString before;
        QString pasted;
        QString after;
    } cases[] = {
        {"one line into a new block", QStringLiteral("/code{Return}"), QStringLiteral("let a = 1"), QString()},
        {"lines into a new block", QStringLiteral("/code{Return}"), QStringLiteral("let a = 1\nlet b = 2\nlet c = 3"), QString()},
        {"lines after a typed line", QStringLiteral("/code{Return}first{Return}"), QStringLiteral("let a = 1\nlet b = 2"), QString()},
        {"one line, then typing on", QStringLiteral("/code{Return}"), QStringLiteral("let a = 1"), QStringLiteral("{Return}let b = 2")},
        {"lines, then typing on", QStringLiteral("text{Return}/code{Return}one"), QStringLiteral(" two\nthree"), QStringLiteral("{Return}four")},
    };
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        OpenEditor typed(AttributedString{});
        typed.press(c.before);
        typed.paste(c.pasted);
        typed.press(c.after);
        const AttributedString stored = typed.stored();
        ASSERT_TRUE(stored.string().contains(c.pasted)) << "stored «" << stored.string().toStdString() << "»";
        OpenEditor reopened(stored);
        EXPECT_EQ(firstDrawnDifference(*typed.editor->textView()->document(), *reopened.editor->textView()->document()), "same")
            << "stored «" << stored.string().toStdString() << "»";
    });
}

}  // namespace EditorTest
