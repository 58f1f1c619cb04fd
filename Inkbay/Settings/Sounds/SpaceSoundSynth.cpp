/*
 * Turns a style, a space and a sample rate into one cue of mono float samples. cue() sends the
 * piano through pianoPitches() to pianoCue(), so that the space picks the notes, and hands the
 * other styles to samples(), which mixes decaying sines with filtered noise and ignores the space.
 * Texts and durations come from one table in info(), and the duration there decides how many
 * samples samples() returns. Nothing is kept between calls, so equal arguments give equal samples.
 */
#include "Inkbay/Settings/Sounds/SpaceSoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace Inkbay::SpaceSoundSynth {

namespace {

struct StyleInfo {
    const char *title;
    const char *detail;
    double duration;
};

// A value outside the enum gets empty texts and a duration of 0, for which samples() returns an
// empty list.
StyleInfo info(SpaceSoundStyle style)
{
    switch (style) {
    case SpaceSoundStyle::woodenTap:
        return {"Wooden tap", "A warm tap with a faint paper rustle", 0.12};
    case SpaceSoundStyle::nordicIndicator:
        return {"Nordic indicator", "A calm mechanical turn-signal click", 0.16};
    case SpaceSoundStyle::feltMallet:
        return {"Felt mallet", "Soft and gently resonant", 0.22};
    case SpaceSoundStyle::paperBrush:
        return {"Paper brush", "A light paper rustle", 0.18};
    case SpaceSoundStyle::glassTick:
        return {"Muted glass", "A delicate, short tick", 0.15};
    case SpaceSoundStyle::airySwish:
        return {"Airy swish", "A quiet breath of sound", 0.24};
    case SpaceSoundStyle::piano:
        return {"Piano", "The original two-note cue", 0.62};
    }
    return {"", "", 0.0};
}

// Must stay equal to the piano's duration in info(): samples() sizes its silence by that one,
// pianoCue() its notes by this one.
constexpr double pianoDuration = 0.62;
constexpr double pi = std::numbers::pi;

double sine(double frequency, double t)
{
    return std::sin(2.0 * pi * frequency * t);
}

// Rises from 0 to 1 at half of `length` and is back at 0 at its end. The lengths passed by
// samples() repeat the durations in info(), so the two have to change together.
double squaredSine(double t, double length)
{
    const double s = std::sin(pi * t / length);
    return s * s;
}

int frameCount(double sampleRate, double seconds)
{
    const double frames = sampleRate * seconds;
    // Written as a negation so that NaN ends here too, besides zero and negative rates.
    if (!(frames > 0))
        return 0;
    return int(std::min<double>(frames, 1 << 24));  // truncated; bounded for absurd rates
}

const std::array<std::pair<int, int>, 8> pitchPairs = {
    std::pair{60, 64}, {62, 65}, {64, 67}, {65, 69}, {67, 71}, {69, 72}, {60, 67}, {62, 69}};

}  // namespace

QString title(SpaceSoundStyle style)
{
    return QString::fromUtf8(info(style).title);
}

QString detail(SpaceSoundStyle style)
{
    return QString::fromUtf8(info(style).detail);
}

double duration(SpaceSoundStyle style)
{
    return info(style).duration;
}

const std::array<SpaceSoundStyle, 7> &allStyles()
{
    static const std::array<SpaceSoundStyle, 7> styles = {
        SpaceSoundStyle::woodenTap, SpaceSoundStyle::nordicIndicator, SpaceSoundStyle::feltMallet,
        SpaceSoundStyle::paperBrush, SpaceSoundStyle::glassTick,      SpaceSoundStyle::airySwish,
        SpaceSoundStyle::piano};
    return styles;
}

