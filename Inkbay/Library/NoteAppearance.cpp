/*
 * Maps the appearance enumerations to their stored names and titles, and converts, compares and
 * supplies NoteAppearance values. Name tables are indexed by the numeric value of an enumeration,
 * so their order has to follow the declarations. Reading, writing and comparing an appearance go
 * through one list of fields, which compile-time checks keep at the same length as the struct. A
 * font style name found in JSON passes through the table here, and an unknown one is an error,
 * while the other lookups return nothing and leave the choice to the caller.
 */
#include "Inkbay/Library/NoteAppearance.h"

#include "Inkbay/Platform/Json.h"

#include <bit>
#include <type_traits>

namespace Inkbay {

namespace {
// One style with its stored name, its displayed title and its regular and bold font names. The
// stored name must be unique, because lookups return the first match.
struct FontStyleRow {
    NoteFontStyle style;
    const char *raw;
    const char *title;
    const char *regular;
    const char *bold;
};

// Row i must hold the style numbered i, since rowOf indexes by number. The order is also the one
// that NoteFontStyles::all returns.
const FontStyleRow fontStyleRows[] = {
    {NoteFontStyle::system, "system", "System", "", ""},
    // Titles name the face the style draws in here (see the font table of the design layer).
    {NoteFontStyle::mono, "mono", "Monospace", "", ""},
    {NoteFontStyle::serif, "serif", "Serif", "", ""},
    {NoteFontStyle::claude, "claude", "Claude-inspired", "Charter", "Charter-Bold"},
    {NoteFontStyle::iowan, "iowan", "URW Bookman", "Iowan Old Style", "IowanOldStyle-Bold"},
    {NoteFontStyle::baskerville, "baskerville", "Century Schoolbook", "Baskerville", "Baskerville-Bold"},
    {NoteFontStyle::didot, "didot", "Nimbus Roman", "Didot", "Didot-Bold"},
    {NoteFontStyle::palatino, "palatino", "P052", "Palatino", "Palatino-Bold"},
    {NoteFontStyle::optima, "optima", "Nimbus Sans", "Optima", "Optima-Bold"},
    {NoteFontStyle::avenir, "avenir", "URW Gothic", "Avenir Next", "AvenirNext-DemiBold"},
    {NoteFontStyle::dmSans, "dmSans", "DM Sans", "DMSans-Regular", "DMSans-Bold"},
};

const FontStyleRow &rowOf(NoteFontStyle style)
{
    return fontStyleRows[int(style)];
}

// Case names of an enumeration whose cases are numbered 0..n-1 in declaration order.
template <typename E, std::size_t N>
std::optional<E> lookup(const QString &text, const char *const (&names)[N])
{
    // The match is exact, including case. With appAppearanceNames, "dark" is found at i = 2 and
    // becomes AppAppearance(2), while "Dark" gives nothing.
    for (std::size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names[i]))
            return E(i);
    return std::nullopt;
}

// These arrays need one entry per case in declaration order: rawValue uses the case number as an
// index without a check, and lookup turns the index back into a case.
const char *const appFontStyleNames[] = {"system", "claude"};
const char *const appAppearanceNames[] = {"system", "light", "dark"};
const char *const glassStyleNames[] = {"clear", "frosted"};
const char *const trashRetentionNames[] = {"oneWeek", "thirtyDays", "ninetyDays", "never"};
const char *const searchFilterNames[] = {"all", "tasks", "links", "images"};
const char *const tourStepNames[] = {"newNote", "slash", "pin"};
const char *const soundStyleNames[] = {"woodenTap", "nordicIndicator", "feltMallet", "paperBrush", "glassTick", "airySwish", "piano"};

// Changes only the first letter, so it suits one-word names: "frosted" becomes "Frosted", but
// "oneWeek" would become "OneWeek". Empty text stays empty.
QString capitalised(const QString &raw)
{
    return raw.left(1).toUpper() + raw.mid(1);
}
}  // namespace

