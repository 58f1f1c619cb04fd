#pragma once

#include "Inkbay/Library/SettingKeys.h"
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

// What anyone who can write to the user's home may leave where the program expects one of its files.
// Each maker puts the thing at `path` and says whether it could.
namespace HostileFiles {

struct Kind {
    const char *name;
    std::function<bool(const QString &path)> make;
    bool readable = false;  // its bytes can be read; only what they say is wrong
};

inline bool fifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool linkToDevZero(const QString &path)
{
    return QFile::link(QStringLiteral("/dev/zero"), path);
}

// A file of `bytes` bytes that takes no room on disk.
inline bool sparse(const QString &path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(bytes);
}

inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The cases every reader of a start file must survive; `large` is beyond that file's cap.
inline QList<Kind> kinds(qint64 large)
{
    return {
        {"a link to /dev/zero", linkToDevZero},
        {"a FIFO", fifo},
        {"a huge sparse file", [large](const QString &path) { return sparse(path, large); }},
        {"garbage", [](const QString &path) { return write(path, QByteArray("\x89PNG\r\n\x1a\n{not json", 18)); }, true},
        {"a folder", [](const QString &path) { return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0; }},
    };
}

// A settings file (in the program's own format) with an entry of every declared type holding a value of
// another kind, and one good entry: "InkbayZenTheme", the string "light".
inline QByteArray wronglyTypedSettings()
{
    return R"({
        "InkbayAppearance": {"type": "string", "value": 12},
        "InkbayPinned": {"type": "bool", "value": "yes"},
        "InkbayNoteListZoom": {"type": "integer", "value": 1.5},
        "InkbaySoundVolume": {"type": "double", "value": "loud"},
        "InkbayGlobalShortcut": {"type": "data", "value": "not base64!"},
        "InkbayLastOpened": {"type": "date", "value": "yesterday"},
        "InkbayZenTheme": {"type": "string", "value": "light"}
    })";
}
inline const QStringList wronglyTypedKeys{Inkbay::SettingKeys::appearance, Inkbay::SettingKeys::pinned,
                                          Inkbay::SettingKeys::noteListZoom, Inkbay::SettingKeys::soundVolume,
                                          Inkbay::SettingKeys::globalShortcut, QStringLiteral("InkbayLastOpened")};

// What `path` is now, to see that it was left as it was: its type and, for a regular file, its size.
inline QString describe(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("absent");
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("link to ") + QFile::symLinkTarget(path);
    if (S_ISFIFO(info.st_mode))
        return QStringLiteral("fifo");
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("folder");
    return QStringLiteral("file of %1 bytes").arg(info.st_size);
}

// Runs `work` on a thread of its own; when it has not ended within `seconds` (a read that blocks for
// ever), the test program fails at once rather than hang or run on beside a thread that still uses
// the test's variables.
inline void mustEndWithin(int seconds, const char *what, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([done, work = std::move(work)] {
        work();
        done->set_value();
    }).detach();
    if (ended.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not end within %d s\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }
}

}  // namespace HostileFiles
