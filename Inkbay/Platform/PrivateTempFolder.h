#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace Inkbay {

// The application's own temporary folder: photos dragged or copied out of a note, and originals
// opened in another program. It lives in XDG_RUNTIME_DIR (else the user's cache folder), belongs to
// this user, is mode 0700 and is never a symbolic link; a folder found there that fails any of these
// checks is refused rather than used or changed. Files are 0600 with names nobody can guess, and
// everything inside is removed when the application quits.
class PrivateTempFolder {
public:
    // The folder "name" inside `parent` (which must exist). None when it cannot be made or is not ours.
    static std::shared_ptr<PrivateTempFolder> open(const QString &parent, const QString &name, QString *error = nullptr);
    // The application's folder, cleaned when the application quits; none when it cannot be had.
    static std::shared_ptr<PrivateTempFolder> application();
    // Where the application's folder goes: XDG_RUNTIME_DIR when set and present, else the cache folder.
    static QString defaultParent();
    // The same for these folders (either may be empty); none when neither can be had.
    static QString defaultParent(const QString &runtime, const QString &cache);

    QString path() const { return m_path; }

    // Writes the bytes to a new file "<uuid>.<extension>" in the subfolder (made 0700 on first use),
    // complete before it gets its name. The file's path, or none.
    std::optional<QString> writeFile(const QString &subfolder, const QString &extension, const QByteArray &bytes,
                                     QString *error = nullptr) const;

    // Removes everything inside the folder and the folder itself.
    void clean() const;

    // The checks a folder must pass to be used: a real directory (not a link), owned by this user,
    // no access for group or others. An empty string when it passes, else the reason.
    static QString folderProblem(const QString &path);

private:
    explicit PrivateTempFolder(QString path) : m_path(std::move(path)) {}
    static bool ensureFolder(const QString &path, QString *error);
    QString m_path;
};

}  // namespace Inkbay
