// The open note's text over the window's glass: a key repaints the text's lines over a kept picture of
// the card and the glass behind them, and what the window then shows is what a repaint of everything
// shows, after a key and after every change of what lies behind the text.
#include "MainWindowTestSupport.h"
#include "X11TestDisplay.h"

#include "Inkbay/Design/AppStyle.h"
#include "Inkbay/Design/CachedBackdrop.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/MainWindow/Views/ContentView.h"
#include "Inkbay/MainWindow/Views/EditorPage.h"
#include "TableRows.h"

#include <QApplication>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

#include <functional>

namespace MainWindowTest {
namespace {

QPalette lookPalette(bool dark)
{
    QPalette palette = QApplication::palette();
    const QColor text = dark ? QColor(236, 236, 240) : QColor(28, 28, 32);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, dark ? QColor(30, 30, 34) : QColor(246, 246, 248));
    palette.setColor(QPalette::Base, dark ? QColor(40, 40, 46) : QColor(255, 255, 255));
    return palette;
}

// A translucent window with a glass of its own under the content, as the panel is: a rounded shape
// with stripes across and down it.
class GlassWindow final : public QWidget {
public:
    explicit GlassWindow(QWidget *content) : m_content(content)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        content->setParent(this);
    }
    double alpha = 0.8;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16), QColor(120, 160, 220, int(255 * alpha)));
        // Stripes of other colours and opacities across and down, so that a picture laid off by a pixel shows.
        for (int x = 0; x < width(); x += 7)
            painter.fillRect(QRect(x, 0, 3, height()), QColor(200 + x % 50, 120, 90, int(160 * alpha)));
        for (int y = 0; y < height(); y += 5)
            painter.fillRect(QRect(0, y, width(), 2), QColor(90, 200 - y % 40, 140, int(120 * alpha)));
    }
    void resizeEvent(QResizeEvent *) override { m_content->setGeometry(rect()); }

private:
    QWidget *m_content;
};

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// Counts the paint events every widget receives, seen from the application (no object is added to them).
class PaintsInApplication final : public QObject {
public:
    PaintsInApplication() { QCoreApplication::instance()->installEventFilter(this); }
    int of(const QObject *widget) const { return m_paints.value(widget); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        return false;
    }

private:
    QHash<const QObject *, int> m_paints;
};

QString longText()
{
    QString text = QStringLiteral("A note to type in\n");
    for (int i = 1; i <= 80; ++i)
        text += QStringLiteral("Line %1 of a note long enough to scroll, with words that wrap across the card\n").arg(i);
    return text;
}

// The window with the note open, its text focused, every repaint it asked for done.
struct OpenNote {
    StoreTest::StoreFixture f;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::unique_ptr<NoteStore> store;
    ContentView *view = nullptr;
    std::unique_ptr<GlassWindow> window;

    explicit OpenNote(bool dark)
    {
        Space work = f.space(QStringLiteral("Work"), {f.note(longText())});
        store = f.open(f.library({work}));
        store->setSurfaceOpacity(0.5);
        view = new ContentView(*store, scheduler);
        view->setPalette(lookPalette(dark));
        window = std::make_unique<GlassWindow>(view);
        window->setGeometry(60, 60, 420, 560);
        EXPECT_TRUE(store->prepareNoteForEditing(work.notes[0].id));
        store->setSelectedNote(work.notes[0].id);
        scheduler->advance(1000);
        window->show();
        EXPECT_TRUE(X11TestDisplay::exposed(*window));
        text()->setFocus();
        scheduler->advance(2000);
        painted();
    }
    EditorPage *page() const { return view->editorPage(); }
    PasteTextView *text() const { return view->hostedEditor()->textView(); }
    // Lets every repaint the window asked for happen, then returns its pixels as its backing store has them.
    QImage painted() const
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        QCoreApplication::processEvents();
        return window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The same window with everything in it repainted, the text over its backdrop drawn anew.
    QImage repaintedWhole() const
    {
        CachedBackdrop *backdrop = page()->textBackdrop();
        const bool enabled = backdrop && backdrop->isEnabled();
        if (backdrop)
            backdrop->setEnabled(false);
        window->repaint();
        const QImage whole = painted();
        if (backdrop)
            backdrop->setEnabled(enabled);
        painted();
        return whole;
    }
};

