#pragma once

#include <QDir>
#include <QImage>
#include <QString>

// Pictures of what a test shows, for a person to look at: written only when QUILLNEST_SNAPSHOT_DIR
// names a folder, never anywhere else.
namespace Snapshots {

inline QString folder()
{
    return qEnvironmentVariable("QUILLNEST_SNAPSHOT_DIR");
}

inline void save(const QImage &image, const QString &name)
{
    const QString dir = folder();
    if (dir.isEmpty() || image.isNull())
        return;
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace Snapshots
