/*
 * Builds the fonts for note styles, interface styles and the fixed type styles, all sized through
 * setDesignSize(). System, fixed-pitch and serif requests go straight to Qt, while the other
 * styles first register the shipped files and then pass a name to namedFont(). That function
 * translates the name through a table, checks that the family exists and otherwise returns the
 * system font marked as unavailable. Registration has to come before the lookup, or a family that
 * only the shipped files provide would count as missing. The one replaceable shared state is the
 * request observer, guarded by a mutex.
 */
#include "Inkbay/Design/Fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QMutex>
#include <mutex>

namespace Inkbay {

namespace FontHelper {

namespace {

struct FaceName {
    const char *name;
    const char *family;
    int weight;  // 0: the weight asked for
};

// PostScript-style names the styles ask for, as family and weight here. The faces named by stored
// notes and settings are not made for this platform; each maps to an open face of the same kind from
// the URW base 35 set (Debian's fonts-urw-base35), so that every style draws in a face of its own.
constexpr FaceName kFaces[] = {
    {"Charter", "Charter", QFont::Normal},
    {"Charter-Bold", "Charter", QFont::Bold},
    {"Iowan Old Style", "URW Bookman", QFont::Normal},
    {"IowanOldStyle-Bold", "URW Bookman", QFont::Bold},
    {"Baskerville", "C059", QFont::Normal},
    {"Baskerville-Bold", "C059", QFont::Bold},
    {"Didot", "Nimbus Roman", QFont::Normal},
    {"Didot-Bold", "Nimbus Roman", QFont::Bold},
    {"Palatino", "P052", QFont::Normal},
    {"Palatino-Bold", "P052", QFont::Bold},
    {"Optima", "Nimbus Sans", QFont::Normal},
    {"Optima-Bold", "Nimbus Sans", QFont::Bold},
    {"Avenir Next", "URW Gothic", QFont::Normal},
    {"AvenirNext-DemiBold", "URW Gothic", QFont::DemiBold},
    {"DMSans-Regular", "DM Sans", QFont::Normal},
    {"DMSans-Bold", "DM Sans", QFont::Bold},
};

// Qt resource paths, so the files must be built into the application's resources; the families
// they declare have to match the family column of kFaces to be found.
constexpr const char *kShippedFiles[] = {
    ":/Inkbay/Fonts/DMSans/DMSans-Regular.ttf",  ":/Inkbay/Fonts/DMSans/DMSans-Italic.ttf",
    ":/Inkbay/Fonts/DMSans/DMSans-Bold.ttf",     ":/Inkbay/Fonts/DMSans/DMSans-BoldItalic.ttf",
    ":/Inkbay/Fonts/Charter/charter_regular.woff2", ":/Inkbay/Fonts/Charter/charter_italic.woff2",
    ":/Inkbay/Fonts/Charter/charter_bold.woff2", ":/Inkbay/Fonts/Charter/charter_bold_italic.woff2",
};

// Held both while the observer is replaced and while it runs, so a replaced observer is no longer
// running once setRequestObserver() returns. QMutex is not recursive: an observer must not itself
// ask for a named font or set an observer, which would deadlock.
QMutex g_observerMutex;
std::function<void(const QString &)> g_observer;

void notifyRequest(const QString &name)
{
    QMutexLocker lock(&g_observerMutex);
    if (g_observer)
        g_observer(name);
}

}  // namespace

// Keeps fractional sizes, which QFont::setPixelSize() cannot since it takes an int: 12.5 becomes
// 9.375 points, 14 becomes 10.5. The size must be above zero.
void setDesignSize(QFont &font, double size)
{
    // A design point is a logical pixel; Qt's point sizes assume 72 points per 96 logical pixels.
    font.setPointSizeF(size * 72.0 / 96.0);
}

QFont systemFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    setDesignSize(font, size);
    font.setWeight(weight);
    return font;
}

QFont monospacedFont(double size, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    setDesignSize(font, size);
    font.setWeight(weight);
    return font;
}

QFont serifFont(double size, QFont::Weight weight)
{
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    setDesignSize(font, size);
    font.setWeight(weight);
    return font;
}

void registerShippedFonts()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the fonts are added, so none goes
    // on to look up a family too early.
    std::call_once(once, [] {
        for (const char *file : kShippedFiles) {
            // A file that fails to load leaves its family absent; the styles then fall back to the system font.
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        }
    });
}

