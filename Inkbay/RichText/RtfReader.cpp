#include "Inkbay/RichText/Rtf.h"

namespace Inkbay::RichText {

AttributedString readRtf(const QByteArray &, const ReadLimits &)
{
    throw RichTextError(RichTextErrorCode::MalformedRtf, QStringLiteral("RTF reading is not available yet."));
}

QString safeAttachmentName(const QString &name)
{
    return name;
}

}  // namespace Inkbay::RichText
