#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include "Inkbay/Platform/Json.h"

namespace Inkbay {

QString KeyboardShortcutBinding::display() const
{
    static const struct { quint32 bit; const char16_t *symbol; } order[] = {
        {controlMask, u"\u2303"}, {optionMask, u"\u2325"}, {shiftMask, u"\u21E7"}, {commandMask, u"\u2318"}};
    QString text;
    for (const auto &m : order)
        if (modifiers & m.bit)
            text += QString::fromUtf16(m.symbol);
    return text + keyName(keyCode);
}

QString KeyboardShortcutBinding::keyName(quint32 keyCode)
{
    switch (keyCode) {
    case 0: return QStringLiteral("A");
    case 11: return QStringLiteral("B");
    case 8: return QStringLiteral("C");
    case 2: return QStringLiteral("D");
    case 14: return QStringLiteral("E");
    case 3: return QStringLiteral("F");
    case 5: return QStringLiteral("G");
    case 4: return QStringLiteral("H");
    case 34: return QStringLiteral("I");
    case 38: return QStringLiteral("J");
    case 40: return QStringLiteral("K");
    case 37: return QStringLiteral("L");
    case 46: return QStringLiteral("M");
    case 45: return QStringLiteral("N");
    case 31: return QStringLiteral("O");
    case 35: return QStringLiteral("P");
    case 12: return QStringLiteral("Q");
    case 15: return QStringLiteral("R");
    case 1: return QStringLiteral("S");
    case 17: return QStringLiteral("T");
    case 32: return QStringLiteral("U");
    case 9: return QStringLiteral("V");
    case 13: return QStringLiteral("W");
    case 7: return QStringLiteral("X");
    case 16: return QStringLiteral("Y");
    case 6: return QStringLiteral("Z");
    case 36: return QStringLiteral("\u21A9");
    case 49: return QStringLiteral("Space");
    case 123: return QStringLiteral("\u2190");
    case 124: return QStringLiteral("\u2192");
    case 125: return QStringLiteral("\u2193");
    case 126: return QStringLiteral("\u2191");
    default: return QStringLiteral("Key");
    }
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
