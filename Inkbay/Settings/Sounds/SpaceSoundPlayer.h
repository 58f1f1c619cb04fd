#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QByteArray>
#include <QObject>
#include <QUuid>

#include <memory>

namespace Inkbay {

class SpaceSoundOutput;

// Plays the space-switch cue. One cue sounds at a time: a new one cuts off the one before it. A machine
// without an audio output is a normal case: nothing plays and nothing is reported. The audio output
// lives in a module of its own, loaded with the first cue, so that the audio libraries do not slow
// down every start of the program.
// Main thread only.
class SpaceSoundPlayer : public QObject {
    Q_OBJECT
public:
    static SpaceSoundPlayer &shared();

    SpaceSoundPlayer();
    ~SpaceSoundPlayer() override;

    void play(const QUuid &spaceID, double volume, SpaceSoundStyle style);

    // Cues are float samples, two channels, 44.1 kHz.
    static constexpr int sampleRate = 44100;
    static constexpr int channelCount = 2;
    // The output volume the last cue was given (0.16 before the first).
    double volume() const { return m_volume; }
    // The interleaved bytes of the last cue handed to the audio output (kept for tests and inspection).
    const QByteArray &lastCue() const { return m_cue; }
    // Whether the last cue reached an audio output.
    bool lastCueReachedOutput() const { return m_reachedOutput; }

private:
    SpaceSoundOutput *output();

    double m_volume = 0.16;
    QByteArray m_cue;
    bool m_reachedOutput = false;
    bool m_outputLoaded = false;
    std::unique_ptr<SpaceSoundOutput> m_output;
};

}  // namespace Inkbay