struct Difference {
    QRect bounds;
    int pixels = 0;
    QPoint first;
    QRgb was = 0, is = 0;
};

Difference difference(const QImage &a, const QImage &b)
{
    Difference d;
    if (a.size() != b.size()) {
        d.bounds = QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
        d.pixels = -1;
        return d;
    }
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (d.pixels == 0) {
                    d.first = QPoint(x, y);
                    d.was = a.pixel(x, y);
                    d.is = b.pixel(x, y);
                }
                d.bounds |= QRect(x, y, 1, 1);
                ++d.pixels;
            }
    return d;
}

class CaretStill : public ::testing::Test {
protected:
    // A caret that does not blink is drawn alike in both pictures.
    void SetUp() override
    {
        m_flash = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
    }
    void TearDown() override { QApplication::setCursorFlashTime(m_flash); }

private:
    int m_flash = 0;
};

using TextBackdrop = CaretStill;

TEST_F(TextBackdrop, AKeyRepaintsNoWidgetBehindTheText)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        OpenNote n(dark);
        ASSERT_TRUE(n.page() && n.view->hostedEditor());
        QList<std::pair<const char *, PaintCounter *>> behind{{"the window's glass", new PaintCounter(n.window.get())},
                                                               {"the page's surface", new PaintCounter(n.view)},
                                                               {"the note's card", new PaintCounter(n.page()->card())}};
        auto *text = new PaintCounter(n.text()->viewport());
        CachedBackdrop *backdrop = n.page()->textBackdrop();
        ASSERT_TRUE(backdrop);
        const int renders = backdrop->renders();
        // Keys in quick succession, as a typist gives them (a pause hands the text over to the store).
        for (const QString &keys : {QStringLiteral("x"), QStringLiteral("yz"), QStringLiteral(" w")}) {
            QTest::keyClicks(n.text(), keys);
            n.painted();
        }
        EXPECT_GT(text->paints, 0) << "the typed letters were drawn";
        for (const auto &[name, counter] : behind)
            EXPECT_EQ(counter->paints, 0) << name << " was repainted under a key";
        EXPECT_EQ(backdrop->renders(), renders) << "the picture behind the text was kept";
    }
}

// Nothing laid over the text (the tour's unlit ring over the card, the header, the resize zones) takes
// part in a key's repaint: only the text and its scroll bar are drawn.
TEST_F(TextBackdrop, AKeyRepaintsOnlyTheTextAndItsScrollBar)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        OpenNote n(dark);
        ASSERT_TRUE(n.page() && n.view->hostedEditor());
        QScrollBar *bar = n.text()->verticalScrollBar();
        const QList<const QObject *> drawnByAKey{n.text()->viewport(), bar, bar->parentWidget()};
        PaintsInApplication paints;
        for (const QString &keys : {QStringLiteral("x"), QStringLiteral("yz"), QStringLiteral(" w")}) {
            QTest::keyClicks(n.text(), keys);
            n.painted();
        }
        EXPECT_GT(paints.of(n.text()->viewport()), 0) << "the typed letters were drawn";
        QList<QWidget *> everyWidget = n.window->findChildren<QWidget *>();
        everyWidget.append(n.window.get());
        for (QWidget *widget : std::as_const(everyWidget)) {
            if (drawnByAKey.contains(widget))
                continue;
            EXPECT_EQ(paints.of(widget), 0) << widget->metaObject()->className() << " \"" << widget->objectName().toStdString()
                                            << "\" was repainted under a key";
        }
    }
}

