#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"
#include "StoreTestSupport.h"

#include <QImage>
#include <QStringList>
#include <gtest/gtest.h>

namespace MainWindowTest {

using namespace Inkbay;
using namespace Inkbay::MainWindow;

// The window's own editor as the core sees it: what was asked of it, in order.
struct FakeEditor final : EditorPort {
    std::optional<QUuid> showing;  // the note the hosted editor shows
    bool retiring = false;
    QStringList calls;
    int snapshotWidth = 300;
    int snapshotsTaken = 0;

    bool hasActiveEditor(const QUuid &noteID) const override { return showing == noteID && !retiring; }
    void flushPendingChange() override { calls.append(QStringLiteral("flush")); }
    void retireForNavigation() override
    {
        calls.append(QStringLiteral("retire"));
        retiring = true;
    }
    QImage windowSnapshot() override { return picture(); }
    QImage editorSnapshot() override { return picture(); }
    QImage picture()
    {
        QImage image(snapshotWidth, 200, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv((++snapshotsTaken * 40) % 360, 200, 200));
        return image;
    }
};

struct FakeShell final : ShellPort {
    QStringList calls;
    void openZenMode() override { calls.append(QStringLiteral("zen")); }
    void openSettings() override { calls.append(QStringLiteral("settings")); }
    void hidePanel() override { calls.append(QStringLiteral("hide")); }
};

struct FakeSound final : SoundPort {
    QList<QUuid> played;
    void play(const QUuid &spaceID, double, SpaceSoundStyle) override { played.append(spaceID); }
};

struct FakeHaptics final : HapticsPort {
    QStringList played;
    void generic() override { played.append(QStringLiteral("generic")); }
    void created() override { played.append(QStringLiteral("created")); }
};

// A library of three spaces (Work with three notes, Home with one, Old archived with one), a real store
// over it, virtual time and a controller with fake ports.
struct Window {
    StoreTest::StoreFixture f;
    FakeScheduler scheduler;
    FakeEditor editor;
    FakeShell shell;
    FakeSound sound;
    FakeHaptics haptics;
    Space work, home, old;
    std::unique_ptr<NoteStore> store;
    std::unique_ptr<ContentController> controller;
    QList<WindowAnimation> animations;
    int headerUpdates = 0;

    // `lazy`: the store keeps rich text in the database until a note is opened.
    explicit Window(const std::function<void(Library &)> &adjust = {}, bool lazy = false)
    {
        work = f.space(QStringLiteral("Work"), {f.note(QStringLiteral("alpha")), f.note(QStringLiteral("beta")), f.note(QStringLiteral("gamma"))});
        home = f.space(QStringLiteral("Home"), {f.note(QStringLiteral("delta"))});
        old = f.space(QStringLiteral("Old"), {f.note(QStringLiteral("epsilon"))}, true);
        Library library = f.library({work, home, old});
        if (adjust)
            adjust(library);
        store = f.open(library);
        if (lazy) {
            store.reset();
            store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0, 0, f.environment());
        }
        controller = std::make_unique<ContentController>(*store, scheduler,
                                                         ContentController::Ports{&editor, &shell, &sound, &haptics});
        QObject::connect(controller.get(), &ContentController::changed, [this](WindowAnimation a) { animations.append(a); });
        QObject::connect(controller.get(), &ContentController::headerControlsUpdateRequested, [this] { ++headerUpdates; });
    }

    // The controller goes first: going away is an event it still reports to this window.
    ~Window() { controller.reset(); }

    const ContentState &state() const { return controller->state(); }
    QUuid noteID(const Space &space, int index) const { return space.notes[index].id; }

    // Opens a note from the list as the note list does, with the hosted editor showing it.
    void open(const QUuid &id)
    {
        ASSERT_TRUE(store->prepareNoteForEditing(id));
        store->setSelectedNote(id);
        editor.showing = id;
        editor.retiring = false;
    }
    // What the window hosts after the page changed: a fresh editor for the open note.
    void editorFollowsStore()
    {
        editor.showing = store->selectedNote();
        editor.retiring = false;
    }
    bool animated(WindowAnimation a) const { return animations.contains(a); }
};

}  // namespace MainWindowTest
