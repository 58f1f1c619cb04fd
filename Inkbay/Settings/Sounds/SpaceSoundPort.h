#pragma once

#include "Inkbay/MainWindow/Core/MainWindowPorts.h"
#include "Inkbay/Settings/Sounds/SpaceSoundPlayer.h"

namespace Inkbay {

// The main window's space switch plays its cue through the one shared player.
class SpaceSoundPort final : public MainWindow::SoundPort {
public:
    void play(const QUuid &spaceID, double volume, SpaceSoundStyle style) override
    {
        SpaceSoundPlayer::shared().play(spaceID, volume, style);
    }
};

}  // namespace Inkbay