namespace NoteFontStyles {
const QList<NoteFontStyle> &all()
{
    // Built on the first call and kept, so the returned reference stays valid for later use.
    static const QList<NoteFontStyle> styles = [] {
        QList<NoteFontStyle> list;
        for (const auto &row : fontStyleRows)
            list.append(row.style);
        return list;
    }();
    return styles;
}
QString rawValue(NoteFontStyle style) { return QString::fromLatin1(rowOf(style).raw); }
std::optional<NoteFontStyle> fromRawValue(const QString &text)
{
    for (const auto &row : fontStyleRows)
        if (text == QLatin1String(row.raw))
            return row.style;
    return std::nullopt;
}
// The same scan as fromRawValue for text that is already Latin-1, which spares building a QString;
// both must accept the same names.
std::optional<NoteFontStyle> fromRawLatin1(QLatin1StringView text)
{
    for (const auto &row : fontStyleRows)
        if (text == QLatin1String(row.raw))
            return row.style;
    return std::nullopt;
}
QString title(NoteFontStyle style) { return QString::fromLatin1(rowOf(style).title); }
QString regularFontName(NoteFontStyle style) { return QString::fromLatin1(rowOf(style).regular); }
QString boldFontName(NoteFontStyle style) { return QString::fromLatin1(rowOf(style).bold); }
}  // namespace NoteFontStyles

