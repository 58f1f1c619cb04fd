/*
 * Pins down how diagnostic records become text and come back: times as ISO text, breadcrumbs,
 * sessions and crash summaries as JSON, and the rules that fill in a session or an exception
 * breadcrumb. The tests share no state, just the helper that builds a time from ISO text. Sessions
 * are decoded from a good record first and then from damaged copies of it, which must throw.
 */
#include "Inkbay/Diagnostics/CrashDiagnostics.h"
#include "Inkbay/Diagnostics/DiagnosticRecords.h"
#include "Inkbay/Platform/Json.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <cmath>

using namespace Inkbay;

namespace {

// Goes through Qt's date parser rather than DiagnosticDates, so the code under test does not
// supply its own expected times. The fraction is added in seconds: 0.75 on 09:15:07 gives
// 09:15:07.75.
Timestamp at(const char *iso, double fraction = 0)
{
    const QDateTime dateTime = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return Timestamp::fromDateTime(dateTime).addingSeconds(fraction);
}

TEST(DiagnosticDatesTest, WritesWholeSecondsInUtc)
{
    struct Case {
        Timestamp time;
        const char *text;
    };
    // Fractions are cut to the earlier second, not toward zero: 0.999 stays at second 0, while
    // -0.25 lies before 2001 began and so belongs to 23:59:59 of the day before.
    const Case cases[] = {
        {Timestamp{0}, "2001-01-01T00:00:00Z"},
        {Timestamp{0.999}, "2001-01-01T00:00:00Z"},
        {Timestamp{-0.25}, "2000-12-31T23:59:59Z"},
        {at("2026-03-01T09:15:07Z", 0.75), "2026-03-01T09:15:07Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiagnosticDates::isoText(c.time), QString::fromLatin1(c.text)) << c.text;
    // A time that is no number, or far beyond any date, gives an empty result instead of a made-up
    // text.
    EXPECT_FALSE(DiagnosticDates::isoText(Timestamp{std::nan("")}));
    EXPECT_FALSE(DiagnosticDates::isoText(Timestamp{1e300}));
}

TEST(DiagnosticDatesTest, ReadsInternetDateTimesOnly)
{
    const Timestamp base = at("2026-03-01T09:15:07Z");
    struct Case {
        const char *text;
        std::optional<Timestamp> expected;
    };
    // The first three rows name one instant: 10:15:07 at +01:00 and 08:45:07 at -00:30 are both
    // 09:15:07 UTC, and the offset may lack its colon. The other rows depart from the strict form
    // in letter case, digit count, calendar day or range, and must be refused rather than
    // adjusted.
    const Case cases[] = {
        {"2026-03-01T09:15:07Z", base},
        {"2026-03-01T10:15:07+01:00", base},
        {"2026-03-01T08:45:07-0030", base},
        {"2026-03-01T09:15:07.250Z", std::nullopt},
        {"2026-03-01t09:15:07z", std::nullopt},
        {"2026-03-01 09:15:07Z", std::nullopt},
        {"2026-02-30T09:15:07Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T09:15:07", std::nullopt},
        {"2026-03-01T09:15:07+01", std::nullopt},
        {"2026-03-01T09:15:07+01:000", std::nullopt},
        {"2026-03-01T09:15:07+24:00", std::nullopt},
        {"2026-03-01T09:15:07+01:60", std::nullopt},
        {"2026-03-01T09:15:07*01:00", std::nullopt},
        {"2026-03-01T09:15:07ZZ", std::nullopt},
        {"2026-3-01T09:15:07Z", std::nullopt},
        {"0000-03-01T09:15:07Z", std::nullopt},
        {"x2026-03-01T09:15:07Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiagnosticDates::parseIso(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(DiagnosticCodingTest, BreadcrumbIsOneCompactObjectThatReadsBack)
{
    const DiagnosticBreadcrumb breadcrumb{at("2026-03-01T09:15:07Z", 0.5), QStringLiteral("editor"),
                                          QStringLiteral("paste"),
                                          {{QStringLiteral("noteID"), QStringLiteral("ABC")},
                                           {QStringLiteral("block"), QStringLiteral("checklist \"quoted\"\n")}}};
    const QByteArray bytes = *DiagnosticCoding::encode(breadcrumb);
    // JSON escapes a line break inside a value, so a raw one could come only from a layout over
    // several lines. No value here has a colon followed by a space, so the next check sees just
    // the spacing between keys and values.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));
    const QJsonObject object = Json::parseObject(bytes);
    EXPECT_EQ(object.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2026-03-01T09:15:07Z"));
    EXPECT_TRUE(object.value(QStringLiteral("details")).isObject());

    DiagnosticBreadcrumb expected = breadcrumb;
    expected.timestamp = at("2026-03-01T09:15:07Z");  // fractions are not kept
    EXPECT_EQ(DiagnosticCoding::decodeBreadcrumb(bytes), expected);

    const DiagnosticBreadcrumb empty{Timestamp{0}, QStringLiteral("app"), QStringLiteral("launch-completed"), {}};
    EXPECT_EQ(Json::parseObject(*DiagnosticCoding::encode(empty)).value(QStringLiteral("details")).toObject(), QJsonObject());
}

TEST(DiagnosticCodingTest, SessionNeedsEveryKeyWithItsType)
{
    const QByteArray valid = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","startedAt":"2026-03-01T09:15:07Z",)"
                             R"("processID":314,"appVersion":"1.4","buildVersion":"77","operatingSystem":"Debian",)"
                             R"("executablePath":"/usr/bin/Inkbay","extra":true})";
    const DiagnosticSession session = DiagnosticCoding::decodeSession(valid);
    // QUuid compares by value, so letter case does not count here; how the identifier is written
    // is checked on the encoded bytes below.
    EXPECT_EQ(session.id, QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    EXPECT_EQ(session.processID, 314);
    EXPECT_EQ(session.startedAt, at("2026-03-01T09:15:07Z"));
    // Written back, the identifier is upper case.
    EXPECT_TRUE(DiagnosticCoding::encode(session)->contains("\"6F9619FF-8B86-D011-B42D-00C04FC964FF\""));

    // Each pair is a text to find in the valid record and its replacement. The search text must
    // match exactly, or the record would stay valid and nothing would throw. 3000000000 is whole
    // but above 2147483647, the largest 32-bit signed integer. The removed appVersion takes its
    // comma along, so the JSON stays well formed.
    const QList<QPair<QString, QString>> damaged = {
        {QStringLiteral("\"processID\":314"), QStringLiteral("\"processID\":\"314\"")},
        {QStringLiteral("\"processID\":314"), QStringLiteral("\"processID\":3000000000")},
        {QStringLiteral("\"processID\":314"), QStringLiteral("\"processID\":3.5")},
        {QStringLiteral("\"startedAt\":\"2026-03-01T09:15:07Z\""), QStringLiteral("\"startedAt\":794567707")},
        {QStringLiteral("\"appVersion\":\"1.4\","), QString()},
        {QStringLiteral("\"executablePath\":\"/usr/bin/Inkbay\""), QStringLiteral("\"executablePath\":null")},
        {QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), QStringLiteral("not-a-uuid")},
    };
    for (const auto &[from, to] : damaged) {
        const QByteArray bytes = QString::fromUtf8(valid).replace(from, to).toUtf8();
        EXPECT_THROW(DiagnosticCoding::decodeSession(bytes), JsonDecodeError) << bytes.toStdString();
    }
    // Detail values must be texts: one number among them fails the whole breadcrumb, not just that
    // entry.
    EXPECT_THROW(DiagnosticCoding::decodeBreadcrumb(R"({"timestamp":"2026-03-01T09:15:07Z","category":"a","action":"b","details":{"n":1}})"),
                 JsonDecodeError);
}

TEST(DiagnosticCodingTest, SummaryLeavesOutWhatIsUnknown)
{
    DiagnosticCrashSummary summary;
    summary.detectedAt = at("2026-03-01T09:15:07Z");
    summary.session.id = QUuid::createUuid();
    const QJsonObject bare = Json::parseObject(*DiagnosticCoding::encode(summary));
    // An unset value must have no key at all, which contains tells apart from a key holding null.
    EXPECT_FALSE(bare.contains(QStringLiteral("systemCrashReport")));
    EXPECT_FALSE(bare.contains(QStringLiteral("exception")));
    EXPECT_EQ(bare.value(QStringLiteral("appFrames")).toArray(), QJsonArray());
    EXPECT_EQ(bare.value(QStringLiteral("breadcrumbs")).toArray(), QJsonArray());

    summary.systemCrashReport = QStringLiteral("/tmp/Inkbay-1.ips");
    summary.exception = QStringLiteral("SEGV_MAPERR / SIGSEGV");
    const QJsonObject full = Json::parseObject(*DiagnosticCoding::encode(summary));
    EXPECT_EQ(full.value(QStringLiteral("systemCrashReport")).toString(), QStringLiteral("/tmp/Inkbay-1.ips"));
    EXPECT_EQ(full.value(QStringLiteral("exception")).toString(), QStringLiteral("SEGV_MAPERR / SIGSEGV"));
}

TEST(DiagnosticRulesTest, SessionFallbacks)
{
    DiagnosticProcessDescription process;
    process.processID = 9;
    process.operatingSystem = QStringLiteral("Linux");
    const QUuid id = QUuid::createUuid();

    DiagnosticSession session = DiagnosticRules::makeSession(id, Timestamp{5}, process);
    EXPECT_EQ(session.appVersion, QStringLiteral("Development"));
    EXPECT_EQ(session.buildVersion, QStringLiteral("Development"));
    EXPECT_EQ(session.executablePath, QStringLiteral("Unknown"));

    // With no path known, the first argument stands in for it. Below, the path is set while the
    // arguments remain, and the path wins.
    process.arguments = QStringList{QStringLiteral("./Inkbay"), QStringLiteral("--background")};
    EXPECT_EQ(DiagnosticRules::makeSession(id, Timestamp{5}, process).executablePath, QStringLiteral("./Inkbay"));
    process.executablePath = QStringLiteral("/opt/Inkbay");
    process.appVersion = QStringLiteral("2.0");
    session = DiagnosticRules::makeSession(id, Timestamp{5}, process);
    EXPECT_EQ(session.executablePath, QStringLiteral("/opt/Inkbay"));
    EXPECT_EQ(session.appVersion, QStringLiteral("2.0"));
    // The two versions fall back separately: a known appVersion is not carried over to
    // buildVersion.
    EXPECT_EQ(session.buildVersion, QStringLiteral("Development"));
    EXPECT_EQ(session.id, id);
    EXPECT_EQ(session.processID, 9);
}

TEST(DiagnosticRulesTest, ExceptionBreadcrumbKeepsTheFirstTwelveFrames)
{
    // Each frame has its index in its name, so the check shows both how many are kept and from
    // which end: frame0 to frame11.
    QStringList frames;
    for (int i = 0; i < 30; ++i)
        frames.append(QStringLiteral("frame%1").arg(i));
    const DiagnosticBreadcrumb breadcrumb = DiagnosticRules::exceptionBreadcrumb(Timestamp{1}, QStringLiteral("std::bad_alloc"), frames);
    EXPECT_EQ(breadcrumb.category, QStringLiteral("exception"));
    EXPECT_EQ(breadcrumb.action, QStringLiteral("std::bad_alloc"));
    EXPECT_EQ(breadcrumb.details.value(QStringLiteral("callStack")), frames.mid(0, 12).join(QStringLiteral(" | ")));
    EXPECT_EQ(breadcrumb.details.size(), 1);

    const DiagnosticBreadcrumb none = DiagnosticRules::exceptionBreadcrumb(Timestamp{1}, QStringLiteral("int"), {});
    // Looking up a missing key would give an empty text as well, so the key's presence is checked
    // by itself.
    EXPECT_TRUE(none.details.contains(QStringLiteral("callStack")));
    EXPECT_EQ(none.details.value(QStringLiteral("callStack")), QString());
}

}  // namespace
