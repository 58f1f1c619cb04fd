/*
 * Keeps two kinds of file in one flat folder: content stored under its own hash, and text markers
 * that list accounts. Every file name goes through path(), which throws on a name that isSafeName
 * refuses, so a name cannot lead out of the folder. Reads are capped by BoundedFile, and writes
 * share one atomic routine. The folder path is the only state, so the methods need no particular
 * order of calls.
 */
#include "Inkbay/Cloud/Sync/CloudObjectCache.h"

#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Error.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/OwnedPaths.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace Inkbay {
namespace {
const QString cacheErrorDomain = QStringLiteral("Quillnest.CloudCache");

// The length limit covers marker names too: a 64-digit hash behind "uploaded-" makes 73
// characters.
bool isSafeName(const QString &name)
{
    // Only object names and markers built from them ever reach the file system.
    if (name.isEmpty() || name.size() > 200)
        return false;
    // isLetterOrNumber accepts letters of every script, so the test below 128 narrows it to ASCII.
    // Dots and slashes fail, which stops "../x" at its first character.
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    return true;
}
}  // namespace

QString CloudObjectCache::path(const QString &fileName) const
{
    if (!isSafeName(fileName))
        throw Error(cacheErrorDomain, 1, QStringLiteral("Unsafe cache file name"));
    return QDir(m_folder).filePath(fileName);
}

std::optional<QByteArray> CloudObjectCache::validObject(const QString &name) const
{
    if (!isSafeName(name))
        return std::nullopt;
    std::optional<QByteArray> bytes = BoundedFile::read(path(name), BoundedFile::libraryJsonCap).bytes;
    // A damaged or cut-off file fails the hash and looks to the caller just like a missing one.
    if (!bytes || sha256Hex(*bytes) != name)
        return std::nullopt;
    return bytes;
}

void CloudObjectCache::writeAtomically(const QString &fileName, const QByteArray &bytes) const
{
    const QString target = path(fileName);
    // Beside the library, made as the library's own folders are: never through a path another user
    // could have planted on.
    try {
        OwnedPaths::makeWritableFolder(m_folder);
    } catch (const Error &refused) {
        throw Error(cacheErrorDomain, 2, QStringLiteral("The cloud cache folder could not be created: ") + refused.description());
    }
    QSaveFile file(target);
    // QSaveFile replaces the target only in commit(). A failed open or a short write ends the
    // chain before that, and the earlier file stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(cacheErrorDomain, static_cast<int>(file.error()), file.errorString());
}

void CloudObjectCache::storeObject(const QString &name, const QByteArray &bytes) const
{
    writeAtomically(name, bytes);
}

QByteArray CloudObjectCache::accountLine(const QUuid &user, const QUrl &project)
{
    return (uuidLowerText(user) + QLatin1Char(' ') + project.toString(QUrl::FullyEncoded)).toUtf8();
}

bool CloudObjectCache::isMarkedUploaded(const QString &name, const QUuid &user, const QUrl &project) const
{
    if (!isSafeName(name))
        return false;
    const auto marker = BoundedFile::read(path(markerName(name)), BoundedFile::markerCap).bytes;
    return marker && marker->split('\n').contains(accountLine(user, project));
}

void CloudObjectCache::markUploaded(const QString &name, const QUuid &user, const QUrl &project) const
{
    const QByteArray existing = BoundedFile::read(path(markerName(name)), BoundedFile::markerCap).bytes.value_or(QByteArray());
    QList<QByteArray> lines = existing.split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty piece, and an empty marker gives one empty
    // piece. Dropping them keeps blank lines out of the rewritten file.
    lines.removeAll(QByteArray());
    const QByteArray line = accountLine(user, project);
    if (lines.contains(line))
        return;
    lines.append(line);
    writeAtomically(markerName(name), lines.join('\n') + '\n');
}

}  // namespace Inkbay
