// What an edit repaints on a private X display: the window's pixels after the view repainted only what
// the edit changed are those of a repaint of everything, for every kind of block and every kind of edit.
#include "X11TestDisplay.h"

#include "GoldenNote.h"
#include "TestPalettes.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QApplication>
#include <QBuffer>
#include <QScrollBar>
#include <QFontMetricsF>
#include <QTextCursor>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>
#include <QScreen>
#include <gtest/gtest.h>

#include <functional>

using namespace EditorTest;

namespace {

// Every kind of block the editor draws, after a title, a long paragraph that wraps, right-to-left text and emoji.
AttributedString everyKind()
{
    AttributedString s;
    s.append(QStringLiteral("Title\n"), body());
    s.append(QStringLiteral("Plain words of a paragraph that goes on for a while, wrapping over several lines ").repeated(3)
                 + QStringLiteral("and ends here.\n"),
             body());
    s.append(QStringLiteral("שלום עולם, זו שורה ארוכה בכיוון מימין לשמאל שנמשכת ונשברת לשורה נוספת\n"), body());
    s.append(QStringLiteral("Emoji 😀 and 👍🏽 and 🇫🇷 in a line\n"), body());
    QImage photo(160, 90, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixelColor(x, y, QColor(40 + x, 90 + y, 200 - x / 2, 140 + y));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    Attributes picture = body();
    picture.attachment = Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("0B5E2A7C-1D4F-4E8A-9C3B-5A6D7E8F9012.png"), png,
                                    QRectF(0, 0, 160, 90)};
    s.append(QStringLiteral("Above the photo\n"), body());
    s.append(QString(QChar(AttachmentCharacter)), picture);
    s.append(QStringLiteral("\nBelow the photo\n"), body());
    // The stored note's own picture is two pixels, drawn scaled: its edge blends with whatever the clip
    // leaves around it. The photo above stands for pictures.
    AttributedString golden = goldenNote();
    golden.deleteCharacters(Range{golden.string().indexOf(QChar(AttachmentCharacter)), 2});
    s.append(golden);
    return s;
}

struct Kind {
    const char *name;
    QString at;  // the edit is made a little into the first place this text is shown
    int into;
};

const Kind kinds[] = {
    {"body text", QStringLiteral("Body with"), 2},
    {"a wrapping paragraph", QStringLiteral("Plain words"), 3},
    {"a heading", QStringLiteral("Heading two"), 3},
    {"a bullet", QStringLiteral("bullet"), 2},
    {"a numbered item", QStringLiteral("two"), 1},
    {"an open checklist item", QStringLiteral("open task"), 2},
    {"a ticked checklist item", QStringLiteral("done task"), 2},
    {"a quote", QStringLiteral("wise quote"), 2},
    {"a code card", QStringLiteral("b = 2"), 1},
    {"a link", QStringLiteral("write to me"), 3},
    {"the line after a photo", QStringLiteral("Below the photo"), 2},
    {"the line before a photo", QStringLiteral("Above the photo"), 2},
    {"right-to-left text", QStringLiteral("עולם"), 2},
    {"emoji", QStringLiteral("and 👍"), 4},
};

struct Shown {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::unique_ptr<RichEditor> editor;
    explicit Shown(bool dark)
    {
        const AttributedString note = everyKind();
        editor = std::make_unique<RichEditor>(RichEditor::Note{QUuid::createUuid(), writeRtfd(note), note.string(), {}}, appearance(15), scheduler,
                                              [](const AttributedString &, const QMap<QString, QByteArray> &) {});
        editor->setPalette(TestPalettes::forAppearance(dark));
        editor->setGeometry(40, 40, 440, 560);
        editor->show();
        editor->activateWindow();
    }
    ~Shown() { editor->slashMenu().closeSlashMenu(); }
    PasteTextView *view() const { return editor->textView(); }
    int position(const Kind &kind) const
    {
        const qsizetype at = editor->text().string().indexOf(kind.at);
        return at < 0 ? -1 : editor->text().documentPosition(at + kind.into);
    }
    void caretTo(int position, int anchor = -1)
    {
        QTextCursor c = view()->textCursor();
        c.setPosition(anchor < 0 ? position : anchor);
        if (anchor >= 0)
            c.setPosition(position, QTextCursor::KeepAnchor);
        view()->setTextCursor(c);
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view(), key, modifiers); }
    // Lets every repaint the view asked for happen, then returns the window's pixels as the display has them.
    QImage painted() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        QCoreApplication::processEvents();
        return editor->screen()->grabWindow(editor->winId()).toImage();
    }
};

