#pragma once

#include <QKeyCombination>
#include <Qt>
#include <optional>

namespace Inkbay::KeyCodes {

// Stored bindings name keys by their position on a US keyboard (the original platform's virtual key
// codes) and modifiers by its mask bits. These tables translate them to Qt keys and X11 keysyms, and
// back, so stored bindings keep working and every shown combination reads as it does on Linux.
// Command = Ctrl, Option = Alt, Control = Meta (Super), Shift = Shift.

// The stored modifier mask bits.
namespace StoredMask {
constexpr quint32 command = 0x0100;
constexpr quint32 shift = 0x0200;
constexpr quint32 capsLock = 0x0400;
constexpr quint32 option = 0x0800;
constexpr quint32 control = 0x1000;
}  // namespace StoredMask

struct Key {
    quint32 code;          // stored virtual key code
    Qt::Key qtKey;         // the key as Qt reports it (unshifted, US layout)
    bool keypad;           // Qt reports it with Qt::KeypadModifier
    quint32 keysym;        // the X11 keysym of the unshifted key
};

// Every key of the US layout that a binding can name (modifier keys themselves are not in it).
const QList<Key> &allKeys();

std::optional<Key> key(quint32 code);
// A Qt key as a shortcut recorder sees it; shifted symbols ("+", "_", "!") and Backtab find the key that
// types them on a US layout. `keypad` chooses between the keypad and the main block.
std::optional<quint32> codeForQtKey(Qt::Key qtKey, bool keypad = false);
// An X11 keysym, also the shifted ones and upper-case letters.
std::optional<quint32> codeForKeysym(quint32 keysym);

// X11 core modifier bits (the protocol's fixed values).
namespace X11 {
constexpr quint16 shift = 0x0001;
constexpr quint16 lock = 0x0002;
constexpr quint16 control = 0x0004;
constexpr quint16 mod1 = 0x0008;   // Alt
constexpr quint16 mod2 = 0x0010;   // NumLock on common layouts
constexpr quint16 mod4 = 0x0040;   // Super
}  // namespace X11

// Only the four combination modifiers cross over; other stored bits (Caps Lock) are kept in the binding
// but are not part of the combination.
Qt::KeyboardModifiers qtModifiers(quint32 mask);
quint32 maskFromQt(Qt::KeyboardModifiers modifiers);
quint16 x11Modifiers(quint32 mask);
quint32 maskFromX11(quint16 state);

// The combination Qt would report for the stored binding; none when the key code is not in the table.
std::optional<QKeyCombination> combination(quint32 code, quint32 mask);

}  // namespace Inkbay::KeyCodes
