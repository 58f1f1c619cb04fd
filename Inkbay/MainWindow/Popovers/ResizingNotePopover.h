#pragma once

#include "Inkbay/Design/Popover.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

namespace Inkbay::MainWindow {

// The host's flag as the popover and its content see it: read it, or set it (false closes).
struct PresentationBinding {
    std::function<bool()> get;
    std::function<void(bool)> set;
};

// A popover whose size follows its content, shown and closed by the host's flag. Every update of the
// host hands over the flag; the decision to show or close waits for the next turn of the event loop.
// Each showing builds fresh content at 252 × 93 and then takes the content's measured size; closing in
// any way (outside click, Escape, the flag) clears the flag and drops the content.
class ResizingNotePopover final : public QObject {
    Q_OBJECT
public:
    using ContentFactory = std::function<QWidget *(const PresentationBinding &presentation)>;
    static constexpr QSizeF initialSize{252, 93};

    ResizingNotePopover(QWidget *anchor, std::unique_ptr<PopoverSurface> surface, std::shared_ptr<Scheduler> scheduler,
                        ContentFactory factory, QObject *parent = nullptr);
    ~ResizingNotePopover() override;

    // The host rendered: remember its flag and decide on the next turn.
    void update(const PresentationBinding &presentation);
    // Shows fresh content next to the anchor, unless already shown, being shown, the anchor is not on
    // screen, or no flag was handed over yet.
    void show(QWidget *anchor);
    // A measured content size: ignored unless both sides are above 0; applied on the next turn when it
    // differs from the shown size by more than 0.5 in either direction.
    void reportContentSize(const QSizeF &size);
    void resize(const QSizeF &size);

    PopoverSurface &surface() const { return *m_surface; }
    bool isPresenting() const { return m_presenting; }
    QWidget *anchor() const { return m_anchor; }

private:
    void popoverDidClose();
    void watchContentSize(QWidget *content);

    QPointer<QWidget> m_anchor;
    std::unique_ptr<PopoverSurface> m_surface;
    std::shared_ptr<Scheduler> m_scheduler;
    ContentFactory m_factory;
    std::optional<PresentationBinding> m_presentation;
    bool m_presenting = false;
    bool m_closing = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace Inkbay::MainWindow
