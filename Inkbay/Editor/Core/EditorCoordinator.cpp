#include "Inkbay/Editor/Core/EditorCoordinator.h"

#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/RichText/Rtfd.h"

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

}  // namespace NoteOpening

EditorCoordinator::EditorCoordinator(std::shared_ptr<Scheduler> scheduler, NoteAppearance appearance, TextSource text,
                                     OriginalsSource originals, OnChange onChange)
    : m_scheduler(std::move(scheduler)), m_appearance(appearance), m_text(std::move(text)), m_originals(std::move(originals)),
      m_onChange(std::move(onChange))
{
}

EditorCoordinator::~EditorCoordinator()
{
    // A coordinator that goes away hands nothing over.
    m_call.cancel();
}

void EditorCoordinator::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    if (readOnly) {
        m_call.cancel();
        m_pending = false;
    }
}

void EditorCoordinator::textDidChange()
{
    if (m_readOnly)
        return;
    m_pending = true;
    m_call.cancel();
    m_call = m_scheduler->after(handOverDelayMs, [this] {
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
    const RichText::AttributedString stored = NoteTextForms::canonical(m_text(), m_appearance);
    m_onChange(stored, m_originals ? m_originals() : QMap<QString, QByteArray>{});
}

}  // namespace Inkbay