QList<float> samples(SpaceSoundStyle style, double sampleRate)
{
    const int n = frameCount(sampleRate, duration(style));
    QList<float> out(n, 0.0f);
    if (style == SpaceSoundStyle::piano || n == 0)
        return out;

    std::uint64_t state = 0x5350414345ULL;
    double previous = 0.0;
    for (int i = 1; i < n; ++i) {
        const double t = double(i) / sampleRate;
        // The product wraps at 64 bits, which unsigned arithmetic defines; the upper 32 bits are
        // then scaled to -1..1. The seed is fixed, so the noise repeats exactly.
        state = state * 0x5851F42D4C957F2DULL + 1ULL;
        const double raw = double(state >> 32) / 4294967295.0 * 2.0 - 1.0;
        // h moves 14% of the way to the raw noise and keeps its dull part; d is that step and
        // holds the brighter part. From 0, a raw value of 0.5 makes both 0.07.
        const double h = previous + (raw - previous) * 0.14;
        const double d = h - previous;
        previous = h;

        const double a = 1.0 - std::exp(-t / 0.0025);
        // Falls linearly to 0 over the last 12 ms (about 529 samples at 44100 Hz) and reaches it
        // at i = n - 1, so the cue does not break off with a click.
        const double r = std::min(double(n - 1 - i) / (0.012 * sampleRate), 1.0);
        double u = 0.0;
        switch (style) {
        case SpaceSoundStyle::woodenTap:
            u = a * (0.46 * std::exp(-48 * t) * sine(410, t) + 0.19 * std::exp(-78 * t) * sine(970, t))
                + std::exp(-14 * t) * squaredSine(t, 0.12) * (0.08 * h + 0.28 * d);
            break;
        case SpaceSoundStyle::nordicIndicator:
            u = 0.16 * std::exp(-29 * t) * sine(235, t)
                + a * (0.42 * std::exp(-76 * t) * sine(640, t) + 0.16 * std::exp(-128 * t) * sine(1720, t))
                + 0.18 * std::exp(-82 * t) * d;
            break;
        case SpaceSoundStyle::feltMallet:
            u = a * (0.48 * sine(260, t) + 0.08 * sine(715, t)) * std::exp(-24 * t);
            break;
        case SpaceSoundStyle::paperBrush:
            u = squaredSine(t, 0.18) * (0.25 * h + 0.9 * d);
            break;
        case SpaceSoundStyle::glassTick:
            u = a * (0.27 * sine(1450, t) + 0.12 * sine(2317, t)) * std::exp(-44 * t);
            break;
        case SpaceSoundStyle::airySwish:
            u = squaredSine(t, 0.24) * 0.9 * h;
            break;
        case SpaceSoundStyle::piano:
            break;
        }
        out[i] = float(std::clamp(r * u, -1.0, 1.0));
    }
    return out;
}

std::pair<int, int> pianoPitches(const QUuid &spaceID)
{
    const QByteArray b = spaceID.toRfc4122();
    const auto byte = [&](int i) { return std::uint8_t(b.at(i)); };
    // The mask keeps the index within the eight pairs. Bytes that combine to 0x2D give 5, the pair
    // 69 and 72.
    const int index = (byte(0) ^ byte(3) ^ byte(6) ^ byte(9) ^ byte(12) ^ byte(15)) & 7;
    return pitchPairs[std::size_t(index)];
}

QList<float> pianoCue(std::pair<int, int> pitches, double sampleRate)
{
    const int n = frameCount(sampleRate, pianoDuration);
    QList<float> out(n, 0.0f);
    const auto note = [](int midi, double s) {
        // MIDI note 69 is 440 Hz and twelve notes double the frequency, so 60 gives about 261.6
        // Hz.
        const double omega = 2.0 * pi * 440.0 * std::pow(2.0, (midi - 69) / 12.0);
        return 0.42 * std::exp(-4.8 * s) * std::min(s / 0.012, 1.0)
               * (std::sin(omega * s) + 0.24 * std::sin(2.01 * omega * s) + 0.08 * std::sin(3.97 * omega * s));
    };
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        double sum = note(pitches.first, t);
        // The second note joins while the first still rings; its own 12 ms attack starts at 0, so
        // it enters without a jump.
        if (t >= 0.16)
            sum += note(pitches.second, t - 0.16);
        out[i] = float(std::clamp(sum, -1.0, 1.0));
    }
    return out;
}

QList<float> cue(SpaceSoundStyle style, const QUuid &spaceID, double sampleRate)
{
    if (style == SpaceSoundStyle::piano)
        return pianoCue(pianoPitches(spaceID), sampleRate);
    return samples(style, sampleRate);
}

double clampedVolume(double volume)
{
    // std::clamp would hand NaN back unchanged, since its comparisons with NaN are false.
    if (std::isnan(volume))
        return 0.0;
    return std::clamp(volume, 0.0, 1.0);
}

}  // namespace Inkbay::SpaceSoundSynth
