#include "Inkbay/Editor/Core/CopyMode.h"

#include <QClipboard>
#include <QMimeData>

namespace Inkbay {

CopyModeWatcher::CopyModeWatcher(std::shared_ptr<Scheduler> scheduler, QClipboard *clipboard, Capture capture)
    : m_scheduler(std::move(scheduler)), m_clipboard(clipboard), m_capture(std::move(capture))
{
    if (clipboard)
        connect(clipboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
}

CopyModeWatcher::~CopyModeWatcher()
{
    m_timer.cancel();
}

void CopyModeWatcher::setActive(bool active)
{
    m_timer.cancel();
    m_active = active;
    if (onRestart)
        onRestart();
    if (!active)
        return;
    m_lastSeen = m_changeCount;
    schedule();
}

void CopyModeWatcher::schedule()
{
    m_timer = m_scheduler->after(pollIntervalMs, [this] {
        tick();
        if (m_active)
            schedule();
    });
}

bool CopyModeWatcher::isSecret(const QMimeData &data)
{
    const QString hint = QStringLiteral("x-kde-passwordManagerHint");
    return data.hasFormat(hint) && data.data(hint).trimmed() == "secret";
}

QByteArray CopyModeWatcher::itemKey(const QMimeData &data)
{
    // The owner's answer to TIMESTAMP: a 32-bit server time. Zero is the protocol's CurrentTime, which
    // an owner gives when it does not know when it took the clipboard.
    const QString timestamp = QStringLiteral("TIMESTAMP");
    const QStringList formats = data.formats();
    if (!formats.contains(timestamp))
        return {};
    const QByteArray time = data.data(timestamp);
    if (time.size() < 4 || time.count('\0') == time.size())
        return {};
    return time + '\n' + formats.join(u'\n').toUtf8();
}

void CopyModeWatcher::tick()
{
    if (!m_active || !m_clipboard || m_changeCount == m_lastSeen)
        return;
    m_lastSeen = m_changeCount;
    const QMimeData *data = m_clipboard->mimeData(QClipboard::Clipboard);
    // The owner went away and nobody took over yet: nothing was copied.
    if (!data || data->formats().isEmpty())
        return;
    const QByteArray key = itemKey(*data);
    if (!key.isEmpty() && key == m_lastItem)
        return;
    m_lastItem = key;
    if (isSecret(*data))
        return;
    if (m_capture)
        m_capture(*data);
}

}  // namespace Inkbay
