/*
 * Tests the short sounds played for a space, from the computed samples to the player. The synth is
 * checked for length, range and repeatability, and its output is compared with sox and with a
 * table of reference values. The player tests then read back the volume and the last cue's bytes,
 * so they need no audible output. Piano differs from the other styles throughout: its notes depend
 * on the space's id, so its plain samples are silent and the cue functions have to be used
 * instead.
 */
#include "Inkbay/Settings/Sounds/SpaceSoundPlayer.h"
#include "Inkbay/Settings/Sounds/SpaceSoundPort.h"
#include "Inkbay/Settings/Sounds/SpaceSoundSynth.h"
#include "TableRows.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Inkbay;

namespace {

constexpr double rate = 44100.0;

// The bytes are taken in the order of RFC 4122, so a test can set a given byte of the id by its
// index.
QUuid uuidFromBytes(const std::array<quint8, 16> &bytes)
{
    return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(bytes.data()), 16));
}

// A 32-bit float mono WAV file, so that an outside program can measure the cue.
void writeWav(const QString &path, const QList<float> &samples, int sampleRate)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    const quint32 dataBytes = quint32(samples.size() * 4);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 26 for the format chunk with
    // its header and 8 for the data header make 38. For 9702 samples the data takes 38808 bytes
    // and this field is 38846.
    out << quint32(38 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // An 18-byte format chunk: type 3 for floating point, one channel, the sample rate, the bytes
    // per second, 4 bytes per frame, 32 bits per sample and no extension.
    out << quint32(18) << quint16(3) << quint16(1) << quint32(sampleRate) << quint32(sampleRate * 4) << quint16(4)
        << quint16(32) << quint16(0);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (float s : samples)
        out << s;
}

}  // namespace

TEST(SpaceSoundSynthTest, EveryStyleHasItsLengthAndStartsAndEndsSilent)
{
    // The frame counts are the lengths in seconds times 44100: 0.12 s gives 5292 for the wooden
    // tap, and 0.62 s gives 27342 for the piano.
    const struct {
        SpaceSoundStyle style;
        int frames;
    } rows[] = {{SpaceSoundStyle::woodenTap, 5292},  {SpaceSoundStyle::nordicIndicator, 7056},
                {SpaceSoundStyle::feltMallet, 9702}, {SpaceSoundStyle::paperBrush, 7938},
                {SpaceSoundStyle::glassTick, 6615},  {SpaceSoundStyle::airySwish, 10584},
                {SpaceSoundStyle::piano, 27342}};
    forEachRow(rows, [&](const auto &row) {
        SCOPED_TRACE(SpaceSoundSynth::title(row.style).toStdString());
        const QList<float> s = SpaceSoundSynth::samples(row.style, rate);
        // Checked before first() and last(), which must not be called on an empty list.
        ASSERT_EQ(s.size(), row.frames);
        EXPECT_EQ(s.first(), 0.0f);
        EXPECT_EQ(s.last(), 0.0f);
        EXPECT_EQ(s, SpaceSoundSynth::samples(row.style, rate));  // deterministic
        float peak = 0;
        for (float v : s) {
            ASSERT_TRUE(std::isfinite(v));
            // Samples must stay within full scale, and the peak collected here shows below that a
            // style is not simply silent.
            ASSERT_LE(std::abs(v), 1.0f);
            peak = std::max(peak, std::abs(v));
        }
        if (row.style == SpaceSoundStyle::piano)
            EXPECT_EQ(peak, 0.0f);  // the piano's sound depends on the space
        else
            EXPECT_GT(peak, 0.02f);
    });
    EXPECT_EQ(SpaceSoundSynth::allStyles().size(), 7u);
    EXPECT_EQ(SpaceSoundSynth::title(SpaceSoundStyle::glassTick), "Muted glass");
    EXPECT_EQ(SpaceSoundSynth::detail(SpaceSoundStyle::nordicIndicator), "A calm mechanical turn-signal click");
}