// Under the program's style the text's scroll bar lies over its right inset, where the text draws
// nothing. A key's repaint stays off it, whether the key changed its line alone or moved the lines
// after it: the bar is not drawn (a widget over the text would have the whole window's tree walked
// for every key), and what the window shows is still what a repaint of everything shows.
TEST_F(TextBackdrop, AKeyLeavesTheOverlayScrollBarUndrawn)
{
    AppDesign::installStyle();
    const struct {
        const char *name;
        std::function<void(OpenNote &)> type;
        bool heightChanges;  // the bar's range changes with the text's height: the bar is drawn anew
    } keys[] = {
        {"letters at the end of a line",
         [](OpenNote &n) {
             for (const QString &keys : {QStringLiteral("x"), QStringLiteral("yz"), QStringLiteral(" w")})
                 QTest::keyClicks(n.text(), keys);
         },
         false},
        {"a letter in a wrapped line",
         [](OpenNote &n) {
             QTest::keyClick(n.text(), Qt::Key_Down);
             QTest::keyClick(n.text(), Qt::Key_Home);
             QTest::keyClicks(n.text(), QStringLiteral("x"));
         },
         false},
        {"words pushing a line's words onto another line", [](OpenNote &n) { QTest::keyClicks(n.text(), QStringLiteral(" and a good many more words than fit")); }, true},
        {"a return", [](OpenNote &n) { QTest::keyClick(n.text(), Qt::Key_Return); }, true},
        {"a backspace joining two lines",
         [](OpenNote &n) {
             QTest::keyClick(n.text(), Qt::Key_Down);
             QTest::keyClick(n.text(), Qt::Key_Home);
             QTest::keyClick(n.text(), Qt::Key_Backspace);
         },
         true},
    };
    for (const bool dark : {false, true})
        forEachRow(keys, [&](const auto &key) {
            SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + key.name);
            OpenNote n(dark);
            ASSERT_TRUE(n.page() && n.page()->textBackdrop());
            QScrollBar *bar = n.text()->verticalScrollBar();
            QWidget *strip = bar->parentWidget();
            ASSERT_TRUE(strip && strip->isVisible() && strip->geometry().intersects(n.text()->viewport()->geometry()))
                << "the bar does not lie over the text";
            QTextCursor caret = n.text()->textCursor();
            caret.movePosition(QTextCursor::Start);
            caret.movePosition(QTextCursor::EndOfBlock);
            n.text()->setTextCursor(caret);
            n.painted();
            const double height = n.text()->document()->size().height();
            PaintsInApplication paints;
            key.type(n);
            n.painted();
            EXPECT_GT(paints.of(n.text()->viewport()), 0) << "the key's change was drawn";
            EXPECT_EQ(n.text()->document()->size().height() != height, key.heightChanges) << "the text's height changed";
            if (!key.heightChanges) {
                EXPECT_EQ(paints.of(bar), 0) << "the scroll bar was drawn under a key";
                EXPECT_EQ(paints.of(strip), 0) << "the scroll bar's strip was drawn under a key";
            }
            n.scheduler->advance(2000);
            const QImage shown = n.painted();
            const Difference stale = difference(shown, n.repaintedWhole());
            EXPECT_EQ(stale.pixels, 0) << "stale pixels within " << stale.bounds.x() << ',' << stale.bounds.y() << ' ' << stale.bounds.width()
                                       << 'x' << stale.bounds.height();
        });
}

// A scroll of the text repaints the text alone over the picture it keeps: nothing behind it is drawn,
// not even the glass beside the card's rounded corners, and the widgets placed on the text move with it.
struct Scroll {
    const char *name;
    std::function<int(QScrollBar &)> to;
};

const Scroll scrolls[] = {
    {"a little down", [](QScrollBar &bar) { return bar.value() + 57; }},
    {"a page down", [](QScrollBar &bar) { return bar.value() + bar.pageStep(); }},
    {"a little back up", [](QScrollBar &bar) { return bar.value() - 31; }},
    {"to the end", [](QScrollBar &bar) { return bar.maximum(); }},
};

TEST_F(TextBackdrop, AScrollRepaintsOnlyTheTextOverThePictureItKeeps)
{
    // The program's style: its bar lies over the text's edge and shows only while it is used.
    AppDesign::installStyle();
    for (const bool dark : {false, true})
        forEachRow(scrolls, [&](const Scroll &scroll) {
            SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + scroll.name);
            OpenNote n(dark);
            ASSERT_TRUE(n.page() && n.page()->textBackdrop());
            QScrollBar *bar = n.text()->verticalScrollBar();
            bar->setValue(200);
            auto *placed = new QWidget(n.text()->viewport());
            placed->setGeometry(30, 140, 8, 8);
            placed->show();
            n.painted();
            QList<std::pair<const char *, PaintCounter *>> behind{{"the window's glass", new PaintCounter(n.window.get())},
                                                                   {"the page's surface", new PaintCounter(n.view)},
                                                                   {"the note's card", new PaintCounter(n.page()->card())}};
            auto *text = new PaintCounter(n.text()->viewport());
            CachedBackdrop *backdrop = n.page()->textBackdrop();
            const int renders = backdrop->renders();
            const int from = bar->value();
            bar->setValue(scroll.to(*bar));
            const int by = bar->value() - from;
            ASSERT_NE(by, 0) << "the text scrolled";
            n.painted();
            EXPECT_GT(text->paints, 0) << "the scrolled text was drawn";
            for (const auto &[name, counter] : behind)
                EXPECT_EQ(counter->paints, 0) << name << " was repainted under a scroll";
            EXPECT_EQ(backdrop->renders(), renders) << "the picture behind the text was kept";
            EXPECT_EQ(placed->pos(), QPoint(30, 140 - by)) << "a widget on the text moved with it";
        });
}

