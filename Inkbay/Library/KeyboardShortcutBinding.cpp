/*
 * Converts a shortcut's stored key code and modifier mask to display text and to and from JSON.
 * The text comes from KeyCodes, which maps the stored numbers to Qt's, and QKeySequence, which
 * spells them; the JSON keeps the stored numbers themselves.
 */
#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include "Inkbay/Platform/KeyCodes.h"
#include "Inkbay/Platform/Json.h"

#include <QKeySequence>

namespace Inkbay {

QString KeyboardShortcutBinding::display() const
{
    if (const auto combination = KeyCodes::combination(keyCode, modifiers))
        return QKeySequence(*combination).toString(QKeySequence::PortableText);
    // A key code without a known key still shows its modifiers, as in "Ctrl+Alt+Key".
    return modifiersText(modifiers) + keyName(keyCode);
}

QString KeyboardShortcutBinding::keyName(quint32 keyCode)
{
    if (const auto combination = KeyCodes::combination(keyCode, 0))
        return QKeySequence(*combination).toString(QKeySequence::PortableText);
    return QStringLiteral("Key");
}

QString KeyboardShortcutBinding::modifiersText(quint32 mask)
{
    // Qt writes modifiers in its own fixed order; take them from a combination with a known key.
    const QString keyOnly = QKeySequence(Qt::Key_Space).toString(QKeySequence::PortableText);
    const QString full = QKeySequence(QKeyCombination(KeyCodes::qtModifiers(mask), Qt::Key_Space)).toString(QKeySequence::PortableText);
    // With no modifiers the full text is just "Space", so cutting those five characters leaves an
    // empty string.
    return full.chopped(keyOnly.size());
}

QJsonObject KeyboardShortcutBinding::toJson() const
{
    return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)}, {QStringLiteral("modifiers"), qint64(modifiers)}};
}

KeyboardShortcutBinding KeyboardShortcutBinding::fromJson(const QJsonValue &value, const QString &path)
{
    const Json::Reader r(value, path);
    const auto unsigned32 = [&](const QString &key) {
        const qint64 v = r.integer(key);
        // Checked before narrowing: a cast alone would turn 4294967296 into 0 and -1 into
        // 4294967295, each a different valid-looking code.
        if (v < 0 || v > 0xFFFFFFFFLL)
            throw JsonDecodeError(JsonDecodeError::OutOfRange, r.pathOf(key), QString::number(v));
        return quint32(v);
    };
    KeyboardShortcutBinding binding;
    binding.keyCode = unsigned32(QStringLiteral("keyCode"));
    binding.modifiers = unsigned32(QStringLiteral("modifiers"));
    return binding;
}

}  // namespace Inkbay
