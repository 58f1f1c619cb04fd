#pragma once

#include <QString>
#include <functional>

class QDBusPendingCallWatcher;

namespace Inkbay {

// Shows a file selected in the desktop's file manager through the freedesktop.org interface
// (org.freedesktop.FileManager1.ShowItems on the session bus). The call does not wait for the answer;
// when no file manager answers (no session bus, no such service, an error or no reply in time)
// `fallback` runs instead, on the main thread.
namespace FileManagerReveal {
inline const QString service = QStringLiteral("org.freedesktop.FileManager1");
inline const QString objectPath = QStringLiteral("/org/freedesktop/FileManager1");
constexpr int replyTimeoutMs = 3000;

// The pending call, which deletes itself once answered; none when the fallback ran at once.
QDBusPendingCallWatcher *showItem(const QString &path, std::function<void()> fallback);
}  // namespace FileManagerReveal

}  // namespace Inkbay
