/*
 * Two constant tables, one of keys and one of shifted symbols, translate between stored key codes,
 * Qt keys and X11 keysyms, and a third pairs the modifier bits of the three encodings. Lookups by
 * code go through a hash built from the key table on first use, while lookups by Qt key or keysym
 * scan that table first and the shifted symbols after it. All four modifier conversions share one
 * template, and `combination` joins a code lookup with a modifier conversion. Apart from building
 * the function-local statics once, nothing here changes state.
 */
#include "Inkbay/Platform/KeyCodes.h"

#include <QHash>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace Inkbay::KeyCodes {

namespace {

// Built on the first call and kept until the program ends, so references to it stay valid. Each
// code may appear in one row only: the hash in `key` would keep the last of two such rows, the
// scans the first.
const QList<Key> &table()
{
    static const QList<Key> keys = {
        // Letters
        {0, Qt::Key_A, false, XKB_KEY_a}, {11, Qt::Key_B, false, XKB_KEY_b}, {8, Qt::Key_C, false, XKB_KEY_c},
        {2, Qt::Key_D, false, XKB_KEY_d}, {14, Qt::Key_E, false, XKB_KEY_e}, {3, Qt::Key_F, false, XKB_KEY_f},
        {5, Qt::Key_G, false, XKB_KEY_g}, {4, Qt::Key_H, false, XKB_KEY_h}, {34, Qt::Key_I, false, XKB_KEY_i},
        {38, Qt::Key_J, false, XKB_KEY_j}, {40, Qt::Key_K, false, XKB_KEY_k}, {37, Qt::Key_L, false, XKB_KEY_l},
        {46, Qt::Key_M, false, XKB_KEY_m}, {45, Qt::Key_N, false, XKB_KEY_n}, {31, Qt::Key_O, false, XKB_KEY_o},
        {35, Qt::Key_P, false, XKB_KEY_p}, {12, Qt::Key_Q, false, XKB_KEY_q}, {15, Qt::Key_R, false, XKB_KEY_r},
        {1, Qt::Key_S, false, XKB_KEY_s}, {17, Qt::Key_T, false, XKB_KEY_t}, {32, Qt::Key_U, false, XKB_KEY_u},
        {9, Qt::Key_V, false, XKB_KEY_v}, {13, Qt::Key_W, false, XKB_KEY_w}, {7, Qt::Key_X, false, XKB_KEY_x},
        {16, Qt::Key_Y, false, XKB_KEY_y}, {6, Qt::Key_Z, false, XKB_KEY_z},
        // Digit row
        {29, Qt::Key_0, false, XKB_KEY_0}, {18, Qt::Key_1, false, XKB_KEY_1}, {19, Qt::Key_2, false, XKB_KEY_2},
        {20, Qt::Key_3, false, XKB_KEY_3}, {21, Qt::Key_4, false, XKB_KEY_4}, {23, Qt::Key_5, false, XKB_KEY_5},
        {22, Qt::Key_6, false, XKB_KEY_6}, {26, Qt::Key_7, false, XKB_KEY_7}, {28, Qt::Key_8, false, XKB_KEY_8},
        {25, Qt::Key_9, false, XKB_KEY_9},
        // Punctuation
        {24, Qt::Key_Equal, false, XKB_KEY_equal}, {27, Qt::Key_Minus, false, XKB_KEY_minus},
        {30, Qt::Key_BracketRight, false, XKB_KEY_bracketright}, {33, Qt::Key_BracketLeft, false, XKB_KEY_bracketleft},
        {39, Qt::Key_Apostrophe, false, XKB_KEY_apostrophe}, {41, Qt::Key_Semicolon, false, XKB_KEY_semicolon},
        {42, Qt::Key_Backslash, false, XKB_KEY_backslash}, {43, Qt::Key_Comma, false, XKB_KEY_comma},
        {44, Qt::Key_Slash, false, XKB_KEY_slash}, {47, Qt::Key_Period, false, XKB_KEY_period},
        {50, Qt::Key_QuoteLeft, false, XKB_KEY_grave},
        // Editing and navigation
        {36, Qt::Key_Return, false, XKB_KEY_Return}, {48, Qt::Key_Tab, false, XKB_KEY_Tab},
        {49, Qt::Key_Space, false, XKB_KEY_space}, {51, Qt::Key_Backspace, false, XKB_KEY_BackSpace},
        {53, Qt::Key_Escape, false, XKB_KEY_Escape}, {114, Qt::Key_Insert, false, XKB_KEY_Insert},
        {115, Qt::Key_Home, false, XKB_KEY_Home}, {116, Qt::Key_PageUp, false, XKB_KEY_Prior},
        {117, Qt::Key_Delete, false, XKB_KEY_Delete}, {119, Qt::Key_End, false, XKB_KEY_End},
        {121, Qt::Key_PageDown, false, XKB_KEY_Next}, {123, Qt::Key_Left, false, XKB_KEY_Left},
        {124, Qt::Key_Right, false, XKB_KEY_Right}, {125, Qt::Key_Down, false, XKB_KEY_Down},
        {126, Qt::Key_Up, false, XKB_KEY_Up},
        // Function keys
        {122, Qt::Key_F1, false, XKB_KEY_F1}, {120, Qt::Key_F2, false, XKB_KEY_F2}, {99, Qt::Key_F3, false, XKB_KEY_F3},
        {118, Qt::Key_F4, false, XKB_KEY_F4}, {96, Qt::Key_F5, false, XKB_KEY_F5}, {97, Qt::Key_F6, false, XKB_KEY_F6},
        {98, Qt::Key_F7, false, XKB_KEY_F7}, {100, Qt::Key_F8, false, XKB_KEY_F8}, {101, Qt::Key_F9, false, XKB_KEY_F9},
        {109, Qt::Key_F10, false, XKB_KEY_F10}, {103, Qt::Key_F11, false, XKB_KEY_F11},
        {111, Qt::Key_F12, false, XKB_KEY_F12}, {105, Qt::Key_F13, false, XKB_KEY_F13},
        {107, Qt::Key_F14, false, XKB_KEY_F14}, {113, Qt::Key_F15, false, XKB_KEY_F15},
        {106, Qt::Key_F16, false, XKB_KEY_F16}, {64, Qt::Key_F17, false, XKB_KEY_F17},
        {79, Qt::Key_F18, false, XKB_KEY_F18}, {80, Qt::Key_F19, false, XKB_KEY_F19}, {90, Qt::Key_F20, false, XKB_KEY_F20},
        // Keypad; the key where the clear key sits is Num Lock on a PC keyboard.
        {82, Qt::Key_0, true, XKB_KEY_KP_0}, {83, Qt::Key_1, true, XKB_KEY_KP_1}, {84, Qt::Key_2, true, XKB_KEY_KP_2},
        {85, Qt::Key_3, true, XKB_KEY_KP_3}, {86, Qt::Key_4, true, XKB_KEY_KP_4}, {87, Qt::Key_5, true, XKB_KEY_KP_5},
        {88, Qt::Key_6, true, XKB_KEY_KP_6}, {89, Qt::Key_7, true, XKB_KEY_KP_7}, {91, Qt::Key_8, true, XKB_KEY_KP_8},
        {92, Qt::Key_9, true, XKB_KEY_KP_9}, {65, Qt::Key_Period, true, XKB_KEY_KP_Decimal},
        {67, Qt::Key_Asterisk, true, XKB_KEY_KP_Multiply}, {69, Qt::Key_Plus, true, XKB_KEY_KP_Add},
        {75, Qt::Key_Slash, true, XKB_KEY_KP_Divide}, {76, Qt::Key_Enter, true, XKB_KEY_KP_Enter},
        {78, Qt::Key_Minus, true, XKB_KEY_KP_Subtract}, {81, Qt::Key_Equal, true, XKB_KEY_KP_Equal},
        {71, Qt::Key_NumLock, false, XKB_KEY_Num_Lock},
    };
    return keys;
}

// What Shift gives on the US layout: the shifted Qt key and keysym, and the code of the key that types it.
struct Shifted {
    Qt::Key qtKey;
    quint32 keysym;
    // Must be a code that `table` has, or `combination` finds no key for it.
    quint32 code;
};
// Letters need no rows: Qt reports the same key for them with or without Shift, and
// `codeForKeysym` folds their upper-case keysyms itself.
const Shifted shiftedKeys[] = {
    {Qt::Key_Exclam, XKB_KEY_exclam, 18}, {Qt::Key_At, XKB_KEY_at, 19}, {Qt::Key_NumberSign, XKB_KEY_numbersign, 20},
    {Qt::Key_Dollar, XKB_KEY_dollar, 21}, {Qt::Key_Percent, XKB_KEY_percent, 23},
    {Qt::Key_AsciiCircum, XKB_KEY_asciicircum, 22}, {Qt::Key_Ampersand, XKB_KEY_ampersand, 26},
    {Qt::Key_Asterisk, XKB_KEY_asterisk, 28}, {Qt::Key_ParenLeft, XKB_KEY_parenleft, 25},
    {Qt::Key_ParenRight, XKB_KEY_parenright, 29}, {Qt::Key_Plus, XKB_KEY_plus, 24},
    {Qt::Key_Underscore, XKB_KEY_underscore, 27}, {Qt::Key_BraceRight, XKB_KEY_braceright, 30},
    {Qt::Key_BraceLeft, XKB_KEY_braceleft, 33}, {Qt::Key_QuoteDbl, XKB_KEY_quotedbl, 39},
    {Qt::Key_Colon, XKB_KEY_colon, 41}, {Qt::Key_Bar, XKB_KEY_bar, 42}, {Qt::Key_Less, XKB_KEY_less, 43},
    {Qt::Key_Question, XKB_KEY_question, 44}, {Qt::Key_Greater, XKB_KEY_greater, 47},
    {Qt::Key_AsciiTilde, XKB_KEY_asciitilde, 50}, {Qt::Key_Backtab, XKB_KEY_ISO_Left_Tab, 48},
};

// One modifier in its three encodings; `translate` picks two of the fields as source and target.
struct Modifier {
    quint32 mask;
    Qt::KeyboardModifier qt;
    quint16 x11;
};
// A row added here takes part in all four conversions at once. Caps Lock and Num Lock have none,
// so their bits are dropped in every direction.
const Modifier modifierTable[] = {
    {StoredMask::command, Qt::ControlModifier, X11::control},
    {StoredMask::option, Qt::AltModifier, X11::mod1},
    {StoredMask::control, Qt::MetaModifier, X11::mod4},
    {StoredMask::shift, Qt::ShiftModifier, X11::shift},
};

}  // namespace

