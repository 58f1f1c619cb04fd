// Every input of the fuzz corpus that the readers accept is written stably: what was read writes
// and reads back the same, and the second write gives the bytes of the first.

#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

QList<std::pair<QString, QByteArray>> corpus(const char *kind)
{
    QList<std::pair<QString, QByteArray>> inputs;
    const QDir folder(QStringLiteral(QUILLNEST_SOURCE_DIR "/tests/richtext/fuzz/corpus/") + QLatin1String(kind));
    for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            inputs.append({name, file.readAll()});
    }
    return inputs;
}

}  // namespace

// Reads every input of one corpus folder; those accepted must be written stably.
template <typename Read, typename Write>
void expectStableRewrites(const char *kind, qsizetype minimumInputs, Read read, Write write)
{
    const auto inputs = corpus(kind);
    ASSERT_GE(inputs.size(), minimumInputs);
    int accepted = 0;
    for (const auto &[name, input] : inputs) {
        AttributedString text;
        try {
            text = read(input);
        } catch (const RichTextError &) {
            continue;
        }
        ++accepted;
        const QByteArray first = write(text);
        const AttributedString again = read(first);
        // Display-only marks (an attachment recorded as missing) are not stored.
        text.removeAttribute(AttributeKey::Display, Range{0, text.length()});
        EXPECT_TRUE(again == text) << name.toStdString();
        EXPECT_EQ(write(again), first) << name.toStdString();
    }
    EXPECT_GE(accepted, inputs.size() / 4);
}

TEST(FuzzCorpus, RtfRewritesAreStable)
{
    expectStableRewrites("rtf", 200, [](const QByteArray &bytes) { return readRtf(bytes); },
                         [](const AttributedString &text) { return writeRtf(text, RtfWriteOptions{true}); });
}

TEST(FuzzCorpus, RtfdRewritesAreStable)
{
    expectStableRewrites("rtfd", 200, [](const QByteArray &bytes) { return readRtfd(bytes); },
                         [](const AttributedString &text) { return writeRtfd(text); });
}
