/*
 * Builds a disposable PostgreSQL cluster by running the server's own tools as child processes,
 * then loads SQL into it through libpq. start() prepares the folder, runs initdb and pg_ctl,
 * creates the database, applies the files from sqlFiles() and finally writes a marker file, which
 * attach() in another process looks for. The ownership flag decides whether stop(), and through it
 * the destructor, shuts the server down and deletes the folder. Failures in the helpers surface as
 * std::runtime_error.
 */
#include "backend/standin/PostgresCluster.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

#ifndef QUILLNEST_BACKEND_DIR
#error "QUILLNEST_BACKEND_DIR must name the backend folder"
#endif
#ifndef QUILLNEST_POSTGRES_BIN
#define QUILLNEST_POSTGRES_BIN "/usr/lib/postgresql/15/bin"
#endif

namespace Quillnest::StandIn {
namespace {

const char *const serverUser = "postgres";

bool runningAsRoot() { return ::geteuid() == 0; }

// Does nothing unless root: otherwise the tools run as the current user, who already owns the
// folder. As root, initdb runs as the server user and could not enter an owner-only folder of
// root's.
void giveToServerUser(const QString &path)
{
    if (!runningAsRoot())
        return;
    const passwd *pw = ::getpwnam(serverUser);
    if (!pw)
        throw std::runtime_error("the postgres user does not exist");
    if (::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid) != 0)
        throw std::runtime_error("cannot hand the cluster folder to the postgres user");
}

// Runs a PostgreSQL tool, as the postgres user when we are root. Arguments go straight to the
// program; nothing passes through a shell.
void runTool(const QString &tool, const QStringList &arguments, const QString &logFile = QString())
{
    const QString program = QStringLiteral(QUILLNEST_POSTGRES_BIN "/") + tool;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (runningAsRoot())
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QString::fromLatin1(serverUser),
                                                             QStringLiteral("--"), program} + arguments);
    else
        process.start(program, arguments);
    // A program that could not be started also ends up here, because waitForFinished then returns
    // false. The exit code means something only after a normal exit, so that is tested first.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString log = QString::fromLocal8Bit(process.readAll());
        // pg_ctl sends the server's output to the log file, so the reason for a failed start may
        // be there and not in the tool's own output.
        if (!logFile.isEmpty()) {
            QFile file(logFile);
            if (file.open(QIODevice::ReadOnly))
                log += QString::fromLocal8Bit(file.readAll());
        }
        throw std::runtime_error((tool + QStringLiteral(" failed: ") + log).toStdString());
    }
}

// Closes the connection on every way out, exceptions included; PQfinish accepts null. Don't copy
// one, or the same connection is finished twice.
struct Connection {
    PGconn *conn = nullptr;
    ~Connection() { PQfinish(conn); }
};

// The string may hold many statements, as the SQL files do: PQexec stops at the first that fails
// and returns only the last result. A file may end in a query, hence PGRES_TUPLES_OK counts as
// success too.
void execute(PGconn *conn, const QByteArray &sql, const QString &what)
{
    PGresult *result = PQexec(conn, sql.constData());
    const auto status = PQresultStatus(result);
    // Copied before PQclear, which frees the text with the result.
    const QString message = QString::fromUtf8(PQresultErrorMessage(result));
    PQclear(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error((what + QStringLiteral(": ") + message).toStdString());
}

// The caller must check PQstatus and finish the connection, even a failed one. libpq treats a host
// that begins with a slash as a socket directory, so the folder has to be an absolute path.
PGconn *connectTo(const QString &socketFolder, const QString &database)
{
    const QByteArray host = QFile::encodeName(socketFolder);
    const QByteArray db = database.toUtf8();
    const QByteArray user = PostgresCluster::superuser().toUtf8();
    const char *keys[] = {"host", "dbname", "user", "connect_timeout", nullptr};
    const char *values[] = {host.constData(), db.constData(), user.constData(), "10", nullptr};
    return PQconnectdbParams(keys, values, 0);
}

}  // namespace

PostgresCluster::~PostgresCluster()
{
    // stop() can throw when pg_ctl fails, and an exception leaving a destructor would end the
    // process.
    try {
        stop();
    } catch (...) {
    }
}

