/*
 * Builds a fixed palette from one flag, so the colours set here do not depend on the desktop
 * theme.
 */
#pragma once

#include <QColor>
#include <QPalette>

// The light and dark palettes that snapshot tests draw views in.
namespace TestPalettes {

inline QPalette forAppearance(bool dark)
{
    QPalette p;
    // Without a colour group, setColor covers active, inactive and disabled alike.
    p.setColor(QPalette::Window, dark ? QColor(30, 30, 32) : QColor(242, 242, 244));
    p.setColor(QPalette::WindowText, dark ? QColor(Qt::white) : QColor(20, 20, 20));
    p.setColor(QPalette::Base, dark ? QColor(60, 60, 62) : QColor(Qt::white));
    // Reads WindowText back, so that role must be set first.
    p.setColor(QPalette::Text, p.color(QPalette::WindowText));
    p.setColor(QPalette::ButtonText, p.color(QPalette::WindowText));
    p.setColor(QPalette::PlaceholderText, dark ? QColor(170, 170, 175) : QColor(110, 110, 115));
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    return p;
}

}  // namespace TestPalettes
