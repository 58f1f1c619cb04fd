// Group headers dragged with the platform's drag and drop on a real X display with openbox, driven by
// xdotool as a hand would: the new order reaches the library file, and Escape leaves nothing dragged.
#include "MainWindowTestSupport.h"

#include "Inkbay/MainWindow/List/NoteDrag.h"
#include "Inkbay/MainWindow/List/NoteListContent.h"
#include "Inkbay/MainWindow/List/NoteListView.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include "LibraryReadBack.h"
#include "X11TestDisplay.h"

using namespace MainWindowTest;

namespace {

// Work holds six notes in three groups, G, H and K, of two notes each, all open.
struct GroupedPanel {
    QUuid g, h, k;
    Window w;
    QWidget panel{nullptr, Qt::Tool | Qt::FramelessWindowHint};
    NoteListView *list = nullptr;
    bool sawGroupDragged = false;

    GroupedPanel()
        : w([this](Library &library) {
              Space &work = library.spaces[0];
              for (const char *text : {"zeta", "eta", "theta"}) {
                  work.notes.append(Note::make(QUuid::createUuid(), Timestamp{1}));
                  work.notes.last().text = QString::fromLatin1(text);
              }
              g = QUuid::createUuid();
              h = QUuid::createUuid();
              k = QUuid::createUuid();
              const auto ids = [&work](int first) { return QList<QUuid>{work.notes[first].id, work.notes[first + 1].id}; };
              work.groups = {NoteGroup{g, QStringLiteral("G"), ids(0), false}, NoteGroup{h, QStringLiteral("H"), ids(2), false},
                             NoteGroup{k, QStringLiteral("K"), ids(4), false}};
          })
    {
        auto *column = new QVBoxLayout(&panel);
        column->setContentsMargins(0, 0, 0, 0);
        list = new NoteListView(*w.controller, &panel);
        column->addWidget(list);
        // The drag runs in the platform's own event loop: what the window went through is recorded here.
        QObject::connect(w.controller.get(), &ContentController::changed, list, [this] {
            if (w.state().draggedGroup)
                sawGroupDragged = true;
        });
        panel.resize(420, 900);
        panel.move(100, 40);
    }

    QStringList groupNames() const
    {
        QStringList names;
        for (const NoteGroup &group : w.store->currentSpace().groups)
            names << group.name;
        return names;
    }
    // A point of the list in the panel's coordinates.
    QPoint inPanel(const QPointF &viewportPoint) const { return list->viewport()->mapTo(&panel, viewportPoint.toPoint()); }
    QPoint header(const QUuid &group) const { return inPanel(list->viewportFrame(groupHeaderIdentity(group)).center()); }
    QPoint card(int note) const
    {
        return inPanel(list->viewportFrame(spaceCardIdentity(w.store->currentSpace().notes[note].id)).center());
    }
    // The group names of the first space as the library file holds them, read by the sqlite3 tool.
    QString storedGroupOrder() const
    {
        const QString file = QDir(w.f.folder()).filePath(QStringLiteral("library.sqlite"));
        return LibraryReadBack::column(file, QStringLiteral("SELECT group_concat(json_extract(g.value, '$.name'), ',') FROM metadata, "
                                                            "json_each(CAST(metadata.value AS TEXT), '$.spaces[0].groups') AS g "
                                                            "WHERE metadata.key = 'manifest'"))
            .value(0);
    }
};

class GroupDragOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under Xvfb (scripts/with-services.sh)";
        for (const char *tool : {"openbox", "xdotool", "xprop", "sqlite3"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " is missing";
        ASSERT_TRUE(X11TestDisplay::windowManagerRunning());
        x = std::make_unique<GroupedPanel>();
        x->panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&x->panel, faultDeadlineMs));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&x->panel));
        ASSERT_EQ(x->groupNames(), (QStringList{"G", "H", "K"}));
    }
    void TearDown() override
    {
        if (driver.state() != QProcess::NotRunning) {
            driver.kill();
            driver.waitForFinished(2000);
        }
        X11TestDisplay::run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        x.reset();
    }
    bool driverFinished() { return QTest::qWaitFor([this] { return driver.state() == QProcess::NotRunning; }, faultDeadlineMs); }

    std::unique_ptr<GroupedPanel> x;
    QProcess driver;
};

TEST_F(GroupDragOnX11, AHeaderDraggedBelowAnotherGroupReordersAndTheLibraryFileKeepsIt)
{
    // G's header is carried down over H and into K's section, onto K's last card.
    const QPoint from = x->header(x->g);
    const QPoint to = x->card(5);
    X11Session::Drag drag(from, to - from, 24, 0.03);
    drag.window = QString::number(x->panel.winId());
    X11Session::current().dragInBackground(driver, drag);
    ASSERT_TRUE(driverFinished());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !x->w.state().draggedGroup; }, faultDeadlineMs));
    EXPECT_TRUE(x->sawGroupDragged) << "the header started a drag";
    EXPECT_EQ(x->groupNames(), (QStringList{"H", "G", "K"}));
    QString stored;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (stored = x->storedGroupOrder()) == QLatin1String("H,G,K"); }, faultDeadlineMs));
    EXPECT_EQ(stored, "H,G,K");
}

TEST_F(GroupDragOnX11, AHeaderDragCancelledWithEscapeLeavesNothingDimmed)
{
    // A few points down, inside G's own section, then Escape with the button still down: the key alone
    // ends the drag.
    X11Session::Drag drag(x->header(x->g), QPoint(0, 16), 4, 0.03);
    drag.window = QString::number(x->panel.winId());
    drag.beforeRelease = {QStringLiteral("key"), QStringLiteral("Escape")};
    drag.release = false;
    X11Session::current().dragInBackground(driver, drag);
    ASSERT_TRUE(driverFinished());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !x->w.state().draggedGroup; }, faultDeadlineMs));
    EXPECT_TRUE(x->sawGroupDragged) << "the header started a drag";
    EXPECT_FALSE(GroupDrag::backgroundAccepts(x->w.state())) << "the list no longer takes drops";
    EXPECT_EQ(x->groupNames(), (QStringList{"G", "H", "K"}));
    EXPECT_EQ(x->storedGroupOrder(), "G,H,K");
}

}  // namespace