QStringList PostgresCluster::sqlFiles()
{
    QStringList files{QStringLiteral(QUILLNEST_BACKEND_DIR "/standin/shim.sql")};
    const QDir sql(QStringLiteral(QUILLNEST_BACKEND_DIR "/sql"));
    for (const QString &name : sql.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        files.append(sql.filePath(name));
    return files;
}

void PostgresCluster::start(const QString &folder)
{
    if (folder.isEmpty()) {
        QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/quillnest-postgres-XXXXXX"));
        if (!temporary.isValid())
            throw std::runtime_error("cannot create a temporary folder for PostgreSQL");
        // The QTemporaryDir goes out of scope with this block and would otherwise delete the
        // folder before initdb uses it.
        temporary.setAutoRemove(false);
        m_folder = temporary.path();
    } else {
        m_folder = folder;
        QDir().mkpath(m_folder);
    }
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    giveToServerUser(m_folder);
    m_socketFolder = m_folder;
    const QString data = m_folder + QStringLiteral("/data");
    const QString log = m_folder + QStringLiteral("/server.log");

    runTool(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), superuser(),
                                       QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("--no-sync"),
                                       QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")});
    // Only the private socket folder: no TCP port at all.
    const QString options = QStringLiteral("-c listen_addresses= -c unix_socket_directories=") + m_socketFolder +
                            QStringLiteral(" -c fsync=off -c full_page_writes=off -c synchronous_commit=off");
    // With -w, pg_ctl returns once the server is ready, so the connection below needs no retry
    // loop.
    runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-w"), QStringLiteral("-s"),
                                       QStringLiteral("-l"), log, QStringLiteral("-o"), options, QStringLiteral("start")},
            log);
    // Set before any SQL runs, so that if loading throws, the destructor still stops the server
    // and removes its folder.
    m_owned = true;

    {
        // A new cluster has no database of ours yet, so the first connection goes to the built-in
        // "postgres" one.
        Connection admin{connectTo(m_socketFolder, QStringLiteral("postgres"))};
        if (PQstatus(admin.conn) != CONNECTION_OK)
            throw std::runtime_error(std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(admin.conn));
        execute(admin.conn, "create database quillnest", QStringLiteral("create database"));
    }
    Connection db{connectTo(m_socketFolder, databaseName())};
    if (PQstatus(db.conn) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(db.conn));
    execute(db.conn, "set client_min_messages = warning", QStringLiteral("settings"));
    for (const QString &path : sqlFiles()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(("cannot read " + path).toStdString());
        execute(db.conn, file.readAll(), path);
    }
    // Written last: its presence tells attach() that every SQL file was applied.
    QFile marker(m_folder + QStringLiteral("/ready"));
    if (marker.open(QIODevice::WriteOnly))
        marker.close();
}

bool PostgresCluster::attach(const QString &folder)
{
    if (!QFileInfo::exists(folder + QStringLiteral("/ready")))
        return false;
    // The marker can outlive the server, so only a working connection counts. The members change
    // after that, leaving the object untouched on failure.
    Connection db{connectTo(folder, databaseName())};
    if (PQstatus(db.conn) != CONNECTION_OK)
        return false;
    m_folder = folder;
    m_socketFolder = folder;
    m_owned = false;
    return true;
}

void PostgresCluster::stopFolder(const QString &folder)
{
    // Never reach through a link planted at the cluster's place.
    if (QFileInfo(folder).isSymLink()) {
        QFile::remove(folder);
        return;
    }
    const QString data = folder + QStringLiteral("/data");
    // Immediate mode skips the orderly shutdown, which is pointless for data about to be deleted.
    // If pg_ctl fails, runTool throws and the folder stays.
    if (QFileInfo::exists(data + QStringLiteral("/postmaster.pid")))
        runTool(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-m"), QStringLiteral("immediate"),
                                           QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("stop")});
    QDir(folder).removeRecursively();
}

void PostgresCluster::stop()
{
    if (!m_owned)
        return;
    // Cleared first, so a throw below does not make the destructor try again.
    m_owned = false;
    stopFolder(m_folder);
}

}  // namespace Quillnest::StandIn
