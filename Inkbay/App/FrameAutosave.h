#pragma once

#include "Inkbay/Platform/UserDefaults.h"

#include <QRect>
#include <QString>
#include <optional>

namespace Inkbay::FrameAutosave {

// A window's frame kept in the user defaults under `key`, with the available area of the screen it was
// on, so that it comes back on a screen that is still there.
std::optional<QRect> restore(const UserDefaults &defaults, const QString &key);
// Writes only when the frame changed.
void save(UserDefaults &defaults, const QString &key, const QRect &frame);

}  // namespace Inkbay::FrameAutosave