namespace Enums {
QString rawValue(AppFontStyle v) { return QString::fromLatin1(appFontStyleNames[int(v)]); }
QString rawValue(AppAppearance v) { return QString::fromLatin1(appAppearanceNames[int(v)]); }
QString rawValue(GlassStyle v) { return QString::fromLatin1(glassStyleNames[int(v)]); }
QString rawValue(TrashRetention v) { return QString::fromLatin1(trashRetentionNames[int(v)]); }
QString rawValue(SearchFilter v) { return QString::fromLatin1(searchFilterNames[int(v)]); }
QString rawValue(FirstRunTourStep v) { return QString::fromLatin1(tourStepNames[int(v)]); }
QString rawValue(SpaceSoundStyle v) { return QString::fromLatin1(soundStyleNames[int(v)]); }

QString title(AppFontStyle v)
{
    // Repeats the title of the claude row in fontStyleRows; the two have to be changed together to
    // stay the same.
    return v == AppFontStyle::claude ? QStringLiteral("Claude-inspired") : QStringLiteral("System");
}
QString title(AppAppearance v) { return capitalised(rawValue(v)); }
QString title(GlassStyle v) { return capitalised(rawValue(v)); }
QString title(TrashRetention v)
{
    switch (v) {
    case TrashRetention::oneWeek: return QStringLiteral("After 1 week");
    case TrashRetention::thirtyDays: return QStringLiteral("After 30 days");
    case TrashRetention::ninetyDays: return QStringLiteral("After 90 days");
    case TrashRetention::never: return QStringLiteral("Never");
    }
    // Reached only by a number outside the named cases.
    return {};
}
QString title(SearchFilter v) { return capitalised(rawValue(v)); }

// The argument is text for every enumeration, so callers name the type, as in
// fromRawValue<GlassStyle>(text). Each specialisation must pass the array that its rawValue
// overload reads, or names would not survive a round trip.
template <> std::optional<AppFontStyle> fromRawValue<AppFontStyle>(const QString &t) { return lookup<AppFontStyle>(t, appFontStyleNames); }
template <> std::optional<AppAppearance> fromRawValue<AppAppearance>(const QString &t) { return lookup<AppAppearance>(t, appAppearanceNames); }
template <> std::optional<GlassStyle> fromRawValue<GlassStyle>(const QString &t) { return lookup<GlassStyle>(t, glassStyleNames); }
template <> std::optional<TrashRetention> fromRawValue<TrashRetention>(const QString &t) { return lookup<TrashRetention>(t, trashRetentionNames); }
template <> std::optional<SearchFilter> fromRawValue<SearchFilter>(const QString &t) { return lookup<SearchFilter>(t, searchFilterNames); }
template <> std::optional<FirstRunTourStep> fromRawValue<FirstRunTourStep>(const QString &t) { return lookup<FirstRunTourStep>(t, tourStepNames); }
template <> std::optional<SpaceSoundStyle> fromRawValue<SpaceSoundStyle>(const QString &t) { return lookup<SpaceSoundStyle>(t, soundStyleNames); }

// An empty result means that there is no time limit, so callers must not treat it as zero days.
std::optional<int> retentionDays(TrashRetention retention)
{
    switch (retention) {
    case TrashRetention::oneWeek: return 7;
    case TrashRetention::thirtyDays: return 30;
    case TrashRetention::ninetyDays: return 90;
    case TrashRetention::never: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<FirstRunTourStep> previous(FirstRunTourStep step)
{
    if (step == FirstRunTourStep::newNote)
        return std::nullopt;
    // Relies on consecutive numbering: slash is 1, so the step before it is 0, newNote.
    return FirstRunTourStep(int(step) - 1);
}

std::optional<FirstRunTourStep> next(FirstRunTourStep step)
{
    // pin is the last step and ends the tour. A step declared after it would not be reached unless
    // this test moves to the new last step.
    if (step == FirstRunTourStep::pin)
        return std::nullopt;
    return FirstRunTourStep(int(step) + 1);
}
}  // namespace Enums

namespace {
// The list of fields must name every member: the binding below names exactly as many as the struct
// has, and the count of the list must match it.
[[maybe_unused]] void namesEveryMember(const NoteAppearance &a)
{
    // A binding must name exactly as many variables as the struct has members, so adding a tenth
    // member stops compilation here. It then needs a tenth name, a memberCount of 10 and an entry
    // in forEachField.
    [[maybe_unused]] const auto &[m1, m2, m3, m4, m5, m6, m7, m8, m9] = a;
}
constexpr std::size_t memberCount = 9;
// Runs forEachField at compile time with a visitor that ignores its arguments and only counts the
// calls.
constexpr std::size_t listedFields = [] {
    std::size_t count = 0;
    NoteAppearance::forEachField([&](const char *, auto) { ++count; });
    return count;
}();
static_assert(listedFields == memberCount, "NoteAppearance::forEachField must list every member once");
}  // namespace

QJsonObject NoteAppearance::toJson() const
{
    QJsonObject object;
    write([&](QLatin1StringView key, const auto &value) {
        // The value arrives as a const reference, so the type has to be decayed before the test;
        // otherwise no double would match and Json::number would be bypassed.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, double>)
            object.insert(key, Json::number(value));
        else
            object.insert(key, value);
    });
    return object;
}

NoteAppearance NoteAppearance::fromJson(const QJsonValue &value, const QString &path)
{
    return read(Json::Reader(value, path));
}

NoteFontStyle NoteAppearance::fontStyleNamed(const QString &text, const QString &path)
{
    if (const auto style = NoteFontStyles::fromRawValue(text))
        return *style;
    // The error carries both the path and the unknown text. Renaming a raw value in fontStyleRows
    // therefore makes data with the old name fail to decode.
    throw JsonDecodeError(JsonDecodeError::UnknownCase, path, text);
}

bool NoteAppearance::identical(const NoteAppearance &a, const NoteAppearance &b)
{
    bool same = true;
    forEachField([&](const char *, auto member) {
        const auto &x = a.*member;
        const auto &y = b.*member;
        // Doubles are compared by their bits, which differs from ==: 0.0 and -0.0 count as
        // different, and a NaN equals another NaN with the same bits.
        if constexpr (std::is_same_v<std::decay_t<decltype(x)>, double>)
            same = same && std::bit_cast<quint64>(x) == std::bit_cast<quint64>(y);
        else
            same = same && x == y;
    });
    return same;
}

namespace FirstInstallDefaults {
const NoteAppearance &noteAppearance()
{
    // The values are matched to the members by position, so reordering the members of
    // NoteAppearance means reordering both sets of defaults.
    static const NoteAppearance value{14, NoteFontStyle::system, 0.0, 1.625, 14.0, 0.0, 0.4476953125, 0.9858984375, true};
    return value;
}
const NoteAppearance &zenAppearance()
{
    // Keep the long decimals exactly as they are: identical compares bits, so a rounded value
    // would no longer match an appearance that holds this one.
    static const NoteAppearance value{14, NoteFontStyle::mono, -0.3654697963169642, 1.317646135602679, 8.0, 0.0, 0.8, 1.0, false};
    return value;
}
}  // namespace FirstInstallDefaults

}  // namespace Inkbay
