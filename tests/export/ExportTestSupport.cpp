/*
 * Runs outside programs for the export tests and describes folder trees so that a test can compare
 * them before and after an export. A tree is described either as a sorted list of relative paths
 * or as one digest, which a recursive walk feeds item by item. Sorting in both makes the result
 * independent of the order in which the file system lists entries.
 */
#include "ExportTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace ExportTest {

ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs, const QByteArray &input)
{
    ProcessResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that does not start within ten seconds leaves the result at its defaults: not
    // started, exit code -1, no output.
    if (!process.waitForStarted(10000))
        return result;
    result.started = true;
    if (!input.isEmpty())
        process.write(input);
    // Closing the channel gives the program an end of file on standard input; one that reads to
    // the end would otherwise wait until the timeout.
    process.closeWriteChannel();
    // After a timeout the exit code stays -1 while started is true, and the output written so far
    // is kept for the failure message.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    // A crash is reported as -1 too, since exitCode() means nothing unless the exit was normal.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString systemPython()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

QStringList treeOf(const QString &folder)
{
    QStringList paths;
    // Hidden and System bring in dot files, FIFOs and dangling links, so leftovers of those kinds
    // show up. Links are listed but not followed.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Cuts the folder and one slash, so "/tmp/a/b.txt" below "/tmp/a" becomes "b.txt". The
        // folder must come without a trailing slash.
        paths.append(it.filePath().mid(folder.size() + 1));
    }
    paths.sort();
    return paths;
}

namespace {
void addItem(QCryptographicHash &hash, const QString &path, const QString &shownName)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // The zero byte ends the name, so a name cannot run into the data that follows it.
    hash.addData(shownName.toUtf8() + '\0');
    if (::lstat(native.constData(), &info) != 0) {
        hash.addData("missing");
        return;
    }
    // Only the type bits go in; a change of permissions alone leaves the digest the same.
    hash.addData(QByteArray::number(info.st_mode & S_IFMT) + '\0');
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        // readlink adds no terminator, so the returned length marks the end of the target; a
        // failure counts as an empty target.
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        hash.addData(QByteArrayView(target, length > 0 ? length : 0));
    } else if (S_ISREG(info.st_mode)) {
        // Hashing the bytes first gives each file a fixed-length entry, so contents cannot blend
        // into the next item.
        hash.addData(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256));
    } else if (S_ISDIR(info.st_mode)) {
        QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        names.sort();
        for (const QString &name : names)
            addItem(hash, path + QLatin1Char('/') + name, shownName + QLatin1Char('/') + name);
    }
}
}  // namespace

void makeUsersFolder(const QString &path)
{
    QDir().mkpath(path + QStringLiteral("/inner"));
    writeFile(path + QStringLiteral("/inner/kept.txt"), "a file the user keeps");
    writeFile(path + QStringLiteral("/list.md"), "another");
}

QByteArray contentDigest(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The root is shown as ".", which keeps the digest independent of where the folder lies.
    addItem(hash, path, QStringLiteral("."));
    return hash.result().toHex();
}

}  // namespace ExportTest
