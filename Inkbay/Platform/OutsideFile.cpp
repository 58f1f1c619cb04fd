/*
 * Leaves the checks to BoundedFile and passes on only the bytes, so none comes without a reason.
 */
#include "Inkbay/Platform/OutsideFile.h"

#include "Inkbay/Platform/BoundedFile.h"

namespace Inkbay::OutsideFile {

std::optional<QByteArray> readRegularFile(const QString &path, qint64 sizeCap)
{
    return BoundedFile::read(path, sizeCap).bytes;
}

}  // namespace Inkbay::OutsideFile
