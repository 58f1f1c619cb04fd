#include "Inkbay/App/Core/PanelRules.h"

#include <QList>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace Inkbay::PanelRules {

QRect iconRect(const QRect &trayGeometry, const QPoint &cursor)
{
    if (trayGeometry.isEmpty())
        return QRect(cursor, QSize(1, 1));
    return trayGeometry;
}

QPoint cornerOrigin(const QRect &screen, const QSize &size)
{
    return {screen.x() + screen.width() - size.width() - screenMargin, screen.y() + screenMargin};
}

bool isShown(bool requested, const std::optional<WindowOnScreen> &onScreen)
{
    if (!requested || !onScreen)
        return requested;
    if (!onScreen->viewable)
        return false;
    return !onScreen->desktop || !onScreen->currentDesktop || *onScreen->desktop == WindowOnScreen::allDesktops
           || *onScreen->desktop == *onScreen->currentDesktop;
}

QPoint panelOrigin(const QRect &icon, const QRect &screen, const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    const int screenLeft = screen.x();
    const int screenRight = screen.x() + screen.width();
    const int screenTop = screen.y();
    const int screenBottom = screen.y() + screen.height();
    const int iconTop = icon.y();
    const int iconBottom = icon.y() + icon.height();
    // Mid x in the same half-open arithmetic as the edges, so a 1×1 icon centres on its pixel.
    const double iconMidX = icon.x() + icon.width() / 2.0;

    const int x = std::min(std::max(int(std::floor(iconMidX - w / 2.0)), screenLeft + screenMargin),
                           screenRight - w - screenMargin);

    const bool trayBelowMiddle = (iconTop + iconBottom) / 2.0 > (screenTop + screenBottom) / 2.0;
    int y;
    if (trayBelowMiddle)
        y = std::max(iconTop - iconGap - h, screenTop + screenMargin);
    else
        y = std::min(iconBottom + iconGap, screenBottom - screenMargin - h);
    return {x, y};
}

bool holdsOwnSize(const QString &platformName)
{
    return platformName == QLatin1String("wayland") || platformName.startsWith(QLatin1String("wayland-"));
}

bool isIconClick(const QRect &icon, const QPoint &point)
{
    if (icon.isEmpty())
        return false;
    return icon.adjusted(-iconSlop, -iconSlop, iconSlop, iconSlop).contains(point);
}

bool acceptsToggle(double now, double lastAcceptedToggle)
{
    return now - lastAcceptedToggle > toggleDebounceSeconds;
}

ToggleAction toggleAction(bool visible, bool isKey, bool applicationActive)
{
    return visible && isKey && applicationActive ? ToggleAction::close : ToggleAction::show;
}

ShowTarget showTarget(ZenState zen)
{
    switch (zen) {
    case ZenState::closed:
        return ShowTarget::panel;
    case ZenState::open:
        return ShowTarget::zen;
    case ZenState::closing:
        return ShowTarget::nothing;
    }
    return ShowTarget::panel;
}

KeyboardOnShow keyboardOnShow(bool attachmentShows)
{
    return attachmentShows ? KeyboardOnShow::attachment : KeyboardOnShow::panel;
}

QString pinMenuTitle(bool pinned)
{
    return pinned ? QStringLiteral("Unpin Window") : QStringLiteral("Pin Window");
}

double backdropAlpha(GlassStyle style)
{
    return style == GlassStyle::clear ? 0.18 : 1.0;
}

ResignOutcome resignOutcome(bool pinned, bool visible, bool hasSheet)
{
    if (pinned && visible)
        return ResignOutcome::stayInFront;
    return hasSheet ? ResignOutcome::stay : ResignOutcome::hide;
}

