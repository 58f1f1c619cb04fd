#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QString>

namespace Inkbay::WindowIcon {

// The sizes an X11 window manager is given a scalable window icon at, as the toolkit gives them.
inline constexpr int sizes[] = {16, 32, 64, 128};

// A scalable icon file drawn at each of those sizes, pixel for pixel as the toolkit's own icon engine
// draws it. Images only: safe on any thread, so a start can draw them while it does other work.
QList<QImage> draw(const QString &svgPath);

// An icon of pictures drawn ahead: each window made takes them as they are, instead of drawing the
// file once more on the interface thread.
QIcon fromPictures(const QList<QImage> &pictures);

}  // namespace Inkbay::WindowIcon
