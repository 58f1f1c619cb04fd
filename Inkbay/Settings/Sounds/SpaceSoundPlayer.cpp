#include "Inkbay/Settings/Sounds/SpaceSoundPlayer.h"

#include "Inkbay/Settings/Sounds/SpaceSoundOutput.h"
#include "Inkbay/Settings/Sounds/SpaceSoundSynth.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace Inkbay {

namespace {

// Where the output module is: beside an installed program, else in the build tree it was built in.
QStringList outputModuleCandidates()
{
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/quillnest/quillnest-sound-output.so"));
    candidates << QStringLiteral(QUILLNEST_SOUND_OUTPUT_MODULE);
    return candidates;
}

}  // namespace

SpaceSoundPlayer &SpaceSoundPlayer::shared()
{
    static SpaceSoundPlayer *player = new SpaceSoundPlayer();  // lives for the whole process
    return *player;
}

SpaceSoundPlayer::SpaceSoundPlayer() = default;

SpaceSoundPlayer::~SpaceSoundPlayer() = default;

SpaceSoundOutput *SpaceSoundPlayer::output()
{
    if (m_outputLoaded)
        return m_output.get();
    m_outputLoaded = true;
    for (const QString &candidate : outputModuleCandidates()) {
        if (!QFileInfo::exists(candidate))
            continue;
        // The module stays loaded for the rest of the process, as the audio libraries would have.
        QLibrary module(QFileInfo(candidate).canonicalFilePath());
        const auto make = reinterpret_cast<SpaceSoundOutputFactory>(module.resolve(spaceSoundOutputFactoryName));
        if (make) {
            m_output.reset(make());
            break;
        }
    }
    return m_output.get();
}

void SpaceSoundPlayer::play(const QUuid &spaceID, double volume, SpaceSoundStyle style)
{
    const QList<float> mono = SpaceSoundSynth::cue(style, spaceID, sampleRate);
    QByteArray bytes(qsizetype(mono.size()) * channelCount * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(bytes.data());
    for (qsizetype i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channelCount; ++c)
            *out++ = mono[i];
    m_cue = bytes;

    m_volume = SpaceSoundSynth::clampedVolume(volume);
    m_reachedOutput = false;
    if (SpaceSoundOutput *audio = output())
        m_reachedOutput = audio->play(m_cue, m_volume);
}

}  // namespace Inkbay