ResignStep ResignWatch::check(KeyboardHolder holder, bool pinned, bool visible, bool hasSheet)
{
    if (!m_watching || !visible) {
        end();
        return ResignStep::stay;
    }
    switch (holder) {
    // The panel keeps the focus through the window manager's grab, and a popover or menu of its own
    // hands it back when it closes; either may still end with the user in another window.
    case KeyboardHolder::panel:
    case KeyboardHolder::popup:
        m_waited = 0;
        return ResignStep::watch;
    case KeyboardHolder::attachment:
        m_waited = 0;
        m_afterAttachment = true;
        m_takingBack = false;
        return ResignStep::watch;
    // With no window the focus has not settled: the window manager is still choosing where it goes.
    case KeyboardHolder::nobody:
        if (++m_waited < checksWithNoWindow)
            return ResignStep::watch;
        // A question of the panel closed and the keyboard went to no window for good, as some
        // compositors leave it: the user went nowhere. The panel asks for it back, and stays even
        // when it never comes.
        if (m_afterAttachment && !hasSheet) {
            m_afterAttachment = false;
            m_takingBack = true;
            m_waited = 0;
            return ResignStep::takeBack;
        }
        if (m_takingBack) {
            end();
            return resignOutcome(pinned, visible, true) == ResignOutcome::stayInFront ? ResignStep::stayInFront : ResignStep::stay;
        }
        break;
    case KeyboardHolder::ours:
        // The question closed and the window manager gave the keyboard to another window of ours (one
        // that had it before the panel): it belongs to the panel the question was asked over. While
        // the question is still open, the user went to that window from it.
        if (m_afterAttachment && !hasSheet) {
            m_afterAttachment = false;
            m_takingBack = true;
            m_waited = 0;
            return ResignStep::takeBack;
        }
        if (m_takingBack && ++m_waited < checksWithNoWindow)
            return ResignStep::watch;
        break;
    case KeyboardHolder::elsewhere:
        break;
    }
    end();
    switch (resignOutcome(pinned, visible, hasSheet)) {
    case ResignOutcome::stayInFront:
        return ResignStep::stayInFront;
    case ResignOutcome::stay:
        return ResignStep::stay;
    case ResignOutcome::hide:
        break;
    }
    return ResignStep::hide;
}

QString holderName(KeyboardHolder holder)
{
    switch (holder) {
    case KeyboardHolder::panel:
        return QStringLiteral("panel");
    case KeyboardHolder::popup:
        return QStringLiteral("popup");
    case KeyboardHolder::attachment:
        return QStringLiteral("attachment");
    case KeyboardHolder::ours:
        return QStringLiteral("ours");
    case KeyboardHolder::nobody:
        return QStringLiteral("nobody");
    case KeyboardHolder::elsewhere:
        break;
    }
    return QStringLiteral("elsewhere");
}

QString stepName(ResignStep step)
{
    switch (step) {
    case ResignStep::watch:
        return QStringLiteral("watch");
    case ResignStep::stayInFront:
        return QStringLiteral("stay-in-front");
    case ResignStep::stay:
        return QStringLiteral("stay");
    case ResignStep::takeBack:
        return QStringLiteral("take-back");
    case ResignStep::hide:
        break;
    }
    return QStringLiteral("hide");
}

std::optional<QPoint> clearOfPanel(const QRect &window, const QRect &panel, const QRect &screen, int gap)
{
    const QRect kept = panel.adjusted(-gap, -gap, gap, gap);
    if (!window.intersects(kept))
        return window.topLeft();
    const auto clamp = [](int value, int low, int high) { return std::max(low, std::min(value, high)); };
    const int x = clamp(window.x(), screen.left(), screen.right() + 1 - window.width());
    const int y = clamp(window.y(), screen.top(), screen.bottom() + 1 - window.height());
    const QPoint candidates[] = {
        {kept.left() - window.width(), y},  // left of the panel
        {kept.right() + 1, y},              // right of it
        {x, kept.top() - window.height()},  // above
        {x, kept.bottom() + 1},             // below
    };
    std::optional<QPoint> best;
    for (const QPoint &at : candidates) {
        const QRect placed(at, window.size());
        if (!screen.contains(placed) || placed.intersects(kept))
            continue;
        if (!best || (at - window.topLeft()).manhattanLength() < (*best - window.topLeft()).manhattanLength())
            best = at;
    }
    return best;
}

QString encodeFrame(const QRect &frame, const QRect &screen)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
        .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height());
}

std::optional<QRect> decodeFrame(const QString &text, const QList<QRect> &screens)
{
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 8)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.width() < minimumWidth || frame.height() < minimumHeight)
        return std::nullopt;
    // A frame left on a screen that is no longer attached would open the panel out of sight.
    const bool onScreen = std::any_of(screens.begin(), screens.end(), [&](const QRect &s) {
        return s.intersected(frame).width() >= 40 && s.intersected(frame).height() >= 40;
    });
    if (!onScreen)
        return std::nullopt;
    return frame;
}

}  // namespace Inkbay::PanelRules