bool hasFamily(const QString &family)
{
    const QStringList families = QFontDatabase::families();
    for (const QString &f : families) {
        // A family that more than one foundry makes is listed once per foundry, as "Name [foundry]".
        const qsizetype foundry = f.indexOf(QLatin1String(" ["));
        // The suffix is cut off before comparing, so "C059 [foundry]" matches "C059". The view
        // points into the list's own string, which outlives it.
        const QStringView name = foundry < 0 ? QStringView(f) : QStringView(f).left(foundry);
        if (name.compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

NamedFont namedFont(const QString &postScriptName, double size, QFont::Weight weight)
{
    notifyRequest(postScriptName);
    // A name missing from the table is tried as a family name at the asked weight. For a listed
    // name the table's weight wins: "AvenirNext-DemiBold" asked for at Bold is still drawn at
    // DemiBold. The match is case-sensitive, unlike the one in hasFamily().
    QString family = postScriptName;
    int faceWeight = weight;
    for (const FaceName &face : kFaces) {
        if (postScriptName == QLatin1String(face.name)) {
            family = QString::fromLatin1(face.family);
            faceWeight = face.weight ? face.weight : int(weight);
            break;
        }
    }
    NamedFont result;
    result.requestedName = postScriptName;
    if (!hasFamily(family)) {
        result.font = systemFont(size, weight);
        return result;
    }
    QFont font(family);
    setDesignSize(font, size);
    font.setWeight(QFont::Weight(faceWeight));
    result.font = font;
    result.available = true;
    return result;
}

void setRequestObserver(std::function<void(const QString &)> observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_observer = std::move(observer);
}

}  // namespace FontHelper

namespace NoteFontStyles {

FontHelper::NamedFont resolve(NoteFontStyle style, double size, QFont::Weight weight)
{
    switch (style) {
    case NoteFontStyle::system:
        return {QString(), FontHelper::systemFont(size, weight), true};
    case NoteFontStyle::mono:
        return {QString(), FontHelper::monospacedFont(size, weight), true};
    case NoteFontStyle::serif:
        return {QString(), FontHelper::serifFont(size, weight), true};
    default:
        break;
    }
    FontHelper::registerShippedFonts();
    // DemiBold is the threshold, so Medium takes the regular name; if the table lists that name as
    // Normal, the text is drawn at Normal.
    const QString name = weight >= QFont::DemiBold ? boldFontName(style) : regularFontName(style);
    return FontHelper::namedFont(name, size, weight);
}

QFont font(NoteFontStyle style, double size, QFont::Weight weight) { return resolve(style, size, weight).font; }

}  // namespace NoteFontStyles

namespace AppFontStyles {

QFont font(AppFontStyle style, double size, QFont::Weight weight)
{
    if (style == AppFontStyle::system)
        return FontHelper::systemFont(size, weight);
    FontHelper::registerShippedFonts();
    FontHelper::NamedFont charter = FontHelper::namedFont(QStringLiteral("Charter"), size, weight);
    if (charter.available)
        charter.font.setWeight(weight);
    return charter.font;
}

QFont nsFont(AppFontStyle style, double size, QFont::Weight weight)
{
    if (style == AppFontStyle::system)
        return FontHelper::systemFont(size, weight);
    FontHelper::registerShippedFonts();
    // Unlike font(), this leaves the table's weight in place, so only two weights result: Medium
    // gives Charter at Normal, and anything from DemiBold up gives Bold.
    const QString name = weight >= QFont::DemiBold ? QStringLiteral("Charter-Bold") : QStringLiteral("Charter");
    return FontHelper::namedFont(name, size, weight).font;
}

}  // namespace AppFontStyles

namespace AppDesign::TypeStyle {
// These ask for the system font on each call rather than caching it; sizes are design points, so
// 25 is set as 18.75 typographic points.
QFont title() { return FontHelper::systemFont(25, QFont::DemiBold); }
QFont section() { return FontHelper::systemFont(13, QFont::DemiBold); }
QFont label() { return FontHelper::systemFont(13, QFont::Medium); }
QFont body() { return FontHelper::systemFont(12); }
QFont caption() { return FontHelper::systemFont(11); }
QFont status() { return FontHelper::systemFont(14, QFont::Medium); }
}  // namespace AppDesign::TypeStyle

}  // namespace Inkbay
