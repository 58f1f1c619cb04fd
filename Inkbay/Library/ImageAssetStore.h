#pragma once

#include "Inkbay/Platform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace Inkbay {

// A failure of the file system (creating, reading, writing or listing a file) with errno as its code.
class FileSystemError : public Error {
public:
    FileSystemError(const QString &operation, const QString &path, int errorNumber);
    static inline const QString errorDomain = QStringLiteral("Quillnest.FileSystem");
};

// The folder of image files beside the library database. Each file holds the bytes of one image and is
// named by their SHA-256, so a name always denotes the same bytes: files are written once and never
// rewritten, and identical images share one file.
class ImageAssetStore {
public:
    explicit ImageAssetStore(QString folderPath);

    const QString &folderPath() const { return m_folder; }
    QString pathOf(const QString &name) const;

    // The file name of the bytes: 64 lower-case hexadecimal digits.
    static QString nameOf(const QByteArray &bytes);
    // Whether a text has the form of a file name made by nameOf (and so is one safe path component).
    static bool isAssetName(const QString &name);

    // Creates the folder (with intermediate folders) when it does not exist yet.
    void ensureFolder() const;
    // Stores the bytes under the given name (their digest) unless a file of that name exists, durably:
    // a Batch of one. True when a file was written.
    bool store(const QString &name, const QByteArray &bytes) const;

    // Writes many files with few flushes to disk. Each file is first written under a hidden temporary
    // name; commit() flushes them all, moves them into place and flushes the folder, so a name in the
    // folder only ever holds complete, durable bytes, and a crash at any point leaves at worst hidden
    // temporaries: the next clean-up of the folder removes those that hold their whole bytes, and names
    // the others in the trail (their bytes cannot show that the store wrote them). Temporaries not
    // committed are removed when the batch ends.
    class Batch {
    public:
        explicit Batch(const ImageAssetStore &store);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        // Writes the bytes to a temporary unless the folder holds the name already or this batch wrote
        // it. True when a file was written.
        bool add(const QString &name, const QByteArray &bytes);
        bool isEmpty() const { return m_files.empty(); }
        // After it returns, every file added is durable under its name.
        void commit();

    private:
        struct File {
            QString name;
            QString temporaryPath;
        };
        const ImageAssetStore &m_store;
        std::vector<File> m_files;
        QSet<QString> m_names;
    };
    // Flushes the folder's entries (the names of files stored since) to disk.
    void syncFolder() const;
    // How many times this process asked the system to flush asset files or the folder to disk.
    static quint64 flushCount();
    // Makes what the file or folder at `path` holds durable (not counted among the asset flushes).
    static void flushToDisk(const QString &path);

    // Whether a regular file of that name exists.
    bool contains(const QString &name) const;
    QByteArray read(const QString &name) const;
    // The bytes of the named file, or nothing when no regular file of that name exists (when
    // contains() is false). Read failures, and a file that reads back longer or shorter than its
    // size, are thrown.
    std::optional<QByteArray> readIfPresent(const QString &name) const;

    // Reads many files of the folder through one open handle of it, as a load that reads every image
    // does: each read then looks up only the file's own name. The store must outlive it.
    class Reader {
    public:
        explicit Reader(const ImageAssetStore &store);
        ~Reader();
        Reader(const Reader &) = delete;
        Reader &operator=(const Reader &) = delete;
        // As ImageAssetStore::readIfPresent.
        std::optional<QByteArray> readIfPresent(const QString &name) const;

    private:
        const ImageAssetStore &m_store;
        int m_folder = -1;
    };
    // The file's size, or nothing when it cannot be measured.
    std::optional<qint64> fileSize(const QString &name) const;
    // The summed size of the folder's direct entries, hidden files skipped; 0 when it cannot be listed.
    qint64 totalSize() const;
    // The same sum, reading on the way each plain file named like an asset while the sum so far stays
    // within `readLimit`: a load that measures the folder before reading its images then opens each file
    // once. Files read whole are added to `files` by name; anything unusual (a link, a file that reads
    // back longer or shorter than its size) is only measured, for a later read to report.
    qint64 totalSizeReading(qint64 readLimit, QHash<QString, QByteArray> &files) const;
    // What a clean-up removed, and what it left although it is named like a file of the store's: a
    // file whose bytes are not its name's address, or one with another name besides (a hard link).
    struct Sweep {
        QStringList removed;
        QStringList kept;
    };
    // Removes the files the store wrote that are not kept: regular files named like an asset whose name
    // is not in `keep`, and temporaries left by a batch that never finished. A file is the store's only
    // when its bytes hash to the address its name holds and it has no other name. Everything else in
    // the folder (files others put there, links, folders) stays, and nothing is followed; failures are
    // skipped.
    // A file that cannot be read whole, is larger than largestJudgedBytes or changes while it is read
    // stays too, and is named among the kept.
    Sweep removeUnreferenced(const QSet<QString> &keep) const;
    // Twice the largest picture any way into a note takes (512 MiB): a larger file is not the store's.
    static constexpr qint64 largestJudgedBytes = qint64(1) << 30;
    // Whether a name has the form of a Batch's temporary file.
    static bool isTemporaryName(const QString &name);

private:
    // Both sums; without `files`, nothing is opened.
    qint64 measure(qint64 readLimit, QHash<QString, QByteArray> *files) const;

    QString m_folder;
};

}  // namespace Inkbay
