/*
 * Forwards editor breadcrumbs to one process-wide recorder, which starts with no callbacks, so
 * calls made before setRecorder() do nothing.
 */
#include "Inkbay/Editor/Core/EditorBreadcrumbs.h"

namespace Inkbay {

namespace {
EditorBreadcrumbs::Recorder &recorder()
{
    // Made on first use, so it does not depend on the initialisation order of other files.
    static EditorBreadcrumbs::Recorder shared;
    return shared;
}
}  // namespace

void EditorBreadcrumbs::setRecorder(Recorder r)
{
    recorder() = std::move(r);
}

bool EditorBreadcrumbs::isRecording()
{
    return bool(recorder().record);
}

void EditorBreadcrumbs::record(const QString &action, const Details &details, bool urgent)
{
    if (recorder().record)
        recorder().record(category, action, details, urgent);
}

void EditorBreadcrumbs::recordCoalesced(const QString &action, const QString &noteID, const std::function<Details()> &details,
                                        double minimumInterval)
{
    // Without a coalescing callback, each call becomes an ordinary breadcrumb: the details are
    // built every time, and noteID and minimumInterval are dropped.
    if (recorder().recordCoalesced)
        recorder().recordCoalesced(category, action, noteID, details, minimumInterval);
    else if (recorder().record)
        recorder().record(category, action, details(), false);
}

}  // namespace Inkbay
