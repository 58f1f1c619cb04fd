/*
 * Draws the open note as a glass card that holds one live editor, with a still picture of the
 * outgoing one and a small badge laid over it. sync() is the way in: it replaces the editor when
 * the controller's identity has moved on, hands over parameters only when they differ from the
 * last set, and then steers two tweens, one for the slide and one for the badge. Tween steps,
 * resizes and syncs all end in layoutCard(), which works out every position afresh from the
 * slide's value and the controller's state.
 */
#include "Inkbay/MainWindow/Views/EditorPage.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Editor/Views/EditorMedia.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/MainWindow/Popovers/PopoverWiring.h"
#include "Inkbay/MainWindow/Views/PageHost.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>

namespace Inkbay::MainWindow {

namespace {
constexpr double cardRadius = 20;
constexpr int pageSideInset = 12;
constexpr int pageTopInset = 4;
constexpr int badgeTopInset = 12;

// The inside of a card of `size`: its rounded shape within the outline. What the card holds is cut to
// it, so that a scrolled note's lines never show in the corners or over the edge.
QRegion cardInside(const QSize &size)
{
    // One unit in from the card on each side with the radius one less, so both curves share their
    // centres: a 400 by 300 card gives a shape from (1, 1) to (399, 299) with radius 19. A region
    // has whole-pixel edges, so the cut is not antialiased.
    const QPainterPath shape = GlassPainter::roundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1), cardRadius - 1);
    return QRegion(shape.toFillPolygon().toPolygon());
}
}  // namespace

EditorParameters EditorParameters::of(const ContentController &controller, const QUuid &noteID)
{
    // The fields not set here keep their defaults, yet they still count when sync() compares two
    // sets.
    EditorParameters parameters;
    parameters.copyModeActive = controller.copyModeActive(noteID);
    parameters.movesCompletedChecklistItemsToBottom = controller.store().moveCompletedChecklistItemsToBottom();
    parameters.appearance = controller.store().noteAppearance();
    return parameters;
}

// --- Copy Mode badge -------------------------------------------------------------------------------

CopyModeBadge::CopyModeBadge(ContentController &controller, QWidget *parent) : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("copyModeBadge"));
    m_symbol = new QLabel(this);
    m_text = new QLabel(QStringLiteral("Copy Mode active"), this);
    m_text->setObjectName(QStringLiteral("copyModeText"));
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("copyModeOff"));
    m_close->setAutoRaise(true);
    // A click must not take the keyboard from the text being edited.
    m_close->setFocusPolicy(Qt::NoFocus);
    m_close->setAccessibleName(QStringLiteral("Turn off Copy Mode"));
    m_close->setToolTip(QStringLiteral("Turn off Copy Mode"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(11, 7, 11, 7);
    layout->setSpacing(8);
    layout->addWidget(m_symbol);
    layout->addWidget(m_text);
    layout->addWidget(m_close);
    // The click only tells the controller; the badge's own fade is driven by EditorPage::sync().
    connect(m_close, &QToolButton::clicked, this, [this] { m_controller.stopCopyMode(); });
    restyle();
}

void CopyModeBadge::setOpacity(double opacity)
{
    // m_opacity starts at 1, which matches a new widget without an effect.
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (opacity >= 1) {
        // Removing the effect also deletes it, so a fully opaque badge is painted directly instead
        // of through an offscreen picture. The next value below 1 creates a new one.
        setGraphicsEffect(nullptr);
    } else {
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
    // At 0 the badge is really hidden, so its button cannot catch clicks meant for the text below.
    setVisible(opacity > 0);
}

void CopyModeBadge::restyle()
{
    const QFont font = AppFontStyles::font(m_controller.store().appFontStyle(), 10.4, QFont::Medium);
    m_text->setFont(font);
    const QColor ink = palette().color(QPalette::WindowText);
    // The symbol is as tall as a line of the text, so it follows the chosen font style.
    const int symbolSize = int(std::lround(QFontMetricsF(font).height()));
    m_symbol->setPixmap(SymbolCatalog::pixmap(QStringLiteral("doc.on.clipboard"), symbolSize, ink, devicePixelRatioF()));
    m_close->setIcon(SymbolCatalog::icon(QStringLiteral("xmark"), ink));
    m_close->setIconSize(QSize(10, 10));
}

void CopyModeBadge::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The ink colour is baked into the symbol and the icon, so they have to be made again for a
    // new palette. restyle() sets a font but no palette, so it does not lead back here.
    if (event->type() == QEvent::PaletteChange)
        restyle();
}

void CopyModeBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the edge on pixel centres, which keeps a one-unit outline within
    // the widget.
    GlassPainter::paint(painter, GlassPainter::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)),
                        GlassPainter::look(GlassEnvironment::current(), false), palette());
}

