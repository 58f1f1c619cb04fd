#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace Inkbay::AppDesign::Colours {

// The smallest contrast ratio for text: body text and text drawn in the accent alike.
constexpr double kTextContrast = 4.5;
// The smallest contrast ratio for what shows a selection (the chosen row's fill, its check mark) and
// for large text.
constexpr double kMarkContrast = 3.0;

// `layer` (a translucent fill: a glass, a highlight, a hover tint) at `opacity` of its own alpha, laid
// over the opaque `under`: the opaque colour that shows there. Whatever is drawn on that layer reads
// against this colour, never against `under` alone.
QColor over(const QColor &layer, double opacity, const QColor &under);
QColor over(const QColor &layer, const QColor &under);

// Text at a lower level of the text colour (secondary, tertiary: `opacity` of it) as drawn on `surface`:
// that mix, opaque, and moved in lightness as far as needed to read at kTextContrast (with the same
// margin as the accent, for surfaces that let a little through). The lower levels keep their hue and
// their order until the rule makes them meet.
QColor subduedText(const QColor &text, double opacity, const QColor &surface);
// The same for text drawn below 10 pixels, whose glyphs' cores never reach their full colour on screen:
// it aims a margin further.
QColor subduedSmallText(const QColor &text, double opacity, const QColor &surface);
// The same over a palette's window colour, from its text colour.
QColor subduedText(const QPalette &palette, double opacity);

// What a widget's texts are drawn on. A widget that paints a surface of its own colour (a sidebar, a
// page's background, a highlighted row) declares it; texts inside it read against the nearest declared
// surface, else against their palette's window colour. An invalid colour lifts the declaration.
void setBackdrop(QWidget *widget, const QColor &surface);
QColor backdrop(const QWidget *widget);
// Text at `opacity` of the widget's text colour, readable over its backdrop.
QColor subduedText(const QWidget *widget, double opacity);
// A mark (a scroll cue, a chosen row's sign) at `opacity` of the widget's text colour, showing over its
// backdrop at kMarkContrast.
QColor subduedMark(const QWidget *widget, double opacity);

// A mark at `opacity` of `text`, showing over `surface` at kMarkContrast.
QColor subduedMark(const QColor &text, double opacity, const QColor &surface);

// The fill of a chosen item (a selected row, the chosen segment): the accent as a button fill, apart
// from `surface` at kMarkContrast at least.
QColor selectionFill(const QColor &surface);
// Text and marks on such a fill: white where it reads, else `ink` moved until it does, else black.
QColor textOnFill(const QColor &fill, const QColor &ink);
// A mark drawn on such a fill (a switch's knob on its track): white where it shows at kMarkContrast,
// else black.
QColor markOnFill(const QColor &fill);

// The accent when the desktop names none.
QColor fallbackAccent();
// The desktop's accent colour as the shared preferences read it, else the fallback.
QColor desktopAccent();

// Relative luminance and contrast ratio of opaque sRGB colours, as accessibility guidelines define them.
double relativeLuminance(const QColor &colour);
double contrastRatio(const QColor &a, const QColor &b);
// `colour` with its hue and saturation kept and its lightness moved away from `surface` until the
// pair reaches `ratio` (or black or white is reached). A colour already far enough stays as it is.
QColor withContrast(const QColor &colour, const QColor &surface, double ratio = kTextContrast);

// The accent as it is drawn on a surface: readable as text over it. Translucent surfaces leave a little
// of what lies behind showing through, so the target carries a margin above the rule.
QColor accentOn(const QColor &surface);
// The accent over a palette's window colour.
QColor accent(const QPalette &palette, double opacity = 1.0);

// The accent as the fill of a button with white text on it.
QColor accentFill();
// The red of destructive buttons, dark enough for white text on it.
QColor destructiveFill();
// The red of destructive text on a surface.
QColor destructiveOn(const QColor &surface);

// The application's palette for the light or the dark appearance; its link colour is the accent.
QPalette windowPalette(bool dark);

// Whether the desktop asks for dark: its colour-scheme setting, else the platform palette that Qt
// started with (read before the application's own palette replaces it).
bool systemPrefersDark();
// Notes whether the desktop's palette was dark at start, before the program sets its own.
void rememberStartPalette();
bool usesDarkAppearance(AppAppearance appearance);
// Makes `windowPalette` of the appearance the application's palette, so that every window, popup, menu
// and dialog that sets none of its own follows it. Does nothing when it is already in place.
void applyAppearance(AppAppearance appearance);

}  // namespace Inkbay::AppDesign::Colours
