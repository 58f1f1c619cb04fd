#pragma once

#include "Inkbay/RichText/AttributedString.h"

// Named colours of the editor's text. The components are the light appearance's value; the view
// resolves a name to its value under the current appearance when it draws.
namespace Inkbay::EditorColors {

inline RichText::Color label() { return RichText::Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706); }
inline RichText::Color secondaryLabel() { return RichText::Color::named(QStringLiteral("secondaryLabelColor"), 0, 0, 0, 0.49804); }
inline RichText::Color link() { return RichText::Color::named(QStringLiteral("linkColor"), 0, 0.40392, 0.85098, 1); }
inline RichText::Color accent() { return RichText::Color::named(QStringLiteral("controlAccentColor"), 0, 0.47843, 1, 1); }
inline RichText::Color clear() { return RichText::Color::named(QStringLiteral("clearColor"), 0, 0, 0, 0); }
inline RichText::Color codeForeground() { return RichText::Color::named(QStringLiteral("InkbayCodeForeground"), 0.63, 0.28, 0.09, 1); }
inline RichText::Color codeSurface() { return RichText::Color::named(QStringLiteral("InkbayCodeSurface"), 0, 0, 0, 0.055); }
inline RichText::Color codeBorder() { return RichText::Color::named(QStringLiteral("InkbayCodeBorder"), 0, 0, 0, 0.23); }
inline RichText::Color editorPlaceholder() { return RichText::Color::named(QStringLiteral("InkbayEditorPlaceholder"), 0, 0, 0, 0.84706 * 0.38); }

// The value of a named colour under the light or dark appearance; other colours unchanged.
RichText::Color resolved(const RichText::Color &color, bool dark);

// The resolved value as the painter takes it, its opacity scaled by `alpha`.
QColor drawn(const RichText::Color &color, bool dark, double alpha = 1);

}  // namespace Inkbay::EditorColors