// --- Card ------------------------------------------------------------------------------------------

EditorCard::EditorCard(NoteStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("editorCard"));
}

void EditorCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    QColor card = GlassPainter::isDark(palette()) ? QColor(16, 16, 16) : palette().color(QPalette::Window);
    // The stored opacity is limited to 0 through 1, the range a colour's alpha accepts.
    card.setAlphaF(float(std::clamp(m_store.noteAppearance().backgroundOpacity, 0.0, 1.0)));
    // The signature describes to the glass layer what the drawing below depends on besides size
    // and pixel ratio. A new input to that drawing belongs in this list as well.
    const QVariantList signature{int(look.rendition), look.fillAlpha, look.outlineOpacity, palette().color(QPalette::Window),
                                 palette().color(QPalette::WindowText), card};
    m_glass.paint(painter, size(), devicePixelRatioF(), signature, [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius);
        GlassPainter::paint(p, shape, look, palette());
        // At background opacity 0 the bare glass is the whole card.
        if (card.alpha() > 0)
            GlassPainter::fillPath(p, shape, card);
    });
}

// --- Page ------------------------------------------------------------------------------------------

EditorPage::EditorPage(ContentController &controller, std::shared_ptr<Scheduler> scheduler, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_scheduler(std::move(scheduler))
{
    setObjectName(QStringLiteral("editorPage"));
    m_card = new EditorCard(controller.store(), this);
    // The first-run tour rings the card at the step about the slash menu. The ring stands 3 pt outside the
    // card, which reaches the page's bottom edge, so it is drawn in the window rather than clipped by the page.
    attachTourSpotlightInWindow(controller, m_card, TourSpotlightRules::Target::editorCard);
    m_picture = new SnapshotPicture(m_card);
    m_picture->setObjectName(QStringLiteral("outgoingEditor"));
    m_badge = new CopyModeBadge(controller, m_card);
    m_badge->hide();
    // Passed as a function, so the tweens can ask for the current setting rather than keep the one
    // from construction.
    const Tween::ReduceMotion reduceMotion = [this] { return m_controller.reduceMotion(); };
    // The slide rests at 1, with the editor in place; the badge's fade below rests at 0.
    m_slide = std::make_unique<Tween>(*m_scheduler, 1, [this](double) { layoutCard(); }, reduceMotion);
    m_badgeFade = std::make_unique<Tween>(
        *m_scheduler, 0,
        [this](double opacity) {
            m_badge->setOpacity(opacity);
            layoutCard();
        },
        reduceMotion);
    // Comes last because it ends in layoutCard(), which needs the card, the picture, the badge and
    // the slide tween.
    sync(WindowAnimation::none);
}

EditorPage::~EditorPage()
{
    // The tweens call back into the page; they stop before its widgets go.
    m_slide.reset();
    m_badgeFade.reset();
}

double EditorPage::slideProgress() const
{
    return m_slide->value();
}

QImage EditorPage::editorPicture() const
{
    // Without an editor, or before it has a size, the result is a null image.
    if (!m_editor || m_editor->size().isEmpty())
        return {};
    return m_editor->grab().toImage();
}

void EditorPage::rebuildEditor()
{
    if (m_editor) {
        // The outgoing editor hands over what it holds before a fresh one reads the store.
        m_editor->retireForNavigation();
        // m_editor is a QPointer and becomes null here, so if no note follows, sync() finds no
        // editor and stops.
        delete m_editor;
    }
    // The next editor has been given nothing yet, so the parameters must be applied again even if
    // their values are unchanged.
    m_applied.reset();
    // What the outgoing editor handed over of a long note may still be being written.
    if (const auto selected = m_controller.store().selectedNote())
        m_controller.store().finishWriting(*selected);
    // Read only after the handover and the finished write above, or the new editor could start
    // from older content.
    const auto note = m_controller.store().note();
    m_identity = m_controller.editorIdentity();
    m_noteID = note ? note->id : QUuid();
    if (!note)
        return;
    // The change callback holds a guarded pointer and the note's id by value. A late handover is
    // therefore reported for the note this editor was built for, whichever note is selected by
    // then, and is dropped if the controller is gone.
    QPointer<ContentController> controller(&m_controller);
    const QUuid id = note->id;
    auto *editor = new RichEditor(RichEditor::Note{note->id, note->richText.value_or(QByteArray()), note->text, note->imageOriginals},
                                  m_controller.store().noteAppearance(), m_scheduler,
                                  [controller, id](const RichText::AttributedString &content, const QMap<QString, QByteArray> &originals) {
                                      if (controller)
                                          controller->editorChanged(id, content, originals);
                                  },
                                  m_card);
    editor->setObjectName(QStringLiteral("noteEditor"));
    // The card is the editor's background.
    editor->textView()->setAutoFillBackground(false);
    editor->textView()->viewport()->setAutoFillBackground(false);
    // A key repaints its lines over a picture of the card and the glass behind them, not the card and
    // the glass themselves. The backdrop stays where it is as the text scrolls, so a scroll repaints
    // the whole text rather than moving its pixels.
    m_backdrop = new CachedBackdrop(editor->textView()->viewport());
    editor->textView()->setScrollRepaintsWhole(true);
    // The block menu's two mode switches act on this window.
    connect(editor, &RichEditor::zenModeRequested, &m_controller, &ContentController::requestZenMode);
    // The controller is the connection's context, so the connection ends with it. Turning the mode
    // on names this editor's note; turning it off needs no id.
    connect(editor, &RichEditor::copyModeChangeRequested, &m_controller, [controller = &m_controller, id](bool on) {
        if (on)
            controller->startCopyMode(id);
        else
            controller->stopCopyMode();
    });
    m_editor = editor;
    // A new child is stacked on top, but the picture and the badge, made in the constructor, must
    // stay above the editor.
    m_editor->lower();
    m_editor->show();
}

void EditorPage::sync(WindowAnimation animation)
{
    // While there is no note there is no editor either, so each sync tries again.
    if (m_controller.editorIdentity() != m_identity || !m_editor)
        rebuildEditor();
    if (!m_editor)
        return;
    const auto motion = windowMotion(animation);

    const EditorParameters parameters = EditorParameters::of(m_controller, m_noteID);
    // An empty m_applied differs from any set of values, so a fresh editor gets all of them, while
    // an unchanged set costs no editor calls.
    if (m_applied != parameters) {
        m_editor->setAppearance(parameters.appearance);
        // The inset depends on Copy Mode, so it is worked out again together with the mode.
        m_editor->setVerticalTextInset(RichEditor::verticalInset(parameters.copyModeActive, parameters.verticalTextInset));
        m_editor->textView()->setMaximumTextWidth(parameters.maximumTextWidth);
        m_editor->setMovesCompletedChecklistItemsToBottom(parameters.movesCompletedChecklistItemsToBottom);
        if (m_editor->media().pasting().isCopyModeActive() != parameters.copyModeActive)
            m_editor->media().pasting().setCopyModeActive(parameters.copyModeActive);
        m_applied = parameters;
    }

    const auto &state = m_controller.state();
    if (state.noteSwipeSnapshot.isNull()) {
        m_picture->setPicture(QPixmap());
        // The token is cleared with the picture, so the next slide counts as new.
        m_slideToken = QUuid();
        m_slide->set(1);
    } else if (m_slideToken != state.noteSwipeToken) {
        // A new slide starts where the controller put it; only its own later changes animate.
        m_slideToken = state.noteSwipeToken;
        m_picture->setPicture(state.noteSwipeSnapshot);
        // Set without animation. For example, a new token with progress 0 puts the slide at 0 at
        // once, and a later sync with the same token and progress 1 animates from 0 to 1.
        m_slide->set(state.noteSwipeProgress);
    } else {
        m_slide->animateTo(state.noteSwipeProgress, motion);
    }

    const double badgeTarget = parameters.copyModeActive ? 1 : 0;
    m_badgeFade->animateTo(badgeTarget, motion);
    // Needed even when neither tween moves, since a newly built editor has no geometry or mask
    // yet.
    layoutCard();
}

void EditorPage::layoutCard()
{
    // A page of 400 by 600 gives a card at (12, 4) of 376 by 596, flush with the bottom edge.
    m_card->setGeometry(rect().adjusted(pageSideInset, pageTopInset, -pageSideInset, 0));
    const QRect inside = m_card->rect();
    const auto &state = m_controller.state();
    // Device pixels are turned into layout units: a picture 800 pixels wide at ratio 2 counts as
    // 400.
    const double pictureWidth = state.noteSwipeSnapshot.isNull() ? 0 : state.noteSwipeSnapshot.width() / state.noteSwipeSnapshot.devicePixelRatio();
    const NoteSlideGeometry geometry = m_controller.noteSlideGeometry(pictureWidth, m_slide->value());
    const QRegion cut = cardInside(inside.size());
    if (m_editor) {
        const int offset = int(std::lround(geometry.editorOffset));
        m_editor->setGeometry(inside.translated(offset, 0));
        // The mask moves with the editor, so it is shifted back by the same amount to stay fixed
        // on the card. With an offset of 30 the editor stands 30 to the right and its mask 30 to
        // the left. The comparison avoids setting an equal mask on every step.
        if (m_editor->mask() != cut.translated(-offset, 0))
            m_editor->setMask(cut.translated(-offset, 0));
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_editor->graphicsEffect());
        if (geometry.editorOpacity >= 1) {
            if (effect)
                m_editor->setGraphicsEffect(nullptr);
        } else {
            if (!effect) {
                effect = new QGraphicsOpacityEffect(m_editor);
                m_editor->setGraphicsEffect(effect);
            }
            effect->setOpacity(geometry.editorOpacity);
        }
        // Through a graphics effect or while sliding the editor is drawn over what lies behind it as it is.
        if (m_backdrop)
            m_backdrop->setEnabled(offset == 0 && geometry.editorOpacity >= 1);
    }
    // Reaching 1 is not enough to drop the picture; the controller must have let go of its
    // snapshot too.
    if (m_slide->value() >= 1 && state.noteSwipeSnapshot.isNull())
        m_picture->setPicture(QPixmap());
    // The picture widget always covers the card and shifts only what it paints, so its mask needs
    // no correction.
    m_picture->setGeometry(inside);
    if (m_picture->mask() != cut)
        m_picture->setMask(cut);
    m_picture->setOffsetAndOpacity(geometry.pictureOffset, geometry.pictureOpacity);
    const QSize badgeSize = m_badge->sizeHint();
    m_badge->setGeometry(QRect(QPoint((inside.width() - badgeSize.width()) / 2, badgeTopInset), badgeSize));
    // Showing a picture raises it above its siblings, so the badge is put back on top each time.
    m_badge->raise();
}

void EditorPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize during a slide keeps the slide's current value and only recomputes the positions.
    layoutCard();
}

}  // namespace Inkbay::MainWindow
