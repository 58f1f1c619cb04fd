// The part of the note editor that sets up its decorations (EditorDecorations: bullets, quotes,
// dividers, link chips, checklist boxes, code cards), the block menu and the text's colours: the view's
// drawing and pointer hooks reach the decorations here; their edits go through the edit session.
// Photos are not among them: EditorPhotos keeps those.
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Editor/Views/EditorDecorations.h"
#include "Inkbay/Editor/Core/EditorTextColors.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTextCursor>

namespace Inkbay {

namespace {
// How the note's text is drawn, but for the darkness, which the view's palette tells.
ContentOpacity::Drawing contentDrawing(const NoteAppearance &appearance)
{
    ContentOpacity::Drawing drawing;
    drawing.contentOpacity = appearance.contentOpacity;
    drawing.noteFontSize = double(appearance.fontSize);
    drawing.increasedContrast = AccessibilityPreferences::shared().increasedContrast();
    return drawing;
}

// Follows the view's palette: a new appearance redraws the named colours.
class PaletteWatch : public QObject {
public:
    PaletteWatch(QObject *parent, std::function<void()> changed) : QObject(parent), m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            m_changed();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};
}  // namespace

// What the view hooks into: the decorations once they are installed, nothing once they are retired.
// The view keeps it, so that it outlives the view's last event.
class RichEditor::ViewDecorations final : public PasteTextView::Decorator {
public:
    explicit ViewDecorations(RichEditor &editor) : m_editor(&editor) {}
    void retire() { m_editor = nullptr; }

    void paintBelowText(QPainter &painter, const QRectF &dirty) override
    {
        if (EditorDecorations *decorations = live())
            decorations->paintBelowText(painter, dirty);
    }
    void paintAboveText(QPainter &painter, const QRectF &dirty) override
    {
        if (EditorDecorations *decorations = live())
            decorations->paintAboveText(painter, dirty);
    }
    bool mousePress(QMouseEvent *event) override { return live() && m_editor->decorationPress(event); }
    void mouseMove(QMouseEvent *event) override
    {
        if (EditorDecorations *decorations = live())
            decorations->mouseMove(m_editor->m_view->documentPoint(event->position()));
    }
    void mouseLeave() override
    {
        if (EditorDecorations *decorations = live())
            decorations->mouseLeave();
    }
    void layoutChanged() override
    {
        if (EditorDecorations *decorations = live())
            decorations->layoutChanged();
    }

private:
    EditorDecorations *live() const { return m_editor ? m_editor->m_decorations.get() : nullptr; }
    RichEditor *m_editor;
};

std::unique_ptr<PasteTextView::Decorator> RichEditor::makeViewDecorations()
{
    auto decorations = std::make_unique<ViewDecorations>(*this);
    m_viewDecorations = decorations.get();
    return decorations;
}

bool RichEditor::decorationPress(QMouseEvent *event)
{
    const QPointF point = m_view->documentPoint(event->position());
    if (event->button() != Qt::LeftButton) {
        m_slash->closeSlashMenu();
        return false;
    }
    // Code controls first, then an open menu closes, then checklist boxes and text markers.
    using Kind = DecorationPointer::Action::Kind;
    const DecorationPointer::Action action = m_decorations->pressAction(point);
    if (action.kind != Kind::none && action.kind != Kind::toggleChecklist)
        return m_decorations->perform(action);
    m_slash->closeSlashMenu();
    return m_decorations->perform(action) || m_decorations->toggleTextMarker(point);
}

void RichEditor::installDecorations(std::shared_ptr<TextClipboard> clipboard)
{
    m_decorations = std::make_unique<EditorDecorations>(*m_session, *m_view, std::move(clipboard));
    m_view->viewport()->update();

    m_slash = new SlashMenuController(*m_view, this);
    connect(m_slash, &SlashMenuController::zenModeRequested, this, &RichEditor::zenModeRequested);
    connect(m_slash, &SlashMenuController::copyModeChangeRequested, this, &RichEditor::copyModeChangeRequested);
    connect(m_slash, &SlashMenuController::commandChosen, this, [this](qsizetype at, qsizetype count, NoteBlockCommand command) {
        // The menu counts positions in the document.
        const qsizetype start = text().textPosition(int(at));
        const qsizetype length = text().textPosition(int(at + count)) - start;
        runRule(
            [&](TypingRules::EditingState &state) {
                bool changed = length > 0 && TypingRules::replaceText(text(), state, RichText::Range{start, length}, QString());
                if (command != NoteBlockCommand::copyMode && command != NoteBlockCommand::zenMode) {
                    TypingRules::applyBlock(text(), state, command, std::nullopt, appearance());
                    changed = true;
                }
                return changed;
            },
            QStringLiteral("Block"));
    });

    QPointer<PasteTextView> view(m_view);
    // The document was filled just now: the colours start at the note's opacity, laid only where needed.
    m_textColors = new EditorTextColors(
        m_view->document(), [view] { return view && GlassPainter::isDark(view->palette()); },
        [this](qsizetype position) -> std::optional<RichText::Attributes> {
            // The colours walk the document's positions.
            if (!m_session)
                return std::nullopt;
            return text().attributesAt(text().textPosition(int(position)));
        },
        contentDrawing(appearance()), &text().value());
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this, [this] { refreshContentOpacity(); });
    connect(m_view, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!m_session->isRestyling() && m_decorations)
            m_decorations->normalizeCaretAfterFold();
    });
    m_view->installEventFilter(new PaletteWatch(this, [this] {
        m_textColors->refreshAll();
        m_decorations->invalidateCards();
        m_decorations->layoutChanged();
    }));
    // The display form is freshly laid and holds no folds: only the header inset is to be found.
    m_decorations->textDidChange();
}

void RichEditor::refreshContentOpacity()
{
    if (!m_textColors)
        return;
    const ContentOpacity::Drawing drawing = contentDrawing(appearance());
    m_textColors->setContentOpacity(drawing.contentOpacity, drawing.noteFontSize, drawing.increasedContrast);
}

void RichEditor::decorationsTextChanged()
{
    if (isReadOnly())
        return;
    m_decorations->textDidChange();
    m_slash->updateSlashMenu();
}

void RichEditor::decorationsTextReplaced()
{
    // Undo, redo and a new typography bring a whole new text: folds are laid again, the menu closes.
    m_slash->closeSlashMenu();
    if (!isReadOnly())
        m_decorations->refreshCodeBlockFolding();
}

void RichEditor::retireDecorations(bool destroying)
{
    if (destroying)
        m_viewDecorations->retire();
    if (m_slash)
        m_slash->closeSlashMenu();
    if (m_decorations)
        m_decorations->removeCodeHeaderControls();
}

}  // namespace Inkbay
