#include "Inkbay/Diagnostics/CrashSummary.h"

#include "Inkbay/Diagnostics/DiagnosticFiles.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace Inkbay::CrashSummary {

namespace {

std::optional<QByteArray> readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QString> readUtf8File(const QString &path)
{
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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

QString dateText(Timestamp time)
{
    return DiagnosticDates::isoText(time).value_or(QString());
}

}  // namespace

QList<DiagnosticBreadcrumb> readBreadcrumbs(const QString &directory, const QUuid &sessionID)
{
    QList<DiagnosticBreadcrumb> breadcrumbs;
    const auto text = readUtf8File(QDir(directory).filePath(DiagnosticFiles::breadcrumbFileName(sessionID)));
    if (!text)
        return breadcrumbs;
    const QStringList lines = text->split(u'\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        try {
            breadcrumbs.append(DiagnosticCoding::decodeBreadcrumb(line.toUtf8()));
        } catch (const JsonDecodeError &) {
            // A line cut off by the end of the process, or damaged: the others still count.
        }
    }
    return breadcrumbs;
}

std::optional<QString> matchingCrashReport(const QString &reportFolder, const DiagnosticSession &session,
                                           Timestamp detectedAt)
{
    const QDir folder(reportFolder);
    if (reportFolder.isEmpty() || !folder.exists())
        return std::nullopt;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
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
        kept.append({entry.filePath(), time, showsProcess(entry.filePath(), session.processID)});
    }
    const bool anyPreferred = std::any_of(kept.cbegin(), kept.cend(), [](const Candidate &c) { return c.preferred; });
    const Candidate *best = nullptr;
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
    const auto text = readUtf8File(path);
    if (!text)
        return std::nullopt;
    const qsizetype lineEnd = text->indexOf(u'\n');
    if (lineEnd < 0)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->mid(lineEnd + 1).toUtf8(), &error);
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
        const bool allStrings = std::all_of(blocks.begin(), blocks.end(), [](const QJsonValue &v) { return v.isString(); });
        if (allStrings) {
            for (const QJsonValue &block : blocks) {
                for (const QString &line : block.toString().split(u'\n', Qt::SkipEmptyParts)) {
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
    if (const auto json = DiagnosticCoding::encode(summary))
        DiagnosticFiles::writeAtomically(folder.filePath(QLatin1String(DiagnosticFiles::latestCrashJsonName)), *json);
    DiagnosticFiles::writeAtomically(folder.filePath(QLatin1String(DiagnosticFiles::latestCrashTextName)),
                                     readableSummary(summary).toUtf8());
}

}  // namespace Inkbay::CrashSummary
