#pragma once

#include "Inkbay/Library/NoteAppearance.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <utility>

namespace Inkbay {

// The space-switch cues, synthesised sample by sample: nothing is read from sound files, and the same
// style always gives the same samples.
namespace SpaceSoundSynth {

QString title(SpaceSoundStyle style);
QString detail(SpaceSoundStyle style);
// Length of the cue in seconds.
double duration(SpaceSoundStyle style);
// All styles in the order the settings list them.
const std::array<SpaceSoundStyle, 7> &allStyles();

// Mono samples in [-1, 1], sampleRate × duration of them (truncated). The piano gives silence of its
// length: its cue depends on the space and comes from pianoCue().
QList<float> samples(SpaceSoundStyle style, double sampleRate);

// The piano's two MIDI notes for a space: the same space always plays the same interval.
std::pair<int, int> pianoPitches(const QUuid &spaceID);
// The two-note piano cue, 0.62 s of mono samples.
QList<float> pianoCue(std::pair<int, int> pitches, double sampleRate);

// What plays for a switch to `spaceID` in `style`: the piano cue for the piano, the style's samples
// otherwise.
QList<float> cue(SpaceSoundStyle style, const QUuid &spaceID, double sampleRate);

// Volume as the player applies it: clamped to [0, 1], NaN as 0.
double clampedVolume(double volume);

}  // namespace SpaceSoundSynth
}  // namespace Inkbay
