#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QUuid>

#include <memory>

class QAudioSink;
class QBuffer;

namespace Inkbay {

// Plays the space-switch cue. One cue sounds at a time: a new one cuts off the one before it. A machine
// without an audio output is a normal case: nothing plays and nothing is reported.
// Main thread only.
class SpaceSoundPlayer : public QObject {
    Q_OBJECT
public:
    static SpaceSoundPlayer &shared();

    SpaceSoundPlayer();
    ~SpaceSoundPlayer() override;

    void play(const QUuid &spaceID, double volume, SpaceSoundStyle style);

    // Float samples, two channels, 44.1 kHz.
    const QAudioFormat &format() const { return m_format; }
    // The output volume the last cue was given (0.16 before the first).
    double volume() const { return m_volume; }
    // The interleaved bytes of the last cue handed to the audio output (kept for tests and inspection).
    const QByteArray &lastCue() const { return m_cue; }
    // Whether the last cue reached an audio output.
    bool lastCueReachedOutput() const { return m_reachedOutput; }

private:
    void stopCurrent();

    QAudioFormat m_format;
    double m_volume = 0.16;
    QByteArray m_cue;
    bool m_reachedOutput = false;
    QAudioSink *m_sink = nullptr;
    QBuffer *m_source = nullptr;
};

}  // namespace Inkbay
