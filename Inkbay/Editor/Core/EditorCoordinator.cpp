#include "Inkbay/Editor/Core/EditorCoordinator.h"

#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Library/ImageHelpers.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/RichText/Rtfd.h"

#include <cmath>

namespace Inkbay {

namespace NoteOpening {

OpenedNote open(const QByteArray &richText, const QString &text, const NoteAppearance &appearance)
{
    OpenedNote opened;
    opened.typingAttributes = RichTextSizing::typingAttributes(appearance);
    RichText::AttributedString loaded;
    if (!richText.isEmpty()) {
        try {
            loaded = RichText::readRtfd(richText);
        } catch (const RichText::RichTextError &error) {
            // Shown as plain text, never converted and never written: the stored bytes stay as they are.
            opened.readOnly = true;
            opened.errorCode = error.code();
            opened.display = RichText::AttributedString(text, opened.typingAttributes);
            return opened;
        }
    } else if (!text.isEmpty()) {
        loaded = RichText::AttributedString(text, RichTextSizing::typingAttributes(NoteFontStyle::system, 1));
    }
    if (!loaded.isEmpty()) {
        RichText::AttributedStringText adaptor(loaded);
        opened.writeBack = RichTextSizing::repairPhotoTypingFallback(adaptor);
    }
    // The read text is handed over, not copied: the display form is made in its own runs.
    opened.display = RichText::edited(std::move(loaded), [&](RichText::MutableAttributedText &text) { NoteTextForms::display(text, appearance); });
    return opened;
}

PreparedNote prepare(const QByteArray &richText, const QString &text, const NoteAppearance &appearance,
                     QMap<QString, QByteArray> imageOriginals, std::optional<double> availableWidth)
{
    PreparedNote prepared{open(richText, text, appearance), std::move(imageOriginals), false};
    if (prepared.opened.readOnly)
        return prepared;
    // Preparing and fitting both ask about each photo: its header is read once.
    const ImageHelpers::HeaderMemo headers;
    RichText::AttributedStringText value(prepared.opened.display);
    prepared.photosPrepared = EditorImages::prepare(value, prepared.imageOriginals);
    if (availableWidth)
        EditorImages::fit(value, *availableWidth);
    return prepared;
}

}  // namespace NoteOpening

EditorCoordinator::EditorCoordinator(std::shared_ptr<Scheduler> scheduler, NoteAppearance appearance, TextSource text,
                                     OriginalsSource originals, OnChange onChange)
    : m_scheduler(std::move(scheduler)), m_appearance(appearance), m_text(std::move(text)), m_originals(std::move(originals)),
      m_onChange(std::move(onChange))
{
    m_convertAhead = m_scheduler->after(handOverDelayMs, [this] { convertAhead(); });
}

EditorCoordinator::~EditorCoordinator()
{
    // A coordinator that goes away hands nothing over.
    m_call.cancel();
    m_convertAhead.cancel();
}

void EditorCoordinator::convertAhead()
{
    if (m_readOnly)
        return;
    const bool more = m_pieces.prepare(m_text(), convertedAheadPerTurn);
    if (more) {
        // After an arrival the turns are a timer's: posted calls that keep coming would hold back the
        // window's own timers until they stop.
        m_convertAhead = m_convertingArrival ? m_scheduler->after(1, [this] { convertAhead(); })
                                             : m_scheduler->nextTurn([this] { convertAhead(); });
        return;
    }
    if (std::exchange(m_convertingArrival, false) && m_pending)
        textDidChange();
}

void EditorCoordinator::restartConvertingAhead()
{
    m_convertAhead.cancel();
    // While held, release() converts what arrived from the start (see hold()).
    if (!m_completed)
        m_convertAhead = m_scheduler->after(handOverDelayMs, [this] { convertAhead(); });
}

void EditorCoordinator::setAppearance(const NoteAppearance &appearance)
{
    m_appearance = appearance;
    m_pieces.reset(appearance);
    restartConvertingAhead();
}

void EditorCoordinator::setReadOnly(bool readOnly)
{
    const bool wasReadOnly = std::exchange(m_readOnly, readOnly);
    if (wasReadOnly && !readOnly) {
        // Editable again (a large note has all arrived): its pieces are converted ahead from now on.
        m_pieces.reset(m_appearance);
        restartConvertingAhead();
    }
    if (readOnly) {
        m_call.cancel();
        m_convertAhead.cancel();
        m_pending = false;
    }
}

void EditorCoordinator::textDidChange()
{
    if (m_readOnly)
        return;
    m_pending = true;
    if (m_completed || m_convertingArrival) {
        m_call.cancel();
        return;
    }
    // A typist's keys come faster than the pause: the waiting call is moved on when it comes due, not
    // withdrawn and made anew on every key.
    m_handOverDue = m_scheduler->uptime() + handOverDelayMs / 1000.0;
    if (!m_call.isPending())
        scheduleHandOver(handOverDelayMs);
}

void EditorCoordinator::scheduleHandOver(int delayMs)
{
    m_call = m_scheduler->after(delayMs, [this] {
        // To the nearest millisecond, as timers keep time.
        const long leftMs = std::lround((m_handOverDue - m_scheduler->uptime()) * 1000.0);
        if (leftMs > 0) {
            scheduleHandOver(int(leftMs));
            return;
        }
        m_pending = false;
        handOver();
    });
}

void EditorCoordinator::flushPendingChange()
{
    m_call.cancel();
    if (!m_pending)
        return;
    m_pending = false;
    handOver();
}

void EditorCoordinator::handOver()
{
    if (m_readOnly || !m_onChange)
        return;
    const RichText::AttributedString stored = m_pieces.storedForm(m_completed ? m_completed() : m_text());
    m_onChange(stored, m_originals ? m_originals() : QMap<QString, QByteArray>{});
}

void EditorCoordinator::hold(TextSource completed)
{
    m_completed = std::move(completed);
    m_call.cancel();
    // Converting ahead now would be thrown away at release(), and it would share the editor's text
    // while pieces are written into it: the next piece would copy all of the text into memory without
    // the room made for the arrival, and every doubling after that copy all of it again, in one turn.
    m_convertAhead.cancel();
}

void EditorCoordinator::release()
{
    if (!std::exchange(m_completed, nullptr))
        return;
    // What arrived is converted a few pieces a turn, and the note handed over once that is done: one
    // conversion of all of it would hold up the window as long as reading it did.
    m_pieces.reset(m_appearance);
    m_convertAhead.cancel();
    m_convertingArrival = true;
    m_convertAhead = m_scheduler->after(1, [this] { convertAhead(); });
}

}  // namespace Inkbay