// In a block of several lines, one letter into a line whose first letter fits at the end of the line
// above: a space there sends that letter up a line.
int whereASpacePullsUp(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    const QTextLayout *layout = block.layout();
    for (int i = 1; layout && i < layout->lineCount(); ++i) {
        const QTextLine above = layout->lineAt(i - 1);
        const int start = block.position() + layout->lineAt(i).textStart();
        QTextCursor letter(const_cast<QTextDocument *>(&document));
        letter.setPosition(start + 1);
        const QFontMetricsF metrics(letter.charFormat().font());
        if (above.width() - above.naturalTextWidth() > metrics.horizontalAdvance(document.characterAt(start)) + 3 * metrics.horizontalAdvance(u' '))
            return start + 1;
    }
    return position;
}

struct Edit {
    const char *name;
    // Where the caret goes (with the selection's other end), from a place in the block.
    std::function<std::pair<int, int>(const QTextDocument &, int position)> place;
    std::function<void(Shown &)> make;
};

std::pair<int, int> caret(const QTextDocument &, int position) { return {position, -1}; }

const Edit edits[] = {
    {"a letter typed", caret, [](Shown &e) { QTest::keyClicks(e.view(), QStringLiteral("x")); }},
    {"a space", [](const QTextDocument &d, int p) { return std::pair{whereASpacePullsUp(d, p), -1}; },
     [](Shown &e) { QTest::keyClicks(e.view(), QStringLiteral(" ")); }},
    {"a return", caret, [](Shown &e) { e.key(Qt::Key_Return); }},
    {"a backspace joining the line to the one above", [](const QTextDocument &d, int p) { return std::pair{d.findBlock(p).position(), -1}; },
     [](Shown &e) { e.key(Qt::Key_Backspace); }},
    {"a selection over lines deleted",
     [](const QTextDocument &d, int p) {
         const QTextBlock next = d.findBlock(p).next();
         return std::pair{next.isValid() ? std::min(next.position() + 2, next.position() + next.length() - 1) : p + 1, p};
     },
     [](Shown &e) { e.key(Qt::Key_Delete); }},
    {"a word typed and undone", caret,
     [](Shown &e) {
         QTest::keyClicks(e.view(), QStringLiteral("word"));
         e.key(Qt::Key_Z, Qt::ControlModifier);
     }},
};

// Where two pictures differ: the bounds of the differing pixels and how many there are.
struct Difference {
    QRect bounds;
    int pixels = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return {QRect(QPoint(0, 0), a.size().expandedTo(b.size())), -1};
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                d.bounds |= QRect(x, y, 1, 1);
                ++d.pixels;
            }
    return d;
}

}  // namespace

TEST(X11EditRepaint, WhatAnEditRepaintsLeavesTheWindowAsARepaintOfEverythingWould)
{
    // A caret that does not blink is drawn alike in both pictures.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    for (const bool dark : {false, true})
        for (const Kind &kind : kinds)
            forEachRow(edits, [&](const Edit &edit) {
                SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + kind.name + ", " + edit.name);
                Shown e(dark);
                ASSERT_TRUE(waitFor([&] { return e.editor->windowHandle() && e.editor->windowHandle()->isExposed(); }));
                e.scheduler->advance(2000);
                e.view()->setFocus();
                const int position = e.position(kind);
                ASSERT_GE(position, 0);
                const QString before = e.editor->text().string();
                // The caret in place, its line in the middle of the view with the lines above it in sight.
                const auto [at, anchor] = edit.place(*e.view()->document(), position);
                e.caretTo(at, anchor);
                QScrollBar *scroll = e.view()->verticalScrollBar();
                scroll->setValue(scroll->value() + e.view()->cursorRect().center().y() - e.view()->viewport()->height() / 2);
                e.painted();
                edit.make(e);
                e.scheduler->advance(2000);
                const QImage narrowed = e.painted();
                // The text's own repaint paints every surface under it.
                e.view()->viewport()->repaint();
                const QImage whole = e.painted();
                const bool undone = std::string(edit.name) == "a word typed and undone";
                EXPECT_EQ(e.editor->text().string() == before, undone) << "the edit was made, or undone";
                const Difference stale = difference(narrowed, whole);
                EXPECT_EQ(stale.pixels, 0) << "stale pixels within " << stale.bounds.x() << ',' << stale.bounds.y() << ' ' << stale.bounds.width() << 'x'
                                           << stale.bounds.height();
                if (stale.pixels != 0 && qEnvironmentVariableIsSet("INKBAY_REPAINT_PICTURES")) {
                    narrowed.save(QStringLiteral("/tmp/repaint-narrowed.png"));
                    whole.save(QStringLiteral("/tmp/repaint-whole.png"));
                }
            });
    QApplication::setCursorFlashTime(flash);
}
