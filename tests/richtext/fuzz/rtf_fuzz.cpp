// Any input either fails with RichTextError or gives a text that the writer writes and the reader
// reads back unchanged, with the same bytes the second time. Run from tests/richtext/fuzz/corpus/rtf.
#include "Inkbay/RichText/Rtf.h"

#include <cstdlib>

using namespace Inkbay::RichText;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    AttributedString text;
    try {
        text = readRtf(input);
    } catch (const RichTextError &) {
        return 0;
    }
    const QByteArray written = writeRtf(text, RtfWriteOptions{true});
    const AttributedString again = readRtf(written);
    if (!(again == text) || writeRtf(again, RtfWriteOptions{true}) != written)
        std::abort();
    return 0;
}
