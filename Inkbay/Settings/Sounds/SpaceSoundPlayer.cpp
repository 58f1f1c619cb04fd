#include "Inkbay/Settings/Sounds/SpaceSoundPlayer.h"

#include "Inkbay/Settings/Sounds/SpaceSoundSynth.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

namespace Inkbay {

SpaceSoundPlayer &SpaceSoundPlayer::shared()
{
    static SpaceSoundPlayer *player = new SpaceSoundPlayer();  // lives for the whole process
    return *player;
}

SpaceSoundPlayer::SpaceSoundPlayer()
{
    m_format.setSampleRate(44100);
    m_format.setChannelCount(2);
    m_format.setSampleFormat(QAudioFormat::Float);
}

SpaceSoundPlayer::~SpaceSoundPlayer()
{
    stopCurrent();
}

void SpaceSoundPlayer::stopCurrent()
{
    if (m_sink) {
        m_sink->stop();
        m_sink->deleteLater();
        m_sink = nullptr;
    }
    if (m_source) {
        m_source->deleteLater();
        m_source = nullptr;
    }
}

void SpaceSoundPlayer::play(const QUuid &spaceID, double volume, SpaceSoundStyle style)
{
    const QList<float> mono = SpaceSoundSynth::cue(style, spaceID, m_format.sampleRate());
    const int channels = m_format.channelCount();
    QByteArray bytes(qsizetype(mono.size()) * channels * qsizetype(sizeof(float)), Qt::Uninitialized);
    auto *out = reinterpret_cast<float *>(bytes.data());
    for (qsizetype i = 0; i < mono.size(); ++i)
        for (int c = 0; c < channels; ++c)
            *out++ = mono[i];
    m_cue = bytes;

    stopCurrent();
    m_volume = SpaceSoundSynth::clampedVolume(volume);
    m_reachedOutput = false;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(m_format))
        return;
    m_source = new QBuffer(this);
    m_source->setData(m_cue);
    m_source->open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(device, m_format, this);
    m_sink->setVolume(m_volume);
    m_sink->start(m_source);
    m_reachedOutput = m_sink->error() == QAudio::NoError;
}

}  // namespace Inkbay
