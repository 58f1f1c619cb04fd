/*
 * Builds the launch settings of the running program, storing the cloud start and the migration as
 * callbacks that do nothing until they are called.
 */
#include "Inkbay/App/AppDelegate.h"

#include "Inkbay/App/Core/DesktopSession.h"
#include "Inkbay/App/Core/InstallationMigration.h"

#include "Inkbay/Cloud/Sync/CloudSyncController.h"
#include "Inkbay/Diagnostics/CrashDiagnostics.h"

namespace Inkbay {

AppEnvironment AppEnvironment::standard(const QStringList &arguments)
{
    AppEnvironment env;
    env.arguments = arguments;
    env.diagnostics = &CrashDiagnostics::shared();
    env.startCloud = [](NoteStore &store) {
        // A controller the store already has is kept, not replaced.
        if (!store.hasCloudController())
            store.setCloudControllerFactory(CloudSyncController::applicationFactory());
        // A missing controller, or one of another type, makes the cast null and is not started.
        if (auto *controller = dynamic_cast<CloudSyncController *>(store.cloudSyncController()))
            controller->start();
    };
    env.migration = [](UserDefaults &defaults) { return InstallationMigration::migrateIfNeeded(defaults); };
    env.waylandSession = DesktopSession::isWayland(QProcessEnvironment::systemEnvironment());
    return env;
}

}  // namespace Inkbay
