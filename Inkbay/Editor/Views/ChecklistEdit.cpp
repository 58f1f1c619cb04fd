/*
 * Ticks or unticks checklist items on a click and animates an item that changes place. toggleBox
 * and toggleTextMarker each find a target and pass it to apply, which takes a picture of the item,
 * makes the edit through the session and then hands the picture to animateReorder. The picture has
 * to come before the edit, since afterwards the item is no longer there. View calls use document
 * positions and the toggle code uses text positions, with m_text converting between them.
 */
#include "Inkbay/Editor/Views/ChecklistEdit.h"

#include "Inkbay/Editor/Core/ChecklistToggle.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditSession.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace Inkbay {

// Session, view and text are held by reference and must outlive this object; the scheduler is
// shared.
ChecklistEdit::ChecklistEdit(EditSession &session, PasteTextView &view)
    : m_session(session), m_view(view), m_text(session.text()), m_scheduler(session.scheduler())
{
}

ChecklistEdit::~ChecklistEdit()
{
    // The tween callbacks capture this and use m_snapshot, so they are dropped before the members
    // go.
    m_snapshotGlide.reset();
    m_snapshotFade.reset();
}

QPointF ChecklistEdit::toView(const QPointF &document) const { return m_view.viewportPoint(document); }

std::optional<QRectF> ChecklistEdit::paragraphFrame(qsizetype location) const
{
    const QTextBlock block = m_view.document()->findBlock(int(location));
    // A block's length counts its separator, so 1 means an empty paragraph, which has no frame.
    if (!block.isValid() || !block.layout() || block.length() <= 1)
        return std::nullopt;
    QTextLayout *layout = block.layout();
    QRectF bounds;
    for (int i = 0; i < layout->lineCount(); ++i)
        bounds = bounds.united(layout->lineAt(i).naturalTextRect());
    if (bounds.isEmpty())
        return std::nullopt;
    // Line rectangles are relative to the block's layout; this moves their union into document
    // coordinates.
    bounds.translate(layout->position());
    bounds.adjust(-3, -2, 3, 2);
    // A QRect built from two points includes both, hence the - 1. Edges at 10.4 and 50.2 become
    // pixels 10 to 50, a width of 41 that covers the whole frame.
    return QRectF(QRect(QPoint(int(std::floor(bounds.left())), int(std::floor(bounds.top()))),
                        QPoint(int(std::ceil(bounds.right())) - 1, int(std::ceil(bounds.bottom())) - 1)));
}

bool ChecklistEdit::toggleBox(int marker)
{
    if (m_view.isReadOnly() || m_text.isEmpty())
        return false;
    const auto target = ChecklistToggle::targetAt(m_text, m_text.textPosition(marker));
    // The target must be a box at exactly the position asked for; one found for another marker is
    // refused.
    if (!target || target->kind != ChecklistToggle::Target::Kind::box || m_text.documentPosition(target->marker) != marker)
        return false;
    return apply(*target);
}

bool ChecklistEdit::toggleTextMarker(const QPointF &point)
{
    if (m_view.isReadOnly() || m_text.isEmpty())
        return false;
    // A fuzzy hit also answers with a nearby position when the point is not right on a character,
    // so targetAt decides whether a marker was meant.
    const int hit = m_view.document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (hit < 0)
        return false;
    const auto target = ChecklistToggle::targetAt(m_text, m_text.textPosition(hit));
    // Real boxes are refused here and go through toggleBox.
    if (!target || target->kind != ChecklistToggle::Target::Kind::textMarker)
        return false;
    return apply(*target);
}

bool ChecklistEdit::apply(const ChecklistToggle::Target &target)
{
    const bool box = target.kind == ChecklistToggle::Target::Kind::box;
    // Only real boxes move, and only if the session moves completed items; a text marker is
    // toggled in place.
    const bool moves = box && m_session.movesCompletedChecklistItems();
    QPixmap snapshot;
    std::optional<QRectF> from;
    if (moves) {
        from = paragraphFrame(m_text.documentPosition(target.paragraph.location));
        // grab takes viewport coordinates, so the document frame is converted first.
        if (from)
            snapshot = m_view.viewport()->grab(QRectF(toView(from->topLeft()), from->size()).toAlignedRect());
    }
    std::optional<qsizetype> moved;
    const NoteAppearance appearance = m_session.appearance();
    // A click types nothing: what is typed next keeps the attributes it had.
    const QTextCharFormat typing = m_view.currentCharFormat();
    m_session.edit(EditSession::EditKind::undoable, ChecklistToggle::actionName(target), [&] {
        moved = ChecklistToggle::apply(m_text, target, appearance, moves);
        m_view.setCurrentCharFormat(typing);
        return true;
    });
    // Without a move there is no frame or picture, and the edit stands without an animation.
    if (moved && from && !snapshot.isNull())
        animateReorder(snapshot, *from, *moved);
    m_view.viewport()->update();
    return true;
}

void ChecklistEdit::animateReorder(const QPixmap &snapshot, const QRectF &from, qsizetype newLocation)
{
    // Read after the edit, so this is the item's new frame. An item that ended up where it was
    // needs no picture.
    const auto to = paragraphFrame(m_text.documentPosition(newLocation));
    if (!to || *to == from)
        return;
    // A second toggle can come while a picture still glides. The old tweens stop before their
    // label is deleted, and the new run starts with its own.
    m_snapshotGlide.reset();
    m_snapshotFade.reset();
    if (m_snapshot)
        delete m_snapshot;
    auto *label = new QLabel(m_view.viewport());
    // The label lies over the text, so clicks have to pass through it to the view.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame's size may change on the way, and scaled contents make the picture follow it.
    label->setScaledContents(true);
    label->setPixmap(snapshot);
    label->setGraphicsEffect(new QGraphicsOpacityEffect(label));
    label->setGeometry(QRectF(toView(from.topLeft()), from.size()).toRect());
    label->show();
    m_snapshot = label;
    // The picture glides to the item's new place as it fades (with Reduce Motion it fades where it was).
    m_snapshotGlide = std::make_unique<Tween>(*m_scheduler, 0, [this, from, to = *to](double p) {
        auto mix = [p](double a, double b) { return a + (b - a) * p; };
        // Frames are kept in document coordinates and converted at each step, so scrolling does
        // not pull the picture off its path. From y 100 to 220, a p of 0.25 gives 130.
        const QRectF frame(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()), mix(from.height(), to.height()));
        if (m_snapshot)
            m_snapshot->setGeometry(QRectF(toView(frame.topLeft()), frame.size()).toRect());
    });
    m_snapshotFade = std::make_unique<Tween>(*m_scheduler, 0, [this](double gone) {
        if (!m_snapshot)
            return;
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_snapshot->graphicsEffect()))
            effect->setOpacity(1 - gone);
        // The label is left to the event loop to delete, and clearing the pointer at once makes a
        // glide that is still running skip it.
        if (gone >= 1) {
            m_snapshot->deleteLater();
            m_snapshot.clear();
        }
    });
    m_snapshotGlide->animateTo(1, AppDesign::Motion::checklistReorder());
    m_snapshotFade->animateTo(1, AppDesign::Motion::checklistReorderFade());
}

}  // namespace Inkbay
