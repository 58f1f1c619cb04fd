/*
 * Checks how note and interface font styles turn into QFont objects: the name asked for at a given
 * weight, the step from design pixels to points, and the fallback for a missing family. The name
 * table listens to requests through an observer, while the drawing tests go through QFontInfo,
 * which reports the font that was matched and not the one asked for. The last test keeps each face
 * it meets in a hash, so that two styles drawing alike are found.
 */
#include "Inkbay/Design/Fonts.h"

#include <QFontInfo>
#include <QHash>
#include <QStringList>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

struct NameCase {
    NoteFontStyle style;
    QFont::Weight weight;
    const char *requested;
    // Googletest finds PrintTo by argument-dependent lookup and prints this text for a failing
    // case instead of the bytes of the struct.
    friend void PrintTo(const NameCase &c, std::ostream *os) { *os << c.requested << ", weight " << int(c.weight); }
};

class NoteFontNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(NoteFontNames, AskForThePostScriptNameOfTheWeight)
{
    QStringList asked;
    // The lambda holds a reference to the local list, so the observer has to be removed before the
    // test returns; otherwise a later font request would write to a dead object.
    FontHelper::setRequestObserver([&](const QString &name) { asked.append(name); });
    const auto resolved = NoteFontStyles::resolve(GetParam().style, 15, GetParam().weight);
    FontHelper::setRequestObserver({});
    EXPECT_EQ(resolved.requestedName, QString::fromLatin1(GetParam().requested));
    // Comparing the whole list also proves that one resolve asks for one name, with no trial of
    // other names first.
    EXPECT_EQ(asked, QStringList{QString::fromLatin1(GetParam().requested)});
}

// Several weights can share a face: avenir asks for AvenirNext-DemiBold at both DemiBold and Bold,
// and dmSans at Black asks for DMSans-Bold.
INSTANTIATE_TEST_SUITE_P(
    Styles, NoteFontNames,
    ::testing::Values(NameCase{NoteFontStyle::avenir, QFont::DemiBold, "AvenirNext-DemiBold"},
                      NameCase{NoteFontStyle::avenir, QFont::Medium, "Avenir Next"},
                      NameCase{NoteFontStyle::avenir, QFont::Bold, "AvenirNext-DemiBold"},
                      NameCase{NoteFontStyle::claude, QFont::Normal, "Charter"},
                      NameCase{NoteFontStyle::claude, QFont::DemiBold, "Charter-Bold"},
                      NameCase{NoteFontStyle::dmSans, QFont::Normal, "DMSans-Regular"},
                      NameCase{NoteFontStyle::dmSans, QFont::Black, "DMSans-Bold"},
                      NameCase{NoteFontStyle::iowan, QFont::Bold, "IowanOldStyle-Bold"},
                      NameCase{NoteFontStyle::didot, QFont::Light, "Didot"}));

TEST(Fonts, DesignSizesAreLogicalPixels)
{
    QFont font;
    FontHelper::setDesignSize(font, 13.5);
    // A design pixel is 1/96 inch and a point 1/72 inch, so 13.5 pixels become 10.125 points and
    // the title's 25 become 18.75.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 13.5 * 72.0 / 96.0);
    EXPECT_DOUBLE_EQ(AppDesign::TypeStyle::title().pointSizeF(), 25 * 0.75);
    EXPECT_EQ(AppDesign::TypeStyle::title().weight(), QFont::DemiBold);
    EXPECT_EQ(AppDesign::TypeStyle::label().weight(), QFont::Medium);
    EXPECT_DOUBLE_EQ(AppDesign::TypeStyle::caption().pointSizeF(), 11 * 0.75);
}

TEST(Fonts, MissingFamilyGivesTheSystemFontAtTheSameSizeAndWeight)
{
    // Stops the test on a machine that has the family, since the fallback below would not be taken
    // there.
    ASSERT_FALSE(FontHelper::hasFamily(QStringLiteral("Futura")));  // not shipped, not on Debian
    for (QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold}) {
        const auto resolved = FontHelper::namedFont(QStringLiteral("Futura"), 17, weight);
        const QFont system = FontHelper::systemFont(17, weight);
        EXPECT_FALSE(resolved.available);
        EXPECT_EQ(resolved.font.family(), system.family());
        EXPECT_EQ(resolved.font.weight(), weight);
        EXPECT_DOUBLE_EQ(resolved.font.pointSizeF(), system.pointSizeF());
    }
}

