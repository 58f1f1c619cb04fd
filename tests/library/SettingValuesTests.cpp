#include "Inkbay/Library/KeyboardShortcutBinding.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/Platform/Json.h"

#include <gtest/gtest.h>
#include <cstring>

using namespace Inkbay;

namespace {
template <typename T>
T roundTrip(const T &value)
{
    return T::fromJson(Json::parseObject(Json::write(value.toJson())));
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(NoteAppearance, DefaultsAndPartialObjects)
{
    const NoteAppearance empty = NoteAppearance::fromJson(QJsonObject());
    EXPECT_EQ(empty, NoteAppearance());
    EXPECT_EQ(empty.fontSize, 15);
    EXPECT_EQ(empty.paragraphSpacing, 4.0);
    EXPECT_EQ(empty.toJson().size(), 9);

    const NoteAppearance didot = NoteAppearance::fromJson(Json::parseObject(R"({"fontStyle":"didot","lineHeight":null})"));
    EXPECT_EQ(didot.fontStyle, NoteFontStyle::didot);
    EXPECT_EQ(didot.lineHeight, 1.0);

    EXPECT_THROW(NoteAppearance::fromJson(Json::parseObject(R"({"fontStyle":"Didot"})")), JsonDecodeError);
    EXPECT_THROW(NoteAppearance::fromJson(Json::parseObject(R"({"fontSize":"15"})")), JsonDecodeError);
    EXPECT_THROW(NoteAppearance::fromJson(Json::parseObject(R"({"usesRurerTypography":1})")), JsonDecodeError);
}

TEST(NoteAppearance, FirstInstallValuesRoundTripBitForBit)
{
    for (const NoteAppearance *a : {&FirstInstallDefaults::noteAppearance(), &FirstInstallDefaults::zenAppearance()}) {
        EXPECT_NE(*a, NoteAppearance());
        const NoteAppearance back = roundTrip(*a);
        EXPECT_EQ(back, *a);
        EXPECT_TRUE(sameBits(back.letterSpacing, a->letterSpacing));
        EXPECT_TRUE(sameBits(back.lineHeight, a->lineHeight));
        EXPECT_TRUE(sameBits(back.backgroundOpacity, a->backgroundOpacity));
        EXPECT_TRUE(sameBits(back.contentOpacity, a->contentOpacity));
    }
    EXPECT_EQ(FirstInstallDefaults::zenAppearance().fontStyle, NoteFontStyle::mono);
    EXPECT_TRUE(FirstInstallDefaults::noteAppearance().usesRurerTypography);
}

TEST(SettingEnumerations, CaseNamesTitlesAndOrder)
{
    ASSERT_EQ(NoteFontStyles::all().size(), 11);
    for (NoteFontStyle s : NoteFontStyles::all())
        EXPECT_EQ(NoteFontStyles::fromRawValue(NoteFontStyles::rawValue(s)), s);
    EXPECT_EQ(NoteFontStyles::rawValue(NoteFontStyle::dmSans), QStringLiteral("dmSans"));
    EXPECT_EQ(NoteFontStyles::title(NoteFontStyle::mono), QStringLiteral("SF Mono"));
    EXPECT_EQ(NoteFontStyles::boldFontName(NoteFontStyle::avenir), QStringLiteral("AvenirNext-DemiBold"));
    EXPECT_EQ(NoteFontStyles::regularFontName(NoteFontStyle::avenir), QStringLiteral("Avenir Next"));

    EXPECT_EQ(Enums::fromRawValue<TrashRetention>(QStringLiteral("thirtyDays")), TrashRetention::thirtyDays);
    EXPECT_FALSE(Enums::fromRawValue<TrashRetention>(QStringLiteral("ThirtyDays")).has_value());
    EXPECT_EQ(Enums::title(TrashRetention::oneWeek), QStringLiteral("After 1 week"));
    EXPECT_EQ(Enums::retentionDays(TrashRetention::ninetyDays), 90);
    EXPECT_FALSE(Enums::retentionDays(TrashRetention::never).has_value());
    EXPECT_EQ(Enums::title(AppAppearance::dark), QStringLiteral("Dark"));
    EXPECT_EQ(Enums::title(SearchFilter::links), QStringLiteral("Links"));
    EXPECT_EQ(Enums::title(AppFontStyle::claude), QStringLiteral("Claude-inspired"));
    EXPECT_EQ(Enums::next(FirstRunTourStep::slash), FirstRunTourStep::pin);
    EXPECT_FALSE(Enums::previous(FirstRunTourStep::newNote).has_value());
    EXPECT_FALSE(Enums::next(FirstRunTourStep::pin).has_value());
}

TEST(SpaceIcon, ChoicesAndIdentity)
{
    ASSERT_EQ(SpaceIcon::emojiChoices().size(), 50);
    ASSERT_EQ(SpaceIcon::symbolChoices().size(), 50);
    const auto &fresh = SpaceIcon::newSpaceEmojiChoices();
    ASSERT_EQ(fresh.size(), 20);
    EXPECT_EQ(fresh.first().value, QStringLiteral("💼"));
    EXPECT_EQ(fresh.last().value, QStringLiteral("🐶"));
    EXPECT_EQ(SpaceIcon::symbolChoices().first().id(), QStringLiteral("symbol:briefcase.fill"));

    const SpaceIcon coffee = SpaceIcon::emojiChoices()[13].icon;
    EXPECT_EQ(coffee.value, QString::fromUtf8("\u2615\uFE0F"));
    EXPECT_NE(coffee, (SpaceIcon{SpaceIcon::Kind::emoji, QString::fromUtf8("\u2615")}));
    EXPECT_NE((SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("x")}), (SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("x")}));
    EXPECT_EQ(roundTrip(coffee), coffee);
    EXPECT_THROW(SpaceIcon::fromJson(Json::parseObject(R"({"kind":"emoji"})")), JsonDecodeError);
    EXPECT_THROW(SpaceIcon::fromJson(Json::parseObject(R"({"kind":"Emoji","value":"x"})")), JsonDecodeError);
}

TEST(KeyboardShortcutBinding, DisplayAndJson)
{
    struct Case { quint32 key, mods; const char *display; };
    const Case cases[] = {
        {1, 0x0800, "⌥S"}, {45, 0x0100, "⌘N"}, {1, 0, "S"}, {122, 0x0100, "⌘Key"},
        {49, 0x1B00, "⌃⌥⇧⌘Space"}, {36, 0x0400, "↩"}, {123, 0x1000, "⌃←"},
    };
    for (const Case &c : cases)
        EXPECT_EQ((KeyboardShortcutBinding{c.key, c.mods}.display()), QString::fromUtf8(c.display)) << c.display;

    const KeyboardShortcutBinding caps{3, 0x0500};
    EXPECT_EQ(roundTrip(caps), caps);
    EXPECT_NE(caps, (KeyboardShortcutBinding{3, 0x0100}));
    EXPECT_EQ(roundTrip(KeyboardShortcutBinding{0xFFFFFFFF, 0}).keyCode, 0xFFFFFFFFu);
    for (const char *bad : {R"({"keyCode":1})", R"({"keyCode":-1,"modifiers":0})", R"({"keyCode":4294967296,"modifiers":0})",
                            R"({"keyCode":1.5,"modifiers":0})", R"({"keyCode":"1","modifiers":0})"})
        EXPECT_THROW(KeyboardShortcutBinding::fromJson(Json::parseObject(bad)), JsonDecodeError) << bad;
}
