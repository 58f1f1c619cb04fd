#include "Inkbay/Editor/Views/ChecklistEdit.h"

#include "Inkbay/Editor/Core/ChecklistToggle.h"
#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QAbstractTextDocumentLayout>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace Inkbay {

ChecklistEdit::ChecklistEdit(PasteTextView &view, DocumentText &text, std::shared_ptr<Scheduler> scheduler, Host host)
    : m_view(view), m_text(text), m_scheduler(std::move(scheduler)), m_host(std::move(host))
{
}

ChecklistEdit::~ChecklistEdit() { m_snapshotTick.cancel(); }

QPointF ChecklistEdit::toView(const QPointF &document) const { return m_view.viewportPoint(document); }

std::optional<QRectF> ChecklistEdit::paragraphFrame(qsizetype location) const
{
    const QTextBlock block = m_view.document()->findBlock(int(location));
    if (!block.isValid() || !block.layout() || block.length() <= 1)
        return std::nullopt;
    QTextLayout *layout = block.layout();
    QRectF bounds;
    for (int i = 0; i < layout->lineCount(); ++i)
        bounds = bounds.united(layout->lineAt(i).naturalTextRect());
    if (bounds.isEmpty())
        return std::nullopt;
    bounds.translate(layout->position());
    bounds.adjust(-3, -2, 3, 2);
    return QRectF(QRect(QPoint(int(std::floor(bounds.left())), int(std::floor(bounds.top()))),
                        QPoint(int(std::ceil(bounds.right())) - 1, int(std::ceil(bounds.bottom())) - 1)));
}

bool ChecklistEdit::toggle(const QPointF &point)
{
    if (m_view.isReadOnly() || m_text.isEmpty())
        return false;
    const int hit = m_view.document()->documentLayout()->hitTest(point, Qt::FuzzyHit);
    if (hit < 0)
        return false;
    const auto target = ChecklistToggle::targetAt(m_text, m_text.textPosition(hit));
    if (!target)
        return false;
    const bool box = target->kind == ChecklistToggle::Target::Kind::box;
    if (box) {
        const auto boxHit = m_host.boxHitRect(m_text.documentPosition(target->marker));
        if (!boxHit || !boxHit->contains(point))
            return false;
    }
    const bool moves = box && m_host.movesCompletedItems && m_host.movesCompletedItems();
    QPixmap snapshot;
    std::optional<QRectF> from;
    if (moves) {
        from = paragraphFrame(m_text.documentPosition(target->paragraph.location));
        if (from)
            snapshot = m_view.viewport()->grab(QRectF(toView(from->topLeft()), from->size()).toAlignedRect());
    }
    std::optional<qsizetype> moved;
    const NoteAppearance appearance = m_host.appearance();
    m_host.undoableEdit(ChecklistToggle::actionName(*target), [&] {
        moved = ChecklistToggle::apply(m_text, *target, appearance, moves);
        return true;
    });
    if (moved && from && !snapshot.isNull())
        animateReorder(snapshot, *from, *moved);
    m_view.viewport()->update();
    return true;
}

void ChecklistEdit::animateReorder(const QPixmap &snapshot, const QRectF &from, qsizetype newLocation)
{
    const auto to = paragraphFrame(m_text.documentPosition(newLocation));
    if (!to || *to == from)
        return;
    if (m_snapshot)
        delete m_snapshot;
    m_snapshotTick.cancel();
    auto *label = new QLabel(m_view.viewport());
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setScaledContents(true);
    label->setPixmap(snapshot);
    label->setGraphicsEffect(new QGraphicsOpacityEffect(label));
    label->setGeometry(QRectF(toView(from.topLeft()), from.size()).toRect());
    label->show();
    m_snapshot = label;
    m_snapshotStart = m_scheduler->uptime();
    m_snapshotFrom = from;
    // With Reduce Motion the item's picture does not glide: it fades where it was.
    m_snapshotTo = AccessibilityPreferences::shared().reduceMotion() ? from : *to;
    m_snapshotTick = m_scheduler->after(16, [this] { snapshotTick(); });
}

void ChecklistEdit::snapshotTick()
{
    auto *label = m_snapshot.data();
    if (!label)
        return;
    const double t = std::clamp((m_scheduler->uptime() - m_snapshotStart) / 0.26, 0.0, 1.0);
    const double e = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
    auto mix = [e](double a, double b) { return a + (b - a) * e; };
    const QRectF frame(mix(m_snapshotFrom.x(), m_snapshotTo.x()), mix(m_snapshotFrom.y(), m_snapshotTo.y()),
                       mix(m_snapshotFrom.width(), m_snapshotTo.width()), mix(m_snapshotFrom.height(), m_snapshotTo.height()));
    label->setGeometry(QRectF(toView(frame.topLeft()), frame.size()).toRect());
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(label->graphicsEffect()))
        effect->setOpacity(1 - e);
    if (t >= 1) {
        label->deleteLater();
        m_snapshot.clear();
        return;
    }
    m_snapshotTick = m_scheduler->after(16, [this] { snapshotTick(); });
}

}  // namespace Inkbay
