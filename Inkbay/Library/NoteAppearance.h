#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <type_traits>

namespace Inkbay {

// Body font families of the editor. Stored by case name.
enum class NoteFontStyle { system, mono, serif, claude, iowan, baskerville, didot, palatino, optima, avenir, dmSans };

namespace NoteFontStyles {
const QList<NoteFontStyle> &all();
QString rawValue(NoteFontStyle style);
std::optional<NoteFontStyle> fromRawValue(const QString &text);
// The same for text read as Latin-1 bytes (a record read straight from its JSON).
std::optional<NoteFontStyle> fromRawLatin1(QLatin1StringView text);
QString title(NoteFontStyle style);
// Names of the fonts a style asks for; empty for the styles drawn with the system font (system, mono,
// serif), which use a design of the system font instead.
QString regularFontName(NoteFontStyle style);
QString boldFontName(NoteFontStyle style);
}  // namespace NoteFontStyles

enum class AppFontStyle { system, claude };
enum class AppAppearance { system, light, dark };
enum class GlassStyle { clear, frosted };
enum class TrashRetention { oneWeek, thirtyDays, ninetyDays, never };
enum class SearchFilter { all, tasks, links, images };
enum class FirstRunTourStep { newNote, slash, pin };
// The space-switch sounds; the settings keep one by case name.
enum class SpaceSoundStyle { woodenTap, nordicIndicator, feltMallet, paperBrush, glassTick, airySwish, piano };

// Case names, titles and the lists of all cases of the small setting vocabularies.
namespace Enums {
QString rawValue(AppFontStyle v);
QString rawValue(AppAppearance v);
QString rawValue(GlassStyle v);
QString rawValue(TrashRetention v);
QString rawValue(SearchFilter v);
QString rawValue(FirstRunTourStep v);
QString rawValue(SpaceSoundStyle v);
QString title(AppFontStyle v);
QString title(AppAppearance v);
QString title(GlassStyle v);
QString title(TrashRetention v);
QString title(SearchFilter v);

template <typename E> std::optional<E> fromRawValue(const QString &text);
template <> std::optional<AppFontStyle> fromRawValue<AppFontStyle>(const QString &text);
template <> std::optional<AppAppearance> fromRawValue<AppAppearance>(const QString &text);
template <> std::optional<GlassStyle> fromRawValue<GlassStyle>(const QString &text);
template <> std::optional<TrashRetention> fromRawValue<TrashRetention>(const QString &text);
template <> std::optional<SearchFilter> fromRawValue<SearchFilter>(const QString &text);
template <> std::optional<FirstRunTourStep> fromRawValue<FirstRunTourStep>(const QString &text);
template <> std::optional<SpaceSoundStyle> fromRawValue<SpaceSoundStyle>(const QString &text);

// Retention period in calendar days; none for `never`.
std::optional<int> retentionDays(TrashRetention retention);

std::optional<FirstRunTourStep> previous(FirstRunTourStep step);
std::optional<FirstRunTourStep> next(FirstRunTourStep step);
}  // namespace Enums

// Typography and opacity of the note editor.
struct NoteAppearance {
    qint64 fontSize = 15;
    NoteFontStyle fontStyle = NoteFontStyle::system;
    double letterSpacing = 0.0;
    double lineHeight = 1.0;
    double paragraphSpacing = 4.0;
    double listSpacing = 0.0;
    double backgroundOpacity = 0.0;
    double contentOpacity = 1.0;
    bool usesRurerTypography = false;

    // Every field once, with its key, in the order of the keys (the order objects are written in).
    // The JSON coding, the record reader and writer, bit-exact identity and the cloud's reuse of
    // converted appearances all walk this list, so a field added here reaches all of them; a field
    // added above and not here fails to compile (see NoteAppearance.cpp).
    template <typename Visit>
    static constexpr void forEachField(Visit &&visit)
    {
        visit("backgroundOpacity", &NoteAppearance::backgroundOpacity);
        visit("contentOpacity", &NoteAppearance::contentOpacity);
        visit("fontSize", &NoteAppearance::fontSize);
        visit("fontStyle", &NoteAppearance::fontStyle);
        visit("letterSpacing", &NoteAppearance::letterSpacing);
        visit("lineHeight", &NoteAppearance::lineHeight);
        visit("listSpacing", &NoteAppearance::listSpacing);
        visit("paragraphSpacing", &NoteAppearance::paragraphSpacing);
        visit("usesRurerTypography", &NoteAppearance::usesRurerTypography);
    }

    friend bool operator==(const NoteAppearance &, const NoteAppearance &) = default;
    // Equal down to the bits of every number, so 0 and -0 differ: what gives the same JSON.
    static bool identical(const NoteAppearance &a, const NoteAppearance &b);

    QJsonObject toJson() const;
    // Every key is optional: an absent or null key keeps the default; a wrong type or an unknown
    // font style fails the whole value (JsonDecodeError).
    static NoteAppearance fromJson(const QJsonValue &value, const QString &path = QString());

    // The one coding both the library's JSON and the cloud's own values use, by the rules above. Read
    // takes any of the project's object readers (Json::Reader, CloudJSONReader): optional typed members
    // and pathOf. Write hands put(key, value) every field in key order, a number as double or qint64
    // and the font style as its case name; a number that is not finite is the writer's to refuse.
    template <typename Reader>
    static NoteAppearance read(const Reader &r)
    {
        NoteAppearance a;
        forEachField([&](const char *key, auto member) {
            auto &field = a.*member;
            using T = std::decay_t<decltype(field)>;
            const QString name = QLatin1String(key);
            if constexpr (std::is_same_v<T, double>) {
                field = r.optionalNumber(name).value_or(field);
            } else if constexpr (std::is_same_v<T, qint64>) {
                field = r.optionalInteger(name).value_or(field);
            } else if constexpr (std::is_same_v<T, bool>) {
                field = r.optionalBoolean(name).value_or(field);
            } else {
                static_assert(std::is_same_v<T, NoteFontStyle>);
                if (const auto text = r.optionalString(name))
                    field = fontStyleNamed(*text, r.pathOf(name));
            }
        });
        return a;
    }

    template <typename Put>
    void write(Put &&put) const
    {
        forEachField([&](const char *key, auto member) {
            const auto &value = this->*member;
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, NoteFontStyle>)
                put(QLatin1String(key), NoteFontStyles::rawValue(value));
            else
                put(QLatin1String(key), value);
        });
    }

private:
    // The style of a case name; an unknown name fails the decode (JsonDecodeError) at the path.
    static NoteFontStyle fontStyleNamed(const QString &text, const QString &path);
};

namespace FirstInstallDefaults {
const NoteAppearance &noteAppearance();
const NoteAppearance &zenAppearance();
}  // namespace FirstInstallDefaults

}  // namespace Inkbay
