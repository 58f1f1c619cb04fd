#pragma once

#include "Inkbay/Editor/Core/EditSession.h"
#include "Inkbay/Editor/Core/EditorPorts.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QObject>

namespace Inkbay {

class PasteTextView;
class PrivateTempFolder;

// What the editor's copy, paste, drops and photos share: the note's edit session and its view, the
// selection and typing attributes over the live document, and the outside services they reach.
class EditorMediaContext : public QObject {
    Q_OBJECT
public:
    EditorMediaContext(EditSession &session, PasteTextView &view, EditorPorts ports);

    EditSession &session;
    PasteTextView &view;
    const EditorPorts ports;

    // The private folder for files handed to other programs; the application's when none was given.
    PrivateTempFolder *tempFolder() const;

    // Text helpers over the live document.
    bool isEditable() const;
    RichText::Range selection() const { return session.selection(); }
    void select(RichText::Range range) { session.select(range); }
    RichText::Attributes typingAttributes() const { return session.typingAttributes(); }
    void setTypingAttributes(const RichText::Attributes &attributes) { session.setTypingAttributes(attributes); }
    void replace(RichText::Range range, const RichText::AttributedString &content) { session.replace(range, content); }

signals:
    // A paste or an import added a photo ("Inkbay.imageInserted"); the note's id as upper-case text.
    void imageInserted(const QString &noteID);

private:
    mutable std::shared_ptr<PrivateTempFolder> m_tempFolder;
};

}  // namespace Inkbay
