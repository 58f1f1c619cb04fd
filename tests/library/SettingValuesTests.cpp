/*
 * Checks that setting values survive being stored as JSON and that key codes translate
 * consistently between their stored, Qt and X11 forms. Round trips go through written JSON text,
 * and malformed objects must raise JsonDecodeError. The shortcut tests share a generator of
 * modifier combinations that gives each one as a stored mask, as Qt flags and as X11 state bits,
 * so a conversion can be compared in either direction. Expected values come from literals, from
 * Qt's own shortcut text, and from the US keymap that xkbcommon loads on the machine running the
 * tests.
 */
#include "Inkbay/Platform/KeyCodes.h"
#include "Inkbay/Library/KeyboardShortcutBinding.h"
#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/Library/SpaceIcon.h"
#include "Inkbay/Platform/Json.h"

#include <QKeySequence>
#include <QSet>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>
#include <cstring>

using namespace Inkbay;

namespace {
// Goes through serialised text, not just the JSON object, so a loss in number formatting or
// parsing shows up too.
template <typename T>
T roundTrip(const T &value)
{
    return T::fromJson(Json::parseObject(Json::write(value.toJson())));
}

// Stricter than ==: 0.0 and -0.0 compare equal with == but differ here, while a NaN matches an
// identical NaN.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(NoteAppearance, DefaultsAndPartialObjects)
{
    // A missing key takes its default, so an empty object decodes to a default-constructed value.
    // Encoding still writes nine keys, even when the values are defaults.
    const NoteAppearance empty = NoteAppearance::fromJson(QJsonObject());
    EXPECT_EQ(empty, NoteAppearance());
    EXPECT_EQ(empty.fontSize, 15);
    EXPECT_EQ(empty.paragraphSpacing, 4.0);
    EXPECT_EQ(empty.toJson().size(), 9);

    // A null counts as a missing key: lineHeight falls back to 1.0, while the fontStyle beside it
    // is still read.
    const NoteAppearance didot = NoteAppearance::fromJson(Json::parseObject(R"({"fontStyle":"didot","lineHeight":null})"));
    EXPECT_EQ(didot.fontStyle, NoteFontStyle::didot);
    EXPECT_EQ(didot.lineHeight, 1.0);

    // A key that is present with an unusable value throws instead of falling back. Raw values are
    // case-sensitive, a number in quotes is not a number, and 1 is not a boolean.
    EXPECT_THROW(NoteAppearance::fromJson(Json::parseObject(R"({"fontStyle":"Didot"})")), JsonDecodeError);
    EXPECT_THROW(NoteAppearance::fromJson(Json::parseObject(R"({"fontSize":"15"})")), JsonDecodeError);
    EXPECT_THROW(NoteAppearance::fromJson(Json::parseObject(R"({"usesRurerTypography":1})")), JsonDecodeError);
}

TEST(NoteAppearance, FirstInstallValuesRoundTripBitForBit)
{
    for (const NoteAppearance *a : {&FirstInstallDefaults::noteAppearance(), &FirstInstallDefaults::zenAppearance()}) {
        // Keeps the round trip meaningful: if these values equalled the defaults, a decoder that
        // ignored its input would pass as well.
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
    // The raw value is the stored form, so each style must be found again from its own raw value.
    for (NoteFontStyle s : NoteFontStyles::all())
        EXPECT_EQ(NoteFontStyles::fromRawValue(NoteFontStyles::rawValue(s)), s);
    EXPECT_EQ(NoteFontStyles::rawValue(NoteFontStyle::dmSans), QStringLiteral("dmSans"));
    EXPECT_EQ(NoteFontStyles::title(NoteFontStyle::mono), QStringLiteral("Monospace"));
    EXPECT_EQ(NoteFontStyles::boldFontName(NoteFontStyle::avenir), QStringLiteral("AvenirNext-DemiBold"));
    EXPECT_EQ(NoteFontStyles::regularFontName(NoteFontStyle::avenir), QStringLiteral("Avenir Next"));

    EXPECT_EQ(Enums::fromRawValue<TrashRetention>(QStringLiteral("thirtyDays")), TrashRetention::thirtyDays);
    EXPECT_FALSE(Enums::fromRawValue<TrashRetention>(QStringLiteral("ThirtyDays")).has_value());
    EXPECT_EQ(Enums::title(TrashRetention::oneWeek), QStringLiteral("After 1 week"));
    EXPECT_EQ(Enums::retentionDays(TrashRetention::ninetyDays), 90);
    // Keeping trash forever is expressed as no day count, not as zero or a very large number, so
    // callers have to handle the empty optional.
    EXPECT_FALSE(Enums::retentionDays(TrashRetention::never).has_value());
    EXPECT_EQ(Enums::title(AppAppearance::dark), QStringLiteral("Dark"));
    EXPECT_EQ(Enums::title(SearchFilter::links), QStringLiteral("Links"));
    EXPECT_EQ(Enums::title(AppFontStyle::claude), QStringLiteral("Claude-inspired"));
    // The tour steps are ordered, with pin directly after slash. Stepping past either end gives an
    // empty optional and does not wrap around.
    EXPECT_EQ(Enums::next(FirstRunTourStep::slash), FirstRunTourStep::pin);
    EXPECT_FALSE(Enums::previous(FirstRunTourStep::newNote).has_value());
    EXPECT_FALSE(Enums::next(FirstRunTourStep::pin).has_value());
}

TEST(SpaceIcon, ChoicesAndIdentity)
{
    // These sizes are asserted, not just expected, because first(), last() and the index 13 below
    // would be out of range on shorter lists.
    ASSERT_EQ(SpaceIcon::emojiChoices().size(), 50);
    ASSERT_EQ(SpaceIcon::symbolChoices().size(), 50);
    const auto &fresh = SpaceIcon::newSpaceEmojiChoices();
    ASSERT_EQ(fresh.size(), 20);
    EXPECT_EQ(fresh.first().value, QStringLiteral("💼"));
    EXPECT_EQ(fresh.last().value, QStringLiteral("🐶"));
    EXPECT_EQ(SpaceIcon::symbolChoices().first().id(), QStringLiteral("symbol:briefcase.fill"));

    const SpaceIcon coffee = SpaceIcon::emojiChoices()[13].icon;
    // The value is two code points, U+2615 and the variation selector U+FE0F. Equality does not
    // normalise them, so the same cup without the selector is a different icon.
    EXPECT_EQ(coffee.value, QString::fromUtf8("\u2615\uFE0F"));
    EXPECT_NE(coffee, (SpaceIcon{SpaceIcon::Kind::emoji, QString::fromUtf8("\u2615")}));
    // The kind is part of the identity: an emoji and a symbol with the same value are unequal.
    EXPECT_NE((SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("x")}), (SpaceIcon{SpaceIcon::Kind::symbol, QStringLiteral("x")}));
    EXPECT_EQ(roundTrip(coffee), coffee);
    EXPECT_THROW(SpaceIcon::fromJson(Json::parseObject(R"({"kind":"emoji"})")), JsonDecodeError);
    EXPECT_THROW(SpaceIcon::fromJson(Json::parseObject(R"({"kind":"Emoji","value":"x"})")), JsonDecodeError);
}

TEST(KeyboardShortcutBinding, DisplayAndJson)
{
    struct Case { quint32 key, mods; const char *display; };
    // Modifier bits add up: 0x1B00 is 0x1000 + 0x0800 + 0x0200 + 0x0100, shown as Meta, Alt, Shift
    // and Ctrl, but always in the order Meta, Ctrl, Alt, Shift. The 0x0400 bit adds nothing to the
    // text, and a code without a name is shown as "Key".
    const Case cases[] = {
        {1, 0x0800, "Alt+S"}, {45, 0x0100, "Ctrl+N"}, {1, 0, "S"}, {122, 0x0100, "Ctrl+F1"},
        {49, 0x1B00, "Meta+Ctrl+Alt+Shift+Space"}, {36, 0x0400, "Return"}, {123, 0x1000, "Meta+Left"},
        {53, 0, "Esc"}, {43, 0x0100, "Ctrl+,"}, {24, 0x0300, "Ctrl+Shift+="}, {82, 0x0100, "Ctrl+Num+0"},
        {10, 0x0100, "Ctrl+Key"}, {0xFFFFFFFF, 0, "Key"}, {55, 0x0800, "Alt+Key"},
    };
    for (const Case &c : cases)
        EXPECT_EQ((KeyboardShortcutBinding{c.key, c.mods}.display()), QString::fromUtf8(c.display)) << c.display;

    // 0x0500 is Ctrl (0x0100) plus the Caps Lock bit (0x0400). Display ignores that bit, but
    // storage and equality keep it, so two bindings with the same text can be unequal.
    const KeyboardShortcutBinding caps{3, 0x0500};
    EXPECT_EQ(roundTrip(caps), caps);
    EXPECT_NE(caps, (KeyboardShortcutBinding{3, 0x0100}));
    // The largest 32-bit code must come back unchanged, although it does not fit a signed int. The
    // next value, 4294967296, is rejected below along with a missing field, a negative number, a
    // fraction and a string.
    EXPECT_EQ(roundTrip(KeyboardShortcutBinding{0xFFFFFFFF, 0}).keyCode, 0xFFFFFFFFu);
    for (const char *bad : {R"({"keyCode":1})", R"({"keyCode":-1,"modifiers":0})", R"({"keyCode":4294967296,"modifiers":0})",
                            R"({"keyCode":1.5,"modifiers":0})", R"({"keyCode":"1","modifiers":0})"})
        EXPECT_THROW(KeyboardShortcutBinding::fromJson(Json::parseObject(bad)), JsonDecodeError) << bad;
}

namespace {
// Every set of the four combination modifiers, as stored and as Qt names them.
struct ModifierSet {
    quint32 mask;
    Qt::KeyboardModifiers qt;
    quint16 x11;
};
QList<ModifierSet> everyModifierSet()
{
    const ModifierSet single[] = {{0x0100, Qt::ControlModifier, 0x04}, {0x0800, Qt::AltModifier, 0x08},
                                  {0x1000, Qt::MetaModifier, 0x40}, {0x0200, Qt::ShiftModifier, 0x01}};
    QList<ModifierSet> sets;
    // Each value of bits picks one subset of the four rows. For example, 5 is binary 0101 and
    // picks rows 0 and 2, giving mask 0x1100, Ctrl with Meta, and X11 state 0x44. The value 0
    // gives the empty set, so callers also cover the case without modifiers.
    for (int bits = 0; bits < 16; ++bits) {
        ModifierSet set{0, {}, 0};
        for (int i = 0; i < 4; ++i)
            if (bits & (1 << i)) {
                set.mask |= single[i].mask;
                set.qt |= single[i].qt;
                set.x11 |= single[i].x11;
            }
        sets.append(set);
    }
    return sets;
}
}  // namespace

TEST(KeyboardShortcutBinding, DisplayIsQtPortableTextForEveryModifierSet)
{
    struct Key { quint32 code; Qt::Key qt; };
    const Key keys[] = {{1, Qt::Key_S}, {49, Qt::Key_Space}, {53, Qt::Key_Escape}, {123, Qt::Key_Left},
                        {29, Qt::Key_0}, {122, Qt::Key_F1}, {50, Qt::Key_QuoteLeft}, {117, Qt::Key_Delete}};
    for (const ModifierSet &set : everyModifierSet()) {
        // The Caps Lock bit is kept in the binding but never shown.
        for (const quint32 extra : {0u, 0x0400u}) {
            for (const Key &key : keys) {
                // Qt builds the expected text, so the display must match its portable format in
                // modifier order, separators and key names.
                const QString expected = QKeySequence(QKeyCombination(set.qt, key.qt)).toString(QKeySequence::PortableText);
                EXPECT_EQ((KeyboardShortcutBinding{key.code, set.mask | extra}.display()), expected) << key.code << " " << set.mask;
            }
            const QString prefix = KeyboardShortcutBinding::modifiersText(set.mask | extra);
            // Code 200 has no key name, so its display is the modifier prefix plus the fallback
            // "Key". The prefix therefore carries its own trailing "+", and it is empty when only
            // the Caps Lock bit is set.
            EXPECT_EQ(prefix + QStringLiteral("Key"), (KeyboardShortcutBinding{200, set.mask | extra}.display()));
            EXPECT_EQ(prefix.isEmpty(), set.mask == 0);
        }
    }
}

TEST(KeyCodes, KeysAndModifiersRoundTrip)
{
    // Codes and keysyms must each be unique in the table, otherwise the reverse lookups below
    // could not return to the entry they started from.
    QSet<quint32> codes, keysyms;
    for (const KeyCodes::Key &key : KeyCodes::allKeys()) {
        EXPECT_FALSE(codes.contains(key.code)) << key.code;
        EXPECT_FALSE(keysyms.contains(key.keysym)) << key.code;
        codes.insert(key.code);
        keysyms.insert(key.keysym);
        // The keypad flag is needed because Qt uses one key value for both places: Qt::Key_0 is
        // code 29 on the main row and 82 on the keypad.
        EXPECT_EQ(KeyCodes::codeForQtKey(key.qtKey, key.keypad), key.code) << key.code;
        EXPECT_EQ(KeyCodes::codeForKeysym(key.keysym), key.code) << key.code;
        EXPECT_NE(KeyboardShortcutBinding::keyName(key.code), QStringLiteral("Key")) << key.code;
    }
    // The full US block: 26 letters, 10 digits, 11 punctuation keys, 11 editing and 4 arrow keys,
    // 20 function keys and 18 keypad keys.
    EXPECT_EQ(codes.size(), 100);

    struct Alias { Qt::Key qt; bool keypad; quint32 keysym; std::optional<quint32> code; };
    // Shifted symbols resolve to the key that types them, so plus gives 24, the "=" key, while the
    // keypad plus is 69. A modifier pressed alone, or an unknown key, gives no code.
    const Alias aliases[] = {
        {Qt::Key_Plus, false, XKB_KEY_plus, 24}, {Qt::Key_Underscore, false, XKB_KEY_underscore, 27},
        {Qt::Key_Exclam, false, XKB_KEY_exclam, 18}, {Qt::Key_Backtab, false, XKB_KEY_ISO_Left_Tab, 48},
        {Qt::Key_S, false, XKB_KEY_S, 1}, {Qt::Key_Plus, true, XKB_KEY_KP_Add, 69},
        {Qt::Key_0, true, XKB_KEY_KP_0, 82}, {Qt::Key_Control, false, XKB_KEY_Control_L, std::nullopt},
        {Qt::Key_unknown, false, XKB_KEY_VoidSymbol, std::nullopt},
    };
    for (const Alias &a : aliases) {
        EXPECT_EQ(KeyCodes::codeForQtKey(a.qt, a.keypad), a.code) << a.keysym;
        EXPECT_EQ(KeyCodes::codeForKeysym(a.keysym), a.code) << a.keysym;
    }

    for (const ModifierSet &set : everyModifierSet()) {
        // Bits outside the four combination modifiers must drop out in each direction: 0x0400 and
        // 0x4000 from the stored mask, the keypad flag from Qt, and mod2 and lock from X11.
        // Otherwise a lock key left on would change which shortcut is recognised.
        EXPECT_EQ(KeyCodes::qtModifiers(set.mask | 0x0400 | 0x4000), set.qt) << set.mask;
        EXPECT_EQ(KeyCodes::x11Modifiers(set.mask | 0x0400), set.x11) << set.mask;
        EXPECT_EQ(KeyCodes::maskFromQt(set.qt | Qt::KeypadModifier), set.mask) << set.mask;
        EXPECT_EQ(KeyCodes::maskFromX11(set.x11 | KeyCodes::X11::mod2 | KeyCodes::X11::lock), set.mask) << set.mask;
    }
    EXPECT_EQ(KeyCodes::combination(1, 0x0800), QKeyCombination(Qt::AltModifier, Qt::Key_S));
    // The keypad flag comes from the key itself, so it appears even with an empty mask. A code
    // without a table entry, such as 10, gives no combination at all.
    EXPECT_EQ(KeyCodes::combination(76, 0), QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter));
    EXPECT_FALSE(KeyCodes::combination(10, 0x0100).has_value());
}

