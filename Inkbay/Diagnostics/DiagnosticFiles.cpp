/*
 * Names the files of the diagnostics folder, recognises such names again, and writes whole files.
 * The name tests look only at prefix and extension and never at the disk, so a breadcrumb name
 * that passes need not contain a valid identifier.
 */
#include "Inkbay/Diagnostics/DiagnosticFiles.h"

#include "Inkbay/Platform/Identifiers.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>


namespace Inkbay::DiagnosticFiles {

QString breadcrumbFileName(const QUuid &sessionID)
{
    return QStringLiteral("session-") + uuidText(sessionID) + QStringLiteral(".jsonl");
}

namespace {
// The extension is what follows the last dot, as long as something precedes that dot.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place starts no extension: "a.b.ips" gives "ips", while ".ips" gives nothing.
    return dot > 0 ? name.mid(dot + 1) : QString();
}
}  // namespace

bool isBreadcrumbFileName(const QString &name)
{
    return name.startsWith(QLatin1String("session-")) && extensionOf(name) == QLatin1String("jsonl");
}

bool isCrashReportFileName(const QString &name)
{
    return name.startsWith(QLatin1String(crashReportPrefix)) && extensionOf(name) == QLatin1String(crashReportExtension);
}

QString standardDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Quillnest/") + QLatin1String(folderName));
}

bool writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The bytes go to a temporary file that commit() renames over the path; a short write is
    // cancelled, so the old file survives.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace Inkbay::DiagnosticFiles
