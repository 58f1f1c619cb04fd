#include "Inkbay/RichText/Rtf.h"

namespace Inkbay::RichText {

QByteArray writeRtf(const AttributedString &, const RtfWriteOptions &)
{
    throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("RTF writing is not available yet."));
}

}  // namespace Inkbay::RichText
