#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

namespace Inkbay {

// System-wide hot keys: passive grabs of a key with modifiers on the root window. Each grab is made
// with the NumLock and CapsLock variants too, since with a lock on the server reports the lock in the
// key's state and a plain grab would not fire. Registrations are counted per (keycode, modifiers): the
// key is grabbed by the first and ungrabbed only when the last is released, so registering the same
// combination again before releasing the old registration keeps the grab alive.
class GlobalHotKeys final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // X11 modifier masks.
    static constexpr quint16 shiftMask = 1;
    static constexpr quint16 lockMask = 2;
    static constexpr quint16 controlMask = 4;
    static constexpr quint16 altMask = 8;      // Mod1
    static constexpr quint16 numLockMask = 16; // Mod2
    static constexpr quint16 superMask = 64;   // Mod4

    explicit GlobalHotKeys(QObject *parent = nullptr);
    ~GlobalHotKeys() override;

    // The registration's id, or nothing when there is no X11 display, the key is not on the keyboard
    // or the server refused the grab (another program holds the combination).
    std::optional<int> add(quint32 keysym, quint16 modifiers, std::function<void()> onPress);
    void remove(int id);
    int grabCount() const { return int(m_grabs.size()); }

    // While the shortcut recorder listens, every combination must reach it: grabs are lifted and
    // made again on resume. A combination added meanwhile is tried at once (and let go again), so a
    // taken one fails to register as it would otherwise. A grab that cannot be made again on resume
    // (another program took the combination meanwhile) is reported by isHeld() and `resumed`.
    void suspend();
    void resume();
    bool isSuspended() const { return m_suspended; }
    // Whether the registration's key is grabbed (or will be on resume).
    bool isHeld(int id) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    // A grabbed key went up: what happened to the keyboard meanwhile reached only the grab.
    void grabEnded();
    // After resume(): every grab was made again, or some were not (see isHeld()).
    void resumed();

private:
    struct Grab {
        quint8 keycode = 0;
        quint16 modifiers = 0;
        int count = 0;
        bool held = true;
    };
    struct Registration {
        quint32 key;  // grab key (keycode << 16 | modifiers)
        std::function<void()> onPress;
    };
    static quint32 grabKey(quint8 keycode, quint16 modifiers) { return (quint32(keycode) << 16) | modifiers; }
    bool grab(quint8 keycode, quint16 modifiers);
    void ungrab(quint8 keycode, quint16 modifiers);
    std::optional<quint8> keycodeFor(quint32 keysym) const;

    QHash<quint32, Grab> m_grabs;
    QHash<int, Registration> m_registrations;
    int m_nextID = 1;
    bool m_suspended = false;
    bool m_filterInstalled = false;
};

}  // namespace Inkbay