// What the window shows after each change is what a repaint of everything shows.
struct Change {
    const char *name;
    std::function<void(OpenNote &)> make;
};

const Change changes[] = {
    {"a letter typed", [](OpenNote &n) { QTest::keyClicks(n.text(), QStringLiteral("x")); }},
    {"a return typed", [](OpenNote &n) { QTest::keyClick(n.text(), Qt::Key_Return); }},
    {"the text scrolled down",
     [](OpenNote &n) { n.text()->verticalScrollBar()->setValue(n.text()->verticalScrollBar()->value() + 57); }},
    {"the text scrolled back up",
     [](OpenNote &n) {
         n.text()->verticalScrollBar()->setValue(300);
         n.painted();
         n.text()->verticalScrollBar()->setValue(211);
     }},
    {"the window resized",
     [](OpenNote &n) {
         const X11TestDisplay::ServerGeometryWatch server(*n.window);
         const QSize to(n.window->width() + 36, n.window->height() - 48);
         n.window->resize(to);
         EXPECT_TRUE(server.exposedAt(to));
     }},
    {"the other appearance", [](OpenNote &n) {
         n.view->setPalette(lookPalette(GlassPainter::isDark(n.view->palette()) ? false : true));
         QTest::keyClicks(n.text(), QStringLiteral("x"));
     }},
    {"the window's glass thinned", [](OpenNote &n) {
         n.window->alpha = 0.4;
         n.window->update();
         QTest::keyClicks(n.text(), QStringLiteral("x"));
     }},
    {"the page's surface opacity changed", [](OpenNote &n) {
         n.store->setSurfaceOpacity(0.9);
         n.scheduler->advance(1000);
         QTest::keyClicks(n.text(), QStringLiteral("x"));
     }},
    {"the note's background opacity changed", [](OpenNote &n) {
         NoteAppearance appearance = n.store->noteAppearance();
         appearance.backgroundOpacity = appearance.backgroundOpacity > 0.5 ? 0.2 : 0.9;
         n.store->setNoteAppearance(appearance);
         n.scheduler->advance(1000);
         QTest::keyClicks(n.text(), QStringLiteral("x"));
     }},
};

TEST_F(TextBackdrop, WhatTheWindowShowsIsARepaintOfEverything)
{
    for (const bool dark : {false, true})
        forEachRow(changes, [&](const Change &change) {
            SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + change.name);
            OpenNote n(dark);
            ASSERT_TRUE(n.page() && n.page()->textBackdrop());
            QTest::keyClicks(n.text(), QStringLiteral("ab"));
            n.painted();
            change.make(n);
            n.scheduler->advance(2000);
            const QImage shown = n.painted();
            const QImage whole = n.repaintedWhole();
            const Difference stale = difference(shown, whole);
            EXPECT_EQ(stale.pixels, 0) << "stale pixels within " << stale.bounds.x() << ',' << stale.bounds.y() << ' '
                                       << stale.bounds.width() << 'x' << stale.bounds.height() << ", first at " << stale.first.x() << ','
                                       << stale.first.y() << ": " << std::hex << stale.was << " shown, " << stale.is << " repainted";
            if (stale.pixels != 0 && qEnvironmentVariableIsSet("INKBAY_REPAINT_PICTURES")) {
                shown.save(QStringLiteral("/tmp/backdrop-shown.png"));
                whole.save(QStringLiteral("/tmp/backdrop-whole.png"));
            }
        });
}

}  // namespace
}  // namespace MainWindowTest
