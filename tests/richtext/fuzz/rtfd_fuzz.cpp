// Any flattened RTFD either fails with RichTextError or gives a text whose RTFD reads back equal,
// with the same bytes the second time. Run from tests/richtext/fuzz/corpus/rtfd.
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
    const AttributedString again = readRtfd(written);
    // Display-only marks (an attachment recorded as missing) are not stored.
    text.removeAttribute(AttributeKey::Display, Range{0, text.length()});
    if (!(again == text) || writeRtfd(again) != written)
        std::abort();
    return 0;
}
