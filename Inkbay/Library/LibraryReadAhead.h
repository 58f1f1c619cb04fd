#pragma once

#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/LibraryTypes.h"

#include <QString>

#include <future>
#include <memory>
#include <optional>

namespace Inkbay {

// A library file opened and read on a worker, started before its store is made so that the reading goes
// on beside other work (the program's start shows its tray icon meanwhile). The store made for the same
// file with the same lazy thresholds takes it in place of opening the file itself (see
// NoteStoreEnvironment::readAhead). Nothing is read where no file is under the library's name; whoever
// starts it holds the library's lock, so nothing else changes the file meanwhile.
class LibraryReadAhead {
public:
    struct Read {
        std::unique_ptr<LibraryDatabase> database;
        Library library;
        bool legacyImagesNormalized = false;
    };

    // Starts the read of `file`; nullptr where no worker could be had (the store then reads it itself).
    static std::shared_ptr<LibraryReadAhead> start(const QString &file, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes);
    // Waits for a running read to end.
    ~LibraryReadAhead();

    // The read, waiting for it where it still runs: nothing when it was started for another file or
    // other thresholds, found no file, or was taken already. A read that failed throws its failure
    // here, as opening the file here would have.
    std::optional<Read> take(const QString &file, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes);

private:
    LibraryReadAhead(QString file, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes);

    QString m_file;
    qint64 m_lazyImageThresholdBytes;
    qint64 m_lazyRichTextThresholdBytes;
    std::future<std::optional<Read>> m_read;
};

}  // namespace Inkbay
