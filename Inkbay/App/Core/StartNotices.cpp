/*
 * Builds the title and explanation for problems met at start, and decides from the platform name
 * whether they can appear as a dialog. The texts come from the arguments alone, so they can be
 * built and compared without a window.
 */
#include "Inkbay/App/Core/StartNotices.h"

namespace Inkbay::StartNotices {

Notice refusal(const QString &reason)
{
    return {QStringLiteral("Quillnest cannot start"), reason};
}

Notice notDelivered(const QString &reason)
{
    return {QStringLiteral("Quillnest is already running"), reason};
}

Notice libraryInUse(const QString &folder, const LibraryLock::Holder &holder, const QString &thisHost)
{
    QString who = QStringLiteral("another Quillnest");
    // The host is added only when it is known and differs from thisHost: process 412 on “attic”
    // reads “another Quillnest (process 412 on attic)”. A process number of 0 or less adds
    // nothing.
    if (holder.processID > 0)
        who += QStringLiteral(" (process %1").arg(holder.processID)
               + (holder.host.isEmpty() || holder.host == thisHost ? QString() : QStringLiteral(" on %1").arg(holder.host)) + QLatin1Char(')');
    // Passing both values to one arg() call keeps a “%2” inside the folder name from being
    // replaced in turn.
    return {QStringLiteral("Quillnest is already running"),
            QStringLiteral("The library in “%1” is in use by %2. Only one Quillnest works on a library at a time: quit that one "
                           "first, or open Quillnest where it runs. Nothing was changed.")
                .arg(folder, who)};
}

Notice settingsReset(const UserDefaults::LoadProblem &problem)
{
    QString informative = problem.description + QStringLiteral(" Quillnest started with its default settings; your notes are not affected.");
    if (problem.setAsidePath)
        informative += QStringLiteral(" The old file was kept as “%1”.").arg(*problem.setAsidePath);
    else
        informative += QStringLiteral(" The file was left as it is, so changes to settings are not saved until it is removed.");
    return {QStringLiteral("Quillnest’s settings were reset"), informative};
}

bool showsDialog(const QString &platformName)
{
    return !platformName.isEmpty() && platformName != QLatin1String("offscreen") && platformName != QLatin1String("minimal");
}

}  // namespace Inkbay::StartNotices
