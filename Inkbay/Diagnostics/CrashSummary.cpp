/*
 * Turns what a crashed session left behind into one summary, saved as JSON and as plain text.
 * write() calls build(), which reads the tail of the session's breadcrumb file, picks one crash
 * report by modification date and process identifier, and takes the exception and stack lines from
 * that report alone. A step whose input is absent, too large or malformed returns an empty list or
 * an empty optional, so the later steps still run with what is left. No state is kept between
 * calls; everything passes through arguments and return values.
 */
#include "Inkbay/Diagnostics/CrashSummary.h"

#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Platform/BoundedFile.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace Inkbay::CrashSummary {

namespace {

// The whole file when it is no larger than `maximumBytes` and valid UTF-8.
std::optional<QByteArray> readSmallUtf8File(const QString &path, qint64 maximumBytes)
{
    BoundedFile::Result read = BoundedFile::read(path, maximumBytes);
    if (!read || !QByteArrayView(*read.bytes).isValidUtf8())
        return std::nullopt;
    return std::move(read.bytes);
}

// True when the report's body holds a numeric pid equal to processID. The comparison is between
// doubles, so a huge pid in a damaged report is simply unequal and never goes through an integer
// conversion that could overflow; 4312.7 is first cut to 4312.
bool showsProcess(const QString &path, qint32 processID)
{
    const auto body = crashReportBody(path);
    if (!body)
        return false;
    const QJsonValue pid = body->value(QStringLiteral("pid"));
    if (!pid.isDouble())
        return false;
    const double value = std::trunc(pid.toDouble());
    return value == double(processID);
}

// Unicode code-point order; QString's own order compares UTF-16 units, which puts characters beyond
// the Basic Multilingual Plane before U+E000…U+FFFF.
bool codePointLess(const QString &a, const QString &b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// A time without an ISO form becomes empty text, so the readable summary is still produced where
// the JSON encoding gives up.
QString dateText(Timestamp time)
{
    return DiagnosticDates::isoText(time).value_or(QString());
}

}  // namespace

QList<DiagnosticBreadcrumb> readBreadcrumbs(const QString &directory, const QUuid &sessionID)
{
    const auto tail =
        BoundedFile::readTail(QDir(directory).filePath(DiagnosticFiles::breadcrumbFileName(sessionID)), breadcrumbTailBytes);
    if (!tail)
        return {};
    QByteArrayView text(tail->bytes);
    if (tail->startsMidFile) {
        // The window starts inside a line (perhaps inside a character): that line is not whole.
        const qsizetype firstEnd = text.indexOf('\n');
        text = firstEnd < 0 ? QByteArrayView() : text.sliced(firstEnd + 1);
    }
    // Checked only after the cut above, since a character split by the start of the window would
    // make the whole tail fail.
    if (!text.isValidUtf8())
        return {};
    // From the end backwards, so that a long file costs no more than the lines that are kept.
    QList<DiagnosticBreadcrumb> newestFirst;
    // One past the end of the line being read. For "a\nb\n" it goes 4, 3, 1, 0: first the empty
    // piece after the last line feed, then b, then a. The loop must stop at 0, because a search
    // position of -1 would mean the last character again.
    qsizetype end = text.size();
    while (end > 0 && newestFirst.size() < keptBreadcrumbs) {
        const qsizetype lineFeed = text.lastIndexOf('\n', end - 1);
        const qsizetype start = lineFeed + 1;
        const QByteArrayView line = text.sliced(start, end - start);
        end = lineFeed < 0 ? 0 : lineFeed;
        // Skipped lines do not count towards keptBreadcrumbs, so the loop reaches further back to
        // replace them.
        if (line.isEmpty() || line.size() > maximumBreadcrumbLineBytes)
            continue;
        try {
            newestFirst.append(DiagnosticCoding::decodeBreadcrumb(line.toByteArray()));
        } catch (const JsonDecodeError &) {
            // A line cut off by the end of the process, or damaged: the others still count.
        }
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

std::optional<QString> matchingCrashReport(const QString &reportFolder, const DiagnosticSession &session,
                                           Timestamp detectedAt)
{
    const QDir folder(reportFolder);
    // An empty path is tested separately because QDir takes it as the working directory, which
    // would then be searched.
    if (reportFolder.isEmpty() || !folder.exists())
        return std::nullopt;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    // With a start at 100 s and detection at 500 s, reports modified from 98 s to 502 s are
    // considered, both ends included.
    const Timestamp earliest = session.startedAt.addingSeconds(-reportWindowSeconds);
    const Timestamp latest = detectedAt.addingSeconds(reportWindowSeconds);

    struct Candidate {
        QString path;
        Timestamp modified;
        bool preferred;
    };
    QList<Candidate> kept;
    for (const QFileInfo &entry : entries) {
        if (!DiagnosticFiles::isCrashReportFileName(entry.fileName()))
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid())
            continue;
        const Timestamp time = Timestamp::fromDateTime(modified);
        if (time < earliest || time > latest)
            continue;
        kept.append({entry.filePath(), time, false});
    }
    // Newest first, listing order kept among equal dates; only the newest few are opened.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate &a, const Candidate &b) { return a.modified > b.modified; });
    // showsProcess reads a whole report, so this cut comes before it and bounds the work to 32
    // reports of at most 1 MiB each.
    if (kept.size() > examinedCrashReports)
        kept.resize(examinedCrashReports);
    for (Candidate &candidate : kept)
        candidate.preferred = showsProcess(candidate.path, session.processID);
    const bool anyPreferred = std::any_of(kept.cbegin(), kept.cend(), [](const Candidate &c) { return c.preferred; });
    const Candidate *best = nullptr;
    // A report naming the process beats a newer one that does not: of one at 12:05 without the pid
    // and one at 12:03 with it, the second is chosen. If none names it, the newest wins. The
    // strict comparison keeps the earlier list entry among equal dates.
    for (const Candidate &candidate : kept) {
        if (anyPreferred && !candidate.preferred)
            continue;
        if (!best || candidate.modified > best->modified)
            best = &candidate;
    }
    if (!best)
        return std::nullopt;
    return best->path;
}

std::optional<QJsonObject> crashReportBody(const QString &path)
{
    const auto text = readSmallUtf8File(path, maximumCrashReportBytes);
    if (!text)
        return std::nullopt;
    // The header line is skipped without being parsed; a file with no line feed has no body.
    const qsizetype lineEnd = text->indexOf('\n');
    if (lineEnd < 0)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->sliced(lineEnd + 1), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

CrashReportDetails readCrashReportDetails(const QString &path)
{
    CrashReportDetails details;
    const auto body = crashReportBody(path);
    if (!body)
        return details;

    const QJsonValue exception = body->value(QStringLiteral("exception"));
    if (exception.isObject()) {
        QStringList parts;
        // The order here fixes the order in the text, as in "EXC_CRASH / SIGABRT". A value that is
        // absent or not a string is passed over, and a lone empty string leaves the exception
        // absent.
        for (const QString &key : {QStringLiteral("type"), QStringLiteral("signal")}) {
            const QJsonValue part = exception.toObject().value(key);
            if (part.isString())
                parts.append(part.toString());
        }
        const QString text = parts.join(QStringLiteral(" / "));
        if (!parts.isEmpty() && !text.isEmpty())
            details.exception = text;
    }

    const QJsonValue backtraces = body->value(QStringLiteral("asiBacktraces"));
    if (backtraces.isArray()) {
        const QJsonArray blocks = backtraces.toArray();
        // One entry that is not a string discards the whole array rather than yielding part of a
        // stack.
        const bool allStrings = std::all_of(blocks.begin(), blocks.end(), [](const QJsonValue &v) { return v.isString(); });
        if (allStrings) {
            for (const QJsonValue &block : blocks) {
                for (const QString &line : block.toString().split(u'\n', Qt::SkipEmptyParts)) {
                    // This leaves only the inner loop; later blocks are still split, but each
                    // stops at its first line.
                    if (details.appFrames.size() == keptFrames)
                        break;
                    if (line.contains(QLatin1String("Inkbay")))
                        details.appFrames.append(line);
                }
            }
        }
    }
    return details;
}

DiagnosticCrashSummary build(const QString &directory, const QString &reportFolder, const DiagnosticSession &session,
                             Timestamp detectedAt)
{
    DiagnosticCrashSummary summary;
    summary.detectedAt = detectedAt;
    summary.session = session;
    const QList<DiagnosticBreadcrumb> all = readBreadcrumbs(directory, session.id);
    summary.breadcrumbs = all.mid(std::max<qsizetype>(0, all.size() - keptBreadcrumbs));
    summary.systemCrashReport = matchingCrashReport(reportFolder, session, detectedAt);
    if (summary.systemCrashReport) {
        CrashReportDetails details = readCrashReportDetails(*summary.systemCrashReport);
        summary.exception = std::move(details.exception);
        summary.appFrames = std::move(details.appFrames);
    }
    return summary;
}

QString readableSummary(const DiagnosticCrashSummary &summary)
{
    const DiagnosticSession &session = summary.session;
    // Both versions are filled in by one arg() call, so a percent sequence inside the first is not
    // taken as a place for the second.
    QStringList lines{
        QStringLiteral("Quillnest unexpected termination"),
        QStringLiteral("Session: ") + uuidText(session.id),
        QStringLiteral("Started: ") + dateText(session.startedAt),
        QStringLiteral("Detected: ") + dateText(summary.detectedAt),
        QStringLiteral("Version: %1 (%2)").arg(session.appVersion, session.buildVersion),
        QStringLiteral("Operating system: ") + session.operatingSystem,
        QStringLiteral("System crash report: ") + summary.systemCrashReport.value_or(QStringLiteral("Not found")),
        QStringLiteral("Exception: ") + summary.exception.value_or(QStringLiteral("Unavailable")),
        QString(),
        QStringLiteral("Recent actions (no note content is recorded):"),
    };
    for (const DiagnosticBreadcrumb &breadcrumb : summary.breadcrumbs) {
        QString line = QStringLiteral("- ") + dateText(breadcrumb.timestamp) + QStringLiteral(" [") + breadcrumb.category
                       + QStringLiteral("] ") + breadcrumb.action;
        if (!breadcrumb.details.isEmpty()) {
            QStringList keys = breadcrumb.details.keys();
            // Sorting makes the text independent of the container's own order: details b=2 and a=1
            // end the line with "a=1, b=2".
            std::sort(keys.begin(), keys.end(), codePointLess);
            QStringList pairs;
            for (const QString &key : keys)
                pairs.append(key + u'=' + breadcrumb.details.value(key));
            line += QStringLiteral(" \u2014 ") + pairs.join(QStringLiteral(", "));
        }
        lines.append(line);
    }
    if (!summary.appFrames.isEmpty()) {
        lines.append(QString());
        lines.append(QStringLiteral("Quillnest frames:"));
        lines.append(summary.appFrames);
    }
    return lines.join(u'\n') + u'\n';
}

void write(const QString &directory, const QString &reportFolder, const DiagnosticSession &session, Timestamp detectedAt)
{
    const DiagnosticCrashSummary summary = build(directory, reportFolder, session, detectedAt);
    const QDir folder(directory);
    // Encoding yields nothing when a date in the summary cannot be written as ISO text; an earlier
    // JSON file then stays as it was, while the text file is still attempted.
    if (const auto json = DiagnosticCoding::encode(summary))
        DiagnosticFiles::writeAtomically(folder.filePath(QLatin1String(DiagnosticFiles::latestCrashJsonName)), *json);
    DiagnosticFiles::writeAtomically(folder.filePath(QLatin1String(DiagnosticFiles::latestCrashTextName)),
                                     readableSummary(summary).toUtf8());
}

}  // namespace Inkbay::CrashSummary
