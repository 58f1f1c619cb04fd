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

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

}  // namespace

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
        // Starts the peak afresh from the present resident size.
        QFile reset(QStringLiteral("/proc/self/clear_refs"));
        if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
            return 3;
        reset.close();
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
