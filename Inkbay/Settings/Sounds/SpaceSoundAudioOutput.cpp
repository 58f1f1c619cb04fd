// The module that plays cues through the audio output. Only this module links the audio libraries.
#include "Inkbay/Settings/Sounds/SpaceSoundOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QObject>

namespace Inkbay {
namespace {

class AudioOutput final : public SpaceSoundOutput {
public:
    AudioOutput()
    {
        m_format.setSampleRate(44100);
        m_format.setChannelCount(2);
        m_format.setSampleFormat(QAudioFormat::Float);
    }
    ~AudioOutput() override { stop(); }

    bool play(const QByteArray &cue, double volume) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(m_format))
            return false;
        m_source = new QBuffer(&m_owner);
        m_source->setData(cue);
        m_source->open(QIODevice::ReadOnly);
        m_sink = new QAudioSink(device, m_format, &m_owner);
        m_sink->setVolume(volume);
        m_sink->start(m_source);
        return m_sink->error() == QAudio::NoError;
    }

private:
    void stop()
    {
        // Deleted on a later turn: the sink may still be reading from the buffer in this one.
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

    QAudioFormat m_format;
    QObject m_owner;  // ends what is still playing with the output
    QAudioSink *m_sink = nullptr;
    QBuffer *m_source = nullptr;
};

}  // namespace
}  // namespace Inkbay

extern "C" Q_DECL_EXPORT Inkbay::SpaceSoundOutput *quillnestMakeSpaceSoundOutput()
{
    return new Inkbay::AudioOutput;
}