const QList<Key> &allKeys()
{
    return table();
}

std::optional<Key> key(quint32 code)
{
    // Initialised once, even when several threads make the first call together.
    static const QHash<quint32, Key> byCode = [] {
        QHash<quint32, Key> map;
        for (const Key &k : table())
            map.insert(k.code, k);
        return map;
    }();
    const auto it = byCode.constFind(code);
    // An unknown code has to be told apart by an empty result, since 0 is a real code, that of the
    // A key.
    if (it == byCode.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<quint32> codeForQtKey(Qt::Key qtKey, bool keypad)
{
    // Both fields must match because the keypad repeats keys of the main block: Key_0 gives 29
    // without `keypad` and 82 with it.
    for (const Key &k : table())
        if (k.qtKey == qtKey && k.keypad == keypad)
            return k.code;
    // The shifted symbols are typed in the main block only. Key_Plus without `keypad` is not in
    // the key table and gives 24 here, the code of the equals key; with `keypad` the scan above
    // has already found 69. The result does not say that Shift was needed.
    if (!keypad)
        for (const Shifted &s : shiftedKeys)
            if (s.qtKey == qtKey)
                return s.code;
    return std::nullopt;
}

std::optional<quint32> codeForKeysym(quint32 keysym)
{
    // The key table holds lower-case letters only. Both alphabets are contiguous, so one offset
    // fits every letter: 0x41 (A) becomes 0x61 (a), which gives code 0.
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z)
        keysym += XKB_KEY_a - XKB_KEY_A;
    // No `keypad` argument is needed, as keypad keys have keysyms of their own: XKB_KEY_0 gives
    // 29, XKB_KEY_KP_0 gives 82.
    for (const Key &k : table())
        if (k.keysym == keysym)
            return k.code;
    for (const Shifted &s : shiftedKeys)
        if (s.keysym == keysym)
            return s.code;
    return std::nullopt;
}

namespace {
// Carries each of the four modifiers from one encoding to another.
template <auto From, auto To, typename Result, typename Input>
Result translate(Input value)
{
    // Starts with no bits set, so an input with none of the four modifiers gives an empty result.
    Result result{};
    // Bits are tested one by one because their order differs between encodings: stored 0x0300
    // (command and shift) becomes 0x0005 for X11, and 0x0a00 (option and shift) becomes 0x0009.
    for (const Modifier &m : modifierTable)
        if (value & m.*From)
            result |= m.*To;
    return result;
}
}  // namespace

Qt::KeyboardModifiers qtModifiers(quint32 mask)
{
    // Stored control, 0x1000, comes out as Qt's Meta, and stored command, 0x0100, as Qt's Control.
    return translate<&Modifier::mask, &Modifier::qt, Qt::KeyboardModifiers>(mask);
}

quint32 maskFromQt(Qt::KeyboardModifiers modifiers)
{
    // Qt::KeypadModifier is lost here, so whether a key is on the keypad has to be carried by its
    // code, through the `keypad` argument of `codeForQtKey`.
    return translate<&Modifier::qt, &Modifier::mask, quint32>(modifiers);
}

quint16 x11Modifiers(quint32 mask)
{
    return translate<&Modifier::mask, &Modifier::x11, quint16>(mask);
}

quint32 maskFromX11(quint16 state)
{
    // An event state of 0x0014, Ctrl with Num Lock on, gives 0x0100, the same as Ctrl alone.
    return translate<&Modifier::x11, &Modifier::mask, quint32>(state);
}

std::optional<QKeyCombination> combination(quint32 code, quint32 mask)
{
    const auto k = key(code);
    if (!k)
        return std::nullopt;
    Qt::KeyboardModifiers modifiers = qtModifiers(mask);
    // The stored mask has no keypad bit, so it is added from the key's row: code 82 with mask
    // 0x0100 gives Ctrl and Keypad with Key_0, while code 29 gives Ctrl with Key_0.
    if (k->keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeyCombination(modifiers, k->qtKey);
}

}  // namespace Inkbay::KeyCodes
