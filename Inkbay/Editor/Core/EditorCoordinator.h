#pragma once

#include "Inkbay/Editor/Core/EditorRegistry.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QByteArray>
#include <QMap>
#include <functional>
#include <memory>

namespace Inkbay {

// What opening a note gives the editor: the display form, the typing attributes, and whether the
// note must be written back at once (repaired photo neighbours) or shown read-only (stored rich text
// that cannot be read: nothing may ever replace it).
struct OpenedNote {
    RichText::AttributedString display;
    RichText::Attributes typingAttributes;
    bool writeBack = false;
    bool readOnly = false;
    int errorCode = 0;  // the reader's error code when read-only
};

namespace NoteOpening {
// Stored rich text present but unreadable: the notice above the text.
inline const QString unreadableNotice = QStringLiteral(
    "This note’s formatting couldn’t be read, so it is open read-only. Nothing in it has changed.");

// A zero-length rich text value is an empty, editable note (its plain text, if any, is shown).
OpenedNote open(const QByteArray &richText, const QString &text, const NoteAppearance &appearance);
}  // namespace NoteOpening

// Hands the stored form of an editor's text to its host 0.275 s after the last change, or at once
// when flushed. A read-only coordinator never hands anything over.
class EditorCoordinator final : public FlushableEditor {
public:
    using OnChange = std::function<void(const RichText::AttributedString &stored, const QMap<QString, QByteArray> &imageOriginals)>;
    using TextSource = std::function<RichText::AttributedString()>;
    using OriginalsSource = std::function<QMap<QString, QByteArray>()>;
    static constexpr int handOverDelayMs = 275;

    EditorCoordinator(std::shared_ptr<Scheduler> scheduler, NoteAppearance appearance, TextSource text, OriginalsSource originals,
                      OnChange onChange);
    ~EditorCoordinator() override;

    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    const NoteAppearance &appearance() const { return m_appearance; }
    void setAppearance(const NoteAppearance &appearance) { m_appearance = appearance; }
    bool hasPendingChange() const { return m_pending; }

    // After every change of the text: restarts the delay.
    void textDidChange();
    // Ending editing, leaving the note, closing the editor, quitting.
    void flushPendingChange() override;
    void textDidEndEditing() { flushPendingChange(); }
    // One hand-over now (the write-back after opening).
    void handOver();

private:
    std::shared_ptr<Scheduler> m_scheduler;
    NoteAppearance m_appearance;
    TextSource m_text;
    OriginalsSource m_originals;
    OnChange m_onChange;
    ScheduledCall m_call;
    bool m_pending = false;
    bool m_readOnly = false;
};

}  // namespace Inkbay
