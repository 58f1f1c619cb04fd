#pragma once

#include <QString>
#include <QStringList>

namespace Quillnest::StandIn {

// A throw-away PostgreSQL 15 cluster listening only on a unix socket in a private folder, holding the
// hosted-project shim and the shipped backend SQL in the database "quillnest". When the process runs
// as root the server runs as the "postgres" user (PostgreSQL refuses to run as root).
class PostgresCluster {
public:
    PostgresCluster() = default;
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    // Creates, starts and loads a cluster in `folder` (a new private temporary folder when empty).
    // Throws `std::runtime_error` with the server's log on failure.
    void start(const QString &folder = QString());
    // Uses a cluster that another process started in `folder`; false when none runs there.
    bool attach(const QString &folder);
    // Stops a cluster this object started (an attached one is left running).
    void stop();
    static void stopFolder(const QString &folder);
    // Leaves a started cluster running when this object goes (another process stops it later).
    void release() { m_owned = false; }

    const QString &socketFolder() const { return m_socketFolder; }
    static QString databaseName() { return QStringLiteral("quillnest"); }
    static QString superuser() { return QStringLiteral("postgres"); }

    // The backend SQL files in the order they are applied: the shim, then backend/sql/*.sql.
    static QStringList sqlFiles();

private:
    QString m_folder;
    QString m_socketFolder;
    bool m_owned = false;
};

}  // namespace Quillnest::StandIn
