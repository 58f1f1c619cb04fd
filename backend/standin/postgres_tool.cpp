// Starts and stops the shared PostgreSQL cluster of one test run: "start <folder>" and "stop <folder>".
#include "backend/standin/PostgresCluster.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 || (arguments[1] != QLatin1String("start") && arguments[1] != QLatin1String("stop"))) {
        std::fputs("usage: quillnest_standin_postgres start|stop <folder>\n", stderr);
        return 2;
    }
    try {
        if (arguments[1] == QLatin1String("start")) {
            // A cluster left behind by an interrupted run is replaced.
            Quillnest::StandIn::PostgresCluster::stopFolder(arguments[2]);
            if (QFileInfo::exists(arguments[2]) || QFileInfo(arguments[2]).isSymLink()) {
                std::fputs("the cluster folder exists and cannot be replaced\n", stderr);
                return 1;
            }
            Quillnest::StandIn::PostgresCluster cluster;
            cluster.start(arguments[2]);
            cluster.release();
        } else {
            Quillnest::StandIn::PostgresCluster::stopFolder(arguments[2]);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
