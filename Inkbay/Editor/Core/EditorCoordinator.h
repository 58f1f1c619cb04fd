#pragma once

#include "Inkbay/Editor/Core/EditorRegistry.h"
#include "Inkbay/Editor/Core/StoredFormPieces.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QByteArray>
#include <QMap>
#include <functional>
#include <memory>
#include <optional>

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
// Above the text while a large note is still being read.
inline const QString loadingNotice = QStringLiteral("Opening this note…");
// Stored rich text longer than this is read away from the interface thread, behind the notice above
// (reading, converting and laying out cost about 0.4 s a megabyte); shorter notes, which are nearly
// all notes, open at once as they always have.
constexpr qsizetype backgroundReadingBytes = 512 * 1024;
inline bool readsInBackground(const QByteArray &richText) { return richText.size() > backgroundReadingBytes; }

// A zero-length rich text value is an empty, editable note (its plain text, if any, is shown).
OpenedNote open(const QByteArray &richText, const QString &text, const NoteAppearance &appearance);

// Opening with the photos made ready: every photo given an id and an original (`imageOriginals` gains
// them), then fitted to `availableWidth` when there is one. Needs no widget, so it runs on any thread.
struct PreparedNote {
    OpenedNote opened;
    QMap<QString, QByteArray> imageOriginals;
    bool photosPrepared = false;  // a photo that came without an id was given one: a change to save
};
PreparedNote prepare(const QByteArray &richText, const QString &text, const NoteAppearance &appearance,
                     QMap<QString, QByteArray> imageOriginals, std::optional<double> availableWidth);
}  // namespace NoteOpening

// Hands the stored form of an editor's text to its host 0.275 s after the last change, or at once
// when flushed. A read-only coordinator never hands anything over. The stored form is kept in pieces
// so that a hand-over converts only what changed since the last; the pieces are converted ahead, a
// few at a time, from 0.275 s after the coordinator is made.
class EditorCoordinator final : public FlushableEditor {
public:
    using OnChange = std::function<void(const RichText::AttributedString &stored, const QMap<QString, QByteArray> &imageOriginals)>;
    using TextSource = std::function<RichText::AttributedString()>;
    using OriginalsSource = std::function<QMap<QString, QByteArray>()>;
    static constexpr int handOverDelayMs = 275;
    // Characters of the stored form converted ahead in one turn of the event loop.
    static constexpr qsizetype convertedAheadPerTurn = 8192;

    EditorCoordinator(std::shared_ptr<Scheduler> scheduler, NoteAppearance appearance, TextSource text, OriginalsSource originals,
                      OnChange onChange);
    ~EditorCoordinator() override;

    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    const NoteAppearance &appearance() const { return m_appearance; }
    void setAppearance(const NoteAppearance &appearance);
    bool hasPendingChange() const { return m_pending; }
    // Pieces of the stored form are still to be converted ahead (a hand-over meanwhile converts them).
    bool isConvertingAhead() const { return m_convertAhead.isPending(); }

    // After every change of the text: restarts the delay.
    void textDidChange();
    // Ending editing, leaving the note, closing the editor, quitting.
    void flushPendingChange() override;
    void textDidEndEditing() { flushPendingChange(); }
    // One hand-over now (the write-back after opening).
    void handOver();
    // While content arrives a few pieces a turn, the note is handed over only whole: changes wait for
    // release(), and a hand-over that cannot wait (leaving the note, quitting) hands over `completed()`,
    // the text with everything that is still arriving in its place. Nothing is converted ahead
    // meanwhile: release() converts what arrived from the start.
    void hold(TextSource completed);
    void release();
    bool isHeld() const { return bool(m_completed); }

private:
    void convertAhead();
    // Converts ahead from the start after the usual delay, unless held.
    void restartConvertingAhead();
    // Hands over after `delayMs`, or later when a change came meanwhile.
    void scheduleHandOver(int delayMs);

    std::shared_ptr<Scheduler> m_scheduler;
    NoteAppearance m_appearance;
    TextSource m_text;
    OriginalsSource m_originals;
    OnChange m_onChange;
    TextSource m_completed;
    ScheduledCall m_call;
    double m_handOverDue = 0;  // on the scheduler's clock: when the pause after the last change ends
    StoredFormPieces m_pieces{m_appearance};
    ScheduledCall m_convertAhead;
    bool m_pending = false;
    bool m_readOnly = false;
    bool m_convertingArrival = false;  // converting what arrived while held: the hand-over waits for it
};

}  // namespace Inkbay