TEST(SpaceSoundSynthTest, PianoIntervalFollowsTheSpace)
{
    // A null id has only zero bytes, so the result is 0 and the first pair is chosen.
    EXPECT_EQ(SpaceSoundSynth::pianoPitches(QUuid()), std::make_pair(60, 64));
    // b0 ^ b3 ^ b6 ^ b9 ^ b12 ^ b15 == 7 picks the last pair; other bytes do not count.
    EXPECT_EQ(SpaceSoundSynth::pianoPitches(uuidFromBytes({7, 0xff, 0xee, 0, 1, 2, 0, 3, 4, 0, 5, 6, 0, 7, 8, 0})),
              std::make_pair(62, 69));
    // Two of the counted bytes are set: 1 ^ 2 == 3 chooses this pair.
    EXPECT_EQ(SpaceSoundSynth::pianoPitches(uuidFromBytes({1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
              std::make_pair(65, 69));
    EXPECT_EQ(SpaceSoundSynth::pianoPitches(uuidFromBytes({0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 14, 9, 9, 0})),
              std::make_pair(60, 67));  // 14 & 7 == 6
    // A random id, asked twice, shows that the choice depends on nothing but the id.
    const QUuid space = QUuid::createUuid();
    EXPECT_EQ(SpaceSoundSynth::pianoPitches(space), SpaceSoundSynth::pianoPitches(space));
}

TEST(SpaceSoundSynthTest, PianoSecondNoteEntersAtItsOnset)
{
    // Both cues share the first note and differ only in the second, so the first frame that
    // differs marks where the second one enters.
    const QList<float> a = SpaceSoundSynth::pianoCue({60, 64}, rate);
    const QList<float> b = SpaceSoundSynth::pianoCue({60, 72}, rate);
    ASSERT_EQ(a.size(), 27342);
    // 0.16 s is about 7056 frames at this rate. The loops leave out the frames right at the onset,
    // so rounding there cannot decide the result.
    const int onset = int(std::ceil(0.16 * rate));
    for (int i = 0; i < onset - 1; ++i)
        ASSERT_EQ(a[i], b[i]) << "frame " << i;  // only the shared first note sounds before 0.16 s
    bool differs = false;
    for (int i = onset + 1; i < onset + 2000 && !differs; ++i)
        differs = a[i] != b[i];
    EXPECT_TRUE(differs);
    // The null space picks the pair 60 and 64, the same as the first cue above. For the other
    // styles the space makes no difference.
    EXPECT_EQ(SpaceSoundSynth::cue(SpaceSoundStyle::piano, QUuid(), rate), a);
    EXPECT_EQ(SpaceSoundSynth::cue(SpaceSoundStyle::airySwish, QUuid(), rate),
              SpaceSoundSynth::samples(SpaceSoundStyle::airySwish, rate));
}

TEST(SpaceSoundSynthTest, SoxMeasuresTheCueAsWritten)
{
    const QString sox = QStandardPaths::findExecutable("sox");
    if (sox.isEmpty())
        GTEST_SKIP() << "sox is not installed";
    QTemporaryDir dir;
    const QString path = dir.filePath("felt.wav");
    const QList<float> s = SpaceSoundSynth::samples(SpaceSoundStyle::feltMallet, rate);
    writeWav(path, s, int(rate));
    QProcess proc;
    // With -n sox writes no sound file; the stat effect prints its figures to standard error,
    // which is why that stream is read.
    proc.start(sox, {path, "-n", "stat"});
    ASSERT_TRUE(proc.waitForFinished(20000));
    const QString report = QString::fromUtf8(proc.readAllStandardError());
    auto value = [&](const QString &label) {
        for (const QString &line : report.split('\n'))
            if (line.startsWith(label))
                return line.section(':', 1).trimmed().toDouble();
        // A label missing from the report gives NaN, which is near no number, so the comparison
        // fails instead of passing by chance.
        return std::numeric_limits<double>::quiet_NaN();
    };
    // 9702 frames at 44100 per second last 0.22 s.
    EXPECT_NEAR(value("Length (seconds)"), 0.22, 1e-4) << report.toStdString();
    float high = 0, low = 0;
    for (float v : s) {
        high = std::max(high, v);
        low = std::min(low, v);
    }
    EXPECT_NEAR(value("Maximum amplitude"), high, 1e-4) << report.toStdString();
    EXPECT_NEAR(value("Minimum amplitude"), low, 1e-4) << report.toStdString();
}

TEST(SpaceSoundPlayerTest, VolumeIsClampedAndEveryCueIsStereo)
{
    // Values outside 0 to 1 go to the nearer end, and NaN counts as silence.
    const struct {
        double in;
        double out;
    } rows[] = {{0.5, 0.5}, {2, 1}, {-1, 0}, {std::nan(""), 0}, {0, 0}, {1, 1}};
    for (const auto &row : rows)
        EXPECT_EQ(SpaceSoundSynth::clampedVolume(row.in), row.out) << row.in;

    SpaceSoundPlayer player;
    EXPECT_EQ(player.volume(), 0.16);
    // On a machine without an audio output (CI) this plays nothing and must not fail.
    player.play(QUuid(), 2.0, SpaceSoundStyle::glassTick);
    EXPECT_EQ(player.volume(), 1.0);
    // One glass cue has 6615 frames of two 4-byte floats, 52920 bytes in all. The size is asserted
    // before the buffer is read as floats.
    ASSERT_EQ(player.lastCue().size(), 6615 * 2 * qsizetype(sizeof(float)));
    const auto *frames = reinterpret_cast<const float *>(player.lastCue().constData());
    const QList<float> mono = SpaceSoundSynth::samples(SpaceSoundStyle::glassTick, 44100);
    // The channels are interleaved, left then right, and both carry the same mono sample.
    for (int i = 0; i < 6615; ++i) {
        ASSERT_EQ(frames[2 * i], mono[i]);
        ASSERT_EQ(frames[2 * i + 1], mono[i]);
    }
    // A negative volume is clamped to 0, yet the cue is still built at its full length.
    player.play(QUuid(), -1, SpaceSoundStyle::piano);  // cuts the first one off
    EXPECT_EQ(player.volume(), 0.0);
    EXPECT_EQ(player.lastCue().size(), 27342 * 2 * qsizetype(sizeof(float)));
}

namespace {
// Reads the list of files mapped into this process, which Linux provides under /proc. If it cannot
// be opened the answer is false, as if the library were absent.
bool mapped(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}
}  // namespace

// The audio libraries come with the first cue, in the output module, not with the program. (Each case
// runs in a process of its own.)
TEST(SpaceSoundPlayerTest, TheAudioOutputIsLoadedWithTheFirstCue)
{
    SpaceSoundPlayer player;
    // These checks must come before the first play, because a library once loaded stays visible to
    // the later ones. Creating the player alone must not load the module.
    EXPECT_FALSE(mapped("libQt6Multimedia")) << "nothing here links the audio libraries";
    EXPECT_FALSE(mapped("quillnest-sound-output"));
    player.play(QUuid(), 0.5, SpaceSoundStyle::glassTick);
    EXPECT_TRUE(mapped("quillnest-sound-output")) << "the module is found in the build tree";
    EXPECT_TRUE(mapped("libQt6Multimedia"));
    // A second cue has to work with the module already loaded.
    player.play(QUuid(), 0.5, SpaceSoundStyle::piano);
    EXPECT_EQ(player.lastCue().size(), 27342 * 2 * qsizetype(sizeof(float)));
}

TEST(SpaceSoundSynthTest, SamplesMatchAnIndependentReference)
{
    // Written by golden/space_sound_samples.py from the formulas alone.
    const struct {
        const char *style;
        int index;
        double value;
    } golden[] = {
#include "tests/settings/SpaceSoundGolden.inc"
    };
    for (const auto &row : golden) {
        const QString style = QString::fromLatin1(row.style);
        // Piano needs its own call with a fixed pair of notes, as its plain samples are silent.
        // The other names are turned into styles by their raw value.
        const QList<float> s = style == "piano"
                                   ? SpaceSoundSynth::pianoCue({62, 69}, rate)
                                   : SpaceSoundSynth::samples(*Enums::fromRawValue<SpaceSoundStyle>(style), rate);
        // Guards the index below in case a cue is shorter than the reference expects.
        ASSERT_LT(row.index, s.size()) << row.style;
        EXPECT_NEAR(s[row.index], row.value, 1e-6) << row.style << " frame " << row.index;
    }
}

TEST(SpaceSoundPlayerTest, TheMainWindowPortPlaysThroughTheSharedPlayer)
{
    SpaceSoundPort port;
    // Called through the main window's interface, as the window itself would do. The effect is
    // then read from the shared player, since the port offers no state here.
    MainWindow::SoundPort &sound = port;
    sound.play(QUuid(), 0.5, SpaceSoundStyle::woodenTap);
    EXPECT_EQ(SpaceSoundPlayer::shared().volume(), 0.5);
    EXPECT_EQ(SpaceSoundPlayer::shared().lastCue().size(), 5292 * 2 * qsizetype(sizeof(float)));
}
