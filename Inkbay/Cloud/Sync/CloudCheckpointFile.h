#pragma once

#include "Inkbay/Cloud/CloudRecord.h"

#include <QString>

#include <functional>

namespace Inkbay {

// The checkpoint's file, and the file of writes sent but not yet accounted for, which has the same form.
namespace CloudCheckpointFile {
// Reads a checkpoint file; throws Inkbay::Error when it cannot be read and JsonDecodeError when it is
// no checkpoint.
CloudCheckpoint read(const QString &path);
// Replaces the file whole or not at all; throws Inkbay::Error on failure.
void write(const QString &path, const CloudCheckpoint &checkpoint);
// The same with `records` in place of the checkpoint's own, in key order: no list of them beside the map.
void write(const QString &path, const CloudCheckpoint &checkpoint, const CloudRecordMap &records);
// The same with the records `each` hands the function it is given, in that order.
using RecordSource = std::function<void(const std::function<void(const CloudRecord &)> &)>;
void write(const QString &path, const CloudCheckpoint &checkpoint, const RecordSource &each);
}  // namespace CloudCheckpointFile

}  // namespace Inkbay
