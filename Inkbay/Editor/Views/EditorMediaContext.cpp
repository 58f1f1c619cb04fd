/*
 * Holds the session, view and ports that the media code works with, fetches the application's temp
 * folder on first need, and answers whether the note may be changed right now.
 */
#include "Inkbay/Editor/Views/EditorMediaContext.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Platform/PrivateTempFolder.h"

namespace Inkbay {

// The folder is read from this->ports because the parameter of the same name has already been
// moved from.
EditorMediaContext::EditorMediaContext(EditSession &session, PasteTextView &view, EditorPorts ports)
    : session(session), view(view), ports(std::move(ports)), m_tempFolder(this->ports.tempFolder)
{
}

PrivateTempFolder *EditorMediaContext::tempFolder() const
{
    if (!m_tempFolder)
        m_tempFolder = PrivateTempFolder::application();
    return m_tempFolder.get();
}

bool EditorMediaContext::isEditable() const
{
    return !session.isReadOnly() && !view.isReadOnly() && !view.isRetiringFromNavigation();
}

}  // namespace Inkbay
