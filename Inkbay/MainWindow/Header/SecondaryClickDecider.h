#pragma once

#include <optional>

namespace Inkbay::MainWindow {

// Decides, one mouse event at a time, whether a card's secondary click (a right click, or a left click
// with Ctrl held) happened, and swallows the release that belongs to it so that the card never sees
// half a click. It keeps one piece of state: the release still to swallow.
class SecondaryClickDecider {
public:
    enum class Type { leftDown, leftUp, rightDown, rightUp };
    struct Event {
        Type type = Type::leftDown;
        bool ctrlHeld = false;
        bool sameWindow = true;     // the event is for the card's own window
        bool viewVisible = true;    // the card and all its ancestors are shown
        bool insideVisible = true;  // the point is on the card's visible (not scrolled away) part
    };
    struct Decision {
        bool swallow = false;
        bool opensMenu = false;
        friend bool operator==(const Decision &, const Decision &) = default;
    };

    Decision decide(const Event &event);
    std::optional<Type> consumedMouseUp() const { return m_consumedMouseUp; }
    // Monitoring stopped (the card left its window): nothing is pending any more.
    void reset() { m_consumedMouseUp.reset(); }

private:
    std::optional<Type> m_consumedMouseUp;
};

}  // namespace Inkbay::MainWindow
