#pragma once

#include "Inkbay/Editor/EditorColors.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace EditorTest {

using namespace Inkbay;
using namespace Inkbay::RichText;

// Font metrics need a GUI application; one for the whole test program.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!qGuiApp) {
            static int argc = 1;
            static char name[] = "editor_tests";
            static char *argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }
};

inline NoteAppearance appearance(qint64 size, NoteFontStyle style = NoteFontStyle::system, bool codex = false)
{
    NoteAppearance a;
    a.fontSize = size;
    a.fontStyle = style;
    a.usesRurerTypography = codex;
    return a;
}

inline Attributes body(double size = 15)
{
    Attributes a;
    a.font = Font::system(size);
    a.foregroundColor = EditorColors::label();
    return a;
}

inline Attributes withFont(Font font)
{
    Attributes a = body();
    a.font = font;
    return a;
}

inline AttributedString text(std::initializer_list<std::pair<QString, Attributes>> runs)
{
    AttributedString s;
    for (const auto &[string, attributes] : runs)
        s.append(string, attributes);
    return s;
}

// Values compared on the grids the stored form keeps (sizes 1/1000 pt, other measures 1/20 pt).
inline double onGrid(double v, double step) { return std::round(v / step) * step; }
inline std::optional<ParagraphStyle> gridded(std::optional<ParagraphStyle> style)
{
    if (!style)
        return style;
    for (double *v : {&style->firstLineHeadIndent, &style->headIndent, &style->tailIndent, &style->paragraphSpacingBefore,
                      &style->paragraphSpacing, &style->lineSpacing, &style->minimumLineHeight, &style->maximumLineHeight})
        *v = onGrid(*v, 0.05);
    style->lineHeightMultiple = onGrid(style->lineHeightMultiple, 1.0 / 240);
    return style;
}
inline AttributedString storedPrecision(AttributedString s)
{
    AttributedStringText t(s);
    t.modifyAttributes(Range{0, s.length()}, [](Attributes &a) {
        if (a.font)
            a.font->pointSize = onGrid(a.font->pointSize, 0.001);
        if (a.kern)
            a.kern = onGrid(*a.kern, 0.05);
        a.paragraphStyle = gridded(a.paragraphStyle);
    });
    return s;
}

inline QStringList displayKeys(const AttributedString &s)
{
    QStringList keys;
    for (const auto &run : s.runs())
        for (auto it = run.attributes.display.cbegin(); it != run.attributes.display.cend(); ++it)
            if (!keys.contains(it.key()))
                keys.append(it.key());
    keys.sort();
    return keys;
}

}  // namespace EditorTest
