#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QColor>
#include <QRectF>
#include <optional>

namespace Inkbay::MainWindow {

class ContentController;

// Starting and ending the first-run tour from the main window.
namespace TourActions {
// The welcome card's start: the edit waiting in the hosted editor reaches the store, search, selection
// and both action popovers close, then the store starts the tour with the window's spring (none under
// Reduce Motion).
void beginTour(ContentController &controller);
// The dismiss actions of the welcome and tour cards.
void endTour(ContentController &controller);
}  // namespace TourActions

// The ring a control carries while the tour speaks of it: always there, lit only at its step, so a
// step change fades it.
namespace TourSpotlightRules {
enum class Target { editorCard, pinButton };

constexpr double lineWidth = 2;
constexpr double outset = 3;
constexpr double litOpacity = 0.95;

struct Ring {
    double opacity = 0;  // 0.95 at the target's step, else 0
    double radius = 0;
    friend bool operator==(const Ring &, const Ring &) = default;
};

FirstRunTourStep step(Target target);  // slash, pin
double radius(Target target);          // 20, 19
Ring ring(Target target, std::optional<FirstRunTourStep> current);
// The ring's outline around a control's rectangle: grown by 3 on every side.
QRectF ringRect(const QRectF &control);
// The system accent the ring is drawn in (the panel's own highlight is a faint tint, not an accent).
QColor accentColour();
}  // namespace TourSpotlightRules

}  // namespace Inkbay::MainWindow
