#pragma once

#include "Inkbay/App/AppDelegate.h"
#include "Inkbay/App/NotesPanel.h"
#include "Inkbay/Diagnostics/CrashDiagnostics.h"
#include "Inkbay/Library/LibraryDatabase.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace ShellTest {

using namespace Inkbay;

// Answers the shell's questions with what the test chose, and remembers them.
struct FakeAlerts final : AlertPort {
    QList<QStringList> informed;  // message, informative
    QList<QStringList> asked;     // message, informative, buttons...
    QList<QStringList> notified;  // message, informative
    int answer = 0;
    void inform(const QString &message, const QString &informative) override { informed.append({message, informative}); }
    QList<QWidget *> notifiedOver;  // the owner of each notice
    void notify(const QString &message, const QString &informative, QWidget *owner) override
    {
        notified.append({message, informative});
        notifiedOver.append(owner);
    }
    int ask(const QString &message, const QString &informative, const QStringList &buttons) override
    {
        asked.append(QStringList{message, informative} + buttons);
        return answer;
    }
};

// A shell over a real store in a temporary folder, with virtual time and answered alerts.
struct ShellFixture {
    QTemporaryDir dir;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    NotificationCenter center{scheduler};
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>();
    CrashDiagnostics diagnostics{dir.filePath(QStringLiteral("Diagnostics"))};
    Timestamp now{800000000};
    int terminations = 0;
    int cloudStarts = 0;
    std::unique_ptr<AppDelegate> app;

    QString libraryFolder() const { return dir.filePath(QStringLiteral("Quillnest")); }
    QString defaultsFile() const { return dir.filePath(QStringLiteral("defaults.json")); }

    AppEnvironment environment(const QStringList &arguments)
    {
        AppEnvironment env;
        env.arguments = arguments;
        env.libraryFolder = libraryFolder();
        env.defaultsFile = defaultsFile();
        env.scheduler = scheduler;
        env.alerts = alerts;
        env.diagnostics = &diagnostics;
        env.clock = [this] { return now; };
        env.storeEnvironment.clock = [this] { return now; };
        env.terminate = [this] { ++terminations; };
        env.startCloud = [this](NoteStore &) { ++cloudStarts; };
        env.notifications = &center;
        env.watchOutsideClicks = false;
        return env;
    }

    AppDelegate &launch(const QStringList &arguments = {}, const std::function<void(AppEnvironment &)> &adjust = {})
    {
        AppEnvironment env = environment(arguments);
        if (adjust)
            adjust(env);
        app = std::make_unique<AppDelegate>(std::move(env));
        app->setApplicationActiveForTesting(true);
        launched = app->launch();
        return *app;
    }
    bool launched = false;

    // Ends the running shell the way a quit does, so the next launch reads what was stored.
    void relaunch(const QStringList &arguments = {})
    {
        app->saveNow();
        app.reset();
        launch(arguments);
    }

    Library stored() const
    {
        LibraryDatabase db(QDir(libraryFolder()).filePath(QStringLiteral("library.sqlite")), 16777216, 25165824);
        return db.load();
    }

    ~ShellFixture()
    {
        app.reset();
        diagnostics.finishCleanly(now);
    }
};

// The plain text a library holds for a note; empty when the note is not there.
inline QString storedText(const Library &library, const QUuid &id)
{
    for (const Space &space : library.spaces)
        for (const Note &note : space.notes)
            if (note.id == id)
                return note.text;
    return {};
}

}  // namespace ShellTest
