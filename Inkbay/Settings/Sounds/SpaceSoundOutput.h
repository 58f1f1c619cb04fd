#pragma once

#include <QByteArray>

namespace Inkbay {

// The audio output a cue is handed to. The one behind it uses the audio libraries, which are loaded
// with it on the first cue rather than when the program starts (see SpaceSoundPlayer).
class SpaceSoundOutput {
public:
    virtual ~SpaceSoundOutput() = default;
    // Starts `cue` (interleaved float samples, two channels, 44.1 kHz) at `volume`, cutting off the cue
    // before it; false when no audio output took it.
    virtual bool play(const QByteArray &cue, double volume) = 0;
};

// What the output module exports, by this name, to make its output.
using SpaceSoundOutputFactory = SpaceSoundOutput *(*)();
inline constexpr const char *spaceSoundOutputFactoryName = "quillnestMakeSpaceSoundOutput";

}  // namespace Inkbay
