// Any flattened RTFD either fails with RichTextError or gives a text whose RTFD reads back equal.
#include "Inkbay/RichText/Rtfd.h"

#include <cstdlib>

using namespace Inkbay::RichText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        readRtfdContainer(input);
    } catch (const RichTextError &) {
    }
    AttributedString text;
    try {
        text = readRtfd(input);
    } catch (const RichTextError &) {
        return 0;
    }
    const QByteArray written = writeRtfd(text);
    if (writeRtfd(readRtfd(written)) != written)
        std::abort();
    return 0;
}
