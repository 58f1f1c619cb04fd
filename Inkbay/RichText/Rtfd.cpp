#include "Inkbay/RichText/Rtfd.h"

namespace Inkbay::RichText {

namespace {
[[noreturn]] void unavailable()
{
    throw RichTextError(RichTextErrorCode::MalformedContainer, QStringLiteral("RTFD is not available yet."));
}
}  // namespace

QByteArray writeRtfd(const AttributedString &) { unavailable(); }
AttributedString readRtfd(const QByteArray &, const ReadLimits &) { unavailable(); }
QByteArray writeRtfdContainer(const RtfdFiles &) { unavailable(); }
RtfdFiles readRtfdContainer(const QByteArray &, const ReadLimits &) { unavailable(); }
RtfdFiles rtfdFiles(const AttributedString &) { unavailable(); }
AttributedString textFromRtfdFiles(const RtfdFiles &, const ReadLimits &) { unavailable(); }
void writeRtfdPackage(const AttributedString &, const QString &) { unavailable(); }
AttributedString readRtfdPackage(const QString &, const ReadLimits &) { unavailable(); }

}  // namespace Inkbay::RichText
