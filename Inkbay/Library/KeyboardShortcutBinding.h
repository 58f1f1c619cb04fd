#pragma once

#include "Inkbay/Platform/KeyCodes.h"

#include <QJsonObject>
#include <QString>
#include <cstdint>

namespace Inkbay {

// A recorded shortcut as a virtual key code (ANSI keyboard position) and a modifier mask. Both keep the
// original platform's numbering so stored bindings stay portable; the shell maps them to X11 keys.
struct KeyboardShortcutBinding {
    static constexpr quint32 commandMask = KeyCodes::StoredMask::command;
    static constexpr quint32 shiftMask = KeyCodes::StoredMask::shift;
    static constexpr quint32 capsLockMask = KeyCodes::StoredMask::capsLock;
    static constexpr quint32 optionMask = KeyCodes::StoredMask::option;
    static constexpr quint32 controlMask = KeyCodes::StoredMask::control;

    quint32 keyCode = 0;
    quint32 modifiers = 0;

    friend bool operator==(const KeyboardShortcutBinding &, const KeyboardShortcutBinding &) = default;

    // The combination as Linux desktops write it, Qt's portable text ("Alt+S", "Meta+Ctrl+Alt+Shift+Space",
    // "Esc"); every place that shows a binding uses this. A key code without a known key shows as "Key".
    QString display() const;
    static QString keyName(quint32 keyCode);
    // The modifiers of `mask` as they lead a combination ("Ctrl+Alt+"); empty for none.
    static QString modifiersText(quint32 mask);

    QJsonObject toJson() const;
    static KeyboardShortcutBinding fromJson(const QJsonValue &value, const QString &path = QString());
};

}  // namespace Inkbay
