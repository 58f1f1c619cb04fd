#include "Inkbay/Editor/RichEditor.h"

#include "Inkbay/Editor/NoteListPresentation.h"
#include "Inkbay/Editor/PasteTextView.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace Inkbay {

RichEditor::RichEditor(const Note &note, const NoteAppearance &appearance, std::shared_ptr<Scheduler> scheduler,
                       EditorCoordinator::OnChange onChange, QWidget *parent)
    : QWidget(parent), m_noteID(note.id), m_appearance(appearance), m_imageOriginals(note.imageOriginals), m_scheduler(scheduler)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_notice = new QLabel(this);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 8, 12, 8);
    m_notice->hide();
    layout->addWidget(m_notice);
    m_view = new PasteTextView(this);
    layout->addWidget(m_view, 1);

    const OpenedNote opened = NoteOpening::open(note.richText, note.text, appearance);
    RichText::DocumentBridge::setDocumentText(*m_view->document(), opened.display);
    m_view->setCurrentCharFormat(RichText::DocumentBridge::charFormat(opened.typingAttributes));
    m_text = std::make_unique<DocumentText>(*m_view->document());
    m_coordinator = std::make_unique<EditorCoordinator>(
        scheduler, appearance, [this] { return m_text->value(); }, [this] { return activeImageOriginals(); }, std::move(onChange));

    m_readOnly = opened.readOnly;
    if (m_readOnly) {
        m_view->setReadOnly(true);
        m_coordinator->setReadOnly(true);
        m_notice->setText(NoteOpening::unreadableNotice);
        m_notice->show();
    }
    connect(m_view, &QTextEdit::textChanged, this, &RichEditor::textChanged);
    EditorRegistry::shared().add(m_noteID, m_coordinator.get());
    if (opened.writeBack && !m_readOnly)
        m_writeBack = m_scheduler->nextTurn([this] { m_coordinator->handOver(); });
}

RichEditor::~RichEditor()
{
    m_writeBack.cancel();
    EditorRegistry::shared().remove(m_coordinator.get());
    m_coordinator->flushPendingChange();
    disconnect(m_view, nullptr, this, nullptr);
}

QString RichEditor::notice() const
{
    return m_notice->isVisible() || m_readOnly ? m_notice->text() : QString();
}

void RichEditor::textChanged()
{
    if (m_restyling || m_readOnly)
        return;
    m_restyling = true;
    const int caret = m_view->textCursor().position();
    const NoteListPresentation::TypingParagraph typing = NoteListPresentation::refreshListDisplay(*m_text, caret, m_appearance);
    if (typing.changes) {
        QTextCursor cursor = m_view->textCursor();
        const QTextBlockFormat wanted = RichText::DocumentBridge::blockFormat(typing.style);
        if (cursor.block().length() <= 1 && cursor.blockFormat() != wanted)
            cursor.setBlockFormat(wanted);
    }
    m_restyling = false;
    m_coordinator->textDidChange();
}

void RichEditor::retireForNavigation()
{
    m_coordinator->flushPendingChange();
    m_view->setRetiringFromNavigation(true);
    if (m_view->hasFocus())
        m_view->clearFocus();
}

QMap<QString, QByteArray> RichEditor::activeImageOriginals() const
{
    QMap<QString, QByteArray> active;
    for (const auto &run : m_text->value().runs()) {
        if (!run.attributes.attachment)
            continue;
        QString name = run.attributes.attachment->displayFileName();
        if (!name.startsWith(LegacyImageMigration::imageFilePrefix))
            continue;
        name = name.mid(LegacyImageMigration::imageFilePrefix.size());
        name = name.left(name.lastIndexOf(u'.'));
        const auto found = m_imageOriginals.constFind(name);
        if (found != m_imageOriginals.constEnd())
            active.insert(name, *found);
    }
    return active;
}

double RichEditor::verticalInset(bool copyModeActive, double verticalTextInset, double codeHeaderTopInset)
{
    return (copyModeActive && verticalTextInset <= 62 ? 62 : verticalTextInset) + codeHeaderTopInset;
}

}  // namespace Inkbay
