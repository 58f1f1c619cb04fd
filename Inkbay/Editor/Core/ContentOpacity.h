#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <optional>

// How strongly the note's text is drawn at the note's content opacity. Only the drawing changes: the
// text, its undo history and its stored form never do.
namespace Inkbay::ContentOpacity {

struct Drawing {
    double contentOpacity = 1;
    bool increasedContrast = false;
    double noteFontSize = 15;
    bool dark = false;
};

// Quotes stay a little quieter than the text around them, unless more contrast is asked for.
double quoteEmphasis(bool increasedContrast);

// The alpha a run is drawn with: 1 for attachments; for a quote, the opacity times the quote emphasis;
// for other text, the opacity when the run is no larger than body text (headings keep full strength).
double runAlpha(const RichText::Attributes &attributes, const Drawing &drawing);

// The colours a run is drawn with, each set only where it differs from the run's own: its foreground
// (a link's is the link colour, text without one the label colour) and its underline colour, with
// named colours resolved for the appearance and their alpha multiplied by the run's.
struct RunColors {
    std::optional<RichText::Color> foreground;
    std::optional<RichText::Color> underline;
    bool isEmpty() const { return !foreground && !underline; }
};
RunColors shown(const RichText::Attributes &attributes, const Drawing &drawing);

}  // namespace Inkbay::ContentOpacity
