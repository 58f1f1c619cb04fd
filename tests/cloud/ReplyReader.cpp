// Reads one "cloud_read" reply from the loopback server named on the command line and prints how much
// memory that took: the records read, the resident size before the call, its peak during the call and
// the resident size afterwards while the records are still held, all in bytes. Run as a child process
// so that nothing else of a test run counts in the peak.
#include "ReplyTestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QUrl>

#include <malloc.h>

#include <cstdio>
#include <exception>
#include <mutex>

using namespace Inkbay;
using namespace ReplyTesting;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <loopback project URL>\n", argv[0]);
        return 2;
    }
    const QUrl project(QString::fromLocal8Bit(argv[1]));
    try {
        auto service = ReplyTesting::signedInService(project);
        await(service->currentSession());
        malloc_trim(0);
        if (!resetPeak())
            return 3;
        const qint64 before = statusBytes("VmRSS");
        const CloudRead read = await(service->readRecords(0));
        const qint64 peak = statusBytes("VmHWM");
        malloc_trim(0);
        const qint64 after = statusBytes("VmRSS");
        std::printf("%lld %lld %lld %lld\n", qint64(read.records.size()), before, peak, after);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
