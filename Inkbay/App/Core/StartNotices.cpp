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
