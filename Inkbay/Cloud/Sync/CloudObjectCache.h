#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Inkbay {

// The folder "CloudCache" beside the library database: downloaded objects under their SHA-256 name,
// and a marker "uploaded-<name>" for each object uploaded from this computer. Nothing is ever deleted.
class CloudObjectCache {
public:
    explicit CloudObjectCache(QString folder) : m_folder(std::move(folder)) {}
    const QString &folder() const { return m_folder; }

    // The cached bytes of an object when the file can be read and its bytes still match the name.
    std::optional<QByteArray> validObject(const QString &name) const;
    // Replaces the file of that name atomically, creating the folder first. The caller has checked
    // the bytes against the name. Throws Inkbay::Error.
    void storeObject(const QString &name, const QByteArray &bytes) const;

    // A marker counts only for the account it was written for: the same content uploaded into one
    // project or for one user says nothing about another. The marker lists those accounts, one a line.
    bool isMarkedUploaded(const QString &name, const QUuid &user, const QUrl &project) const;
    void markUploaded(const QString &name, const QUuid &user, const QUrl &project) const;

    static QString markerName(const QString &name) { return QStringLiteral("uploaded-") + name; }

private:
    static QByteArray accountLine(const QUuid &user, const QUrl &project);
    QString path(const QString &fileName) const;
    void writeAtomically(const QString &fileName, const QByteArray &bytes) const;

    QString m_folder;
};

}  // namespace Inkbay