TEST(Fonts, ShippedFamiliesAreUsed)
{
    const QFont dm = NoteFontStyles::font(NoteFontStyle::dmSans, 15);
    EXPECT_EQ(QFontInfo(dm).family(), QStringLiteral("DM Sans"));
    const QFont dmBold = NoteFontStyles::font(NoteFontStyle::dmSans, 15, QFont::Bold);
    EXPECT_EQ(QFontInfo(dmBold).family(), QStringLiteral("DM Sans"));
    EXPECT_EQ(QFontInfo(dmBold).weight(), QFont::Bold);

    const QFont charter = NoteFontStyles::font(NoteFontStyle::claude, 15);
    EXPECT_EQ(QFontInfo(charter).family(), QStringLiteral("Charter"));
    EXPECT_EQ(QFontInfo(AppFontStyles::font(AppFontStyle::claude, 13)).family(), QStringLiteral("Charter"));
    const QFont interfaceBold = AppFontStyles::nsFont(AppFontStyle::claude, 13, QFont::DemiBold);
    EXPECT_EQ(QFontInfo(interfaceBold).family(), QStringLiteral("Charter"));
    // At least Bold although DemiBold was asked for: in the table above the same style goes to
    // Charter-Bold at that weight.
    EXPECT_GE(QFontInfo(interfaceBold).weight(), QFont::Bold);
}

TEST(Fonts, DesignStylesUseTheSystemFamilies)
{
    EXPECT_TRUE(QFontInfo(NoteFontStyles::font(NoteFontStyle::mono, 14)).fixedPitch());
    EXPECT_EQ(NoteFontStyles::font(NoteFontStyle::system, 14, QFont::Medium), FontHelper::systemFont(14, QFont::Medium));
    EXPECT_EQ(AppFontStyles::font(AppFontStyle::system, 12), FontHelper::systemFont(12));
    EXPECT_EQ(NoteFontStyles::resolve(NoteFontStyle::serif, 14).requestedName, QString());
}

}  // namespace

namespace {

// Every style the Writing page offers draws in a face of its own, and its title names that face (or a
// kind of face), never a font this platform does not have.
TEST(Fonts, EveryOfferedStyleHasAFaceOfItsOwn)
{
    // Registers the fonts up front, so the result does not depend on another test having loaded
    // them.
    FontHelper::registerShippedFonts();
    QHash<QString, NoteFontStyle> faces;
    for (const NoteFontStyle style : NoteFontStyles::all()) {
        // Normal has to come first, because the bold pass looks up the family that the normal pass
        // stored for this style.
        for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            // The face, whichever foundry's files of it are drawn ("Name [foundry]").
            const QString family = QFontInfo(NoteFontStyles::font(style, 15, weight)).family().section(QLatin1String(" ["), 0, 0);
            if (weight == QFont::Normal) {
                EXPECT_FALSE(faces.contains(family))
                    << NoteFontStyles::rawValue(style).toStdString() << " draws in " << family.toStdString() << " like "
                    << NoteFontStyles::rawValue(faces.value(family)).toStdString();
                // Inserted after the check, so that a clash is reported with the name of the
                // earlier style that holds the face.
                faces.insert(family, style);
            } else {
                // A reverse lookup from style to family: the bold text has to stay in the same
                // family as the normal text.
                EXPECT_EQ(faces.key(style), family) << NoteFontStyles::rawValue(style).toStdString() << " bold";
            }
        }
        const QString title = NoteFontStyles::title(style);
        for (const char *foreign : {"SF ", "Iowan", "Baskerville", "Didot", "Palatino", "Optima", "Avenir"})
            EXPECT_FALSE(title.contains(QLatin1String(foreign))) << title.toStdString();
    }
}

}  // namespace
