#pragma once

#include "Inkbay/Design/Tween.h"
#include "Inkbay/Editor/Core/ChecklistToggle.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QPixmap;
class QWidget;

namespace Inkbay {

class DocumentText;
class EditSession;
class PasteTextView;

// A click that ticks or unticks a checklist item, made as one step of the note's history; when the
// item moves (completed items go to the bottom) its picture glides from where it was to its new place
// over 0.26 s, or fades where it was with Reduce Motion.
class ChecklistEdit {
public:
    ChecklistEdit(EditSession &session, PasteTextView &view);
    ~ChecklistEdit();
    ChecklistEdit(const ChecklistEdit &) = delete;
    ChecklistEdit &operator=(const ChecklistEdit &) = delete;

    // Ticks or unticks the item whose box character is at document position `marker`; true when it did.
    bool toggleBox(int marker);
    // A press at `point` (document coordinates) on a text marker ("☐ ", "☑ ") the list styling left as
    // text: true when it ticked or unticked an item.
    bool toggleTextMarker(const QPointF &point);
    // The picture of the item that moved, while it glides.
    QWidget *reorderSnapshot() const { return m_snapshot; }

private:
    bool apply(const ChecklistToggle::Target &target);
    void animateReorder(const QPixmap &snapshot, const QRectF &from, qsizetype newLocation);
    // The paragraph's text frame at a document position, with a small margin, on whole pixels.
    std::optional<QRectF> paragraphFrame(qsizetype location) const;
    QPointF toView(const QPointF &document) const;

    EditSession &m_session;
    PasteTextView &m_view;
    DocumentText &m_text;
    std::shared_ptr<Scheduler> m_scheduler;
    QPointer<QWidget> m_snapshot;
    std::unique_ptr<Tween> m_snapshotGlide;  // 0 where the item was, 1 at its new place
    std::unique_ptr<Tween> m_snapshotFade;   // 0 shown, 1 gone
};

}  // namespace Inkbay