// The keysyms of the table are the unshifted symbols of the US layout, and every shifted symbol that the
// lookups accept sits on the same key: checked against the system's own US keymap.
TEST(KeyCodes, KeysymsMatchTheUsKeymap)
{
    // The flag makes xkbcommon ignore its environment variables for default names, so a
    // developer's own keyboard settings cannot affect the result.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref);
    ASSERT_TRUE(context);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    ASSERT_TRUE(keymap) << "no US keymap (xkb-data) on this machine";

    // keysym -> (level of the first key that types it, that key's level-1 keysym)
    QHash<quint32, std::pair<int, quint32>> typedBy;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap.get()); kc <= xkb_keymap_max_keycode(keymap.get()); ++kc) {
        const xkb_keysym_t *base = nullptr;
        // Skips keycodes with no level-1 symbol in the first layout, which also guarantees that
        // base[0] can be read below.
        if (xkb_keymap_key_get_syms_by_level(keymap.get(), kc, 0, 0, &base) < 1)
            continue;
        for (int level = 0; level < 2; ++level) {
            const xkb_keysym_t *syms = nullptr;
            // Keycodes run upwards and the first key to type a symbol wins. Levels count from 0
            // here: the "=" key records equal as {0, equal} and plus as {1, equal}.
            if (xkb_keymap_key_get_syms_by_level(keymap.get(), kc, 0, level, &syms) >= 1 && !typedBy.contains(syms[0]))
                typedBy.insert(syms[0], {level, base[0]});
        }
    }
    for (const KeyCodes::Key &key : KeyCodes::allKeys()) {
        // A PC keymap gives the keys beyond F12 other meanings.
        if (key.keysym >= XKB_KEY_F13 && key.keysym <= XKB_KEY_F20 && !typedBy.contains(key.keysym))
            continue;
        ASSERT_TRUE(typedBy.contains(key.keysym)) << key.code;
        // Keypad digits are the second level of their keys while Num Lock is on; all others are unshifted.
        if (!key.keypad) {
            EXPECT_EQ(typedBy[key.keysym].first, 0) << key.code;
        }
    }
    for (const char *name : {"exclam", "at", "numbersign", "dollar", "percent", "asciicircum", "ampersand", "asterisk",
                             "parenleft", "parenright", "plus", "underscore", "braceleft", "braceright", "quotedbl",
                             "colon", "bar", "less", "greater", "question", "asciitilde", "ISO_Left_Tab", "Q"}) {
        const quint32 sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
        // Asserted first because operator[] on a QHash inserts a default entry for a missing key,
        // which would hide the absence.
        ASSERT_TRUE(typedBy.contains(sym)) << name;
        EXPECT_EQ(typedBy[sym].first, 1) << name;
        const auto code = KeyCodes::codeForKeysym(sym);
        ASSERT_TRUE(code.has_value()) << name;
        // Compares the two routes from a shifted symbol to its key: plus leads through the lookup
        // to code 24, whose keysym must be the equal that the keymap recorded as the base of that
        // key.
        EXPECT_EQ(KeyCodes::key(*code)->keysym, typedBy[sym].second) << name;
    }
}
