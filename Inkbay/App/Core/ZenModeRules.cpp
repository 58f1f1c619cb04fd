/*
 * Maps keys to Zen mode actions, derives what the window shows from plain values, and runs the
 * timing of its controls and document reveal. ZenControlsState keeps two independent pending
 * calls, one to hide the controls and one to reveal the document, and announces changes through
 * signals. appear() starts both, disappear() cancels both, and the pointer and the appearance
 * popover only affect the hide.
 */
#include "Inkbay/App/Core/ZenModeRules.h"

#include "Inkbay/App/Core/KeyRouting.h"

#include <QPointer>
#include <cmath>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Inkbay {

namespace ZenPanelKeys {
std::optional<Action> action(int key, Qt::KeyboardModifiers modifiers)
{
    if (const auto command = NoteTextSize::matching(key, modifiers)) {
        switch (*command) {
        case NoteTextSizeCommand::increase:
            return Action::increaseFont;
        case NoteTextSizeCommand::decrease:
            return Action::decreaseFont;
        case NoteTextSizeCommand::reset:
            return Action::resetFont;
        }
    }
    if (key == Qt::Key_Escape)
        return Action::exit;
    return std::nullopt;
}
}  // namespace ZenPanelKeys

namespace ZenRules {
bool usesDarkAppearance(AppAppearance zenTheme, bool systemPrefersDark)
{
    // An explicit light theme wins over a desktop that prefers dark.
    return zenTheme == AppAppearance::dark || (zenTheme == AppAppearance::system && systemPrefersDark);
}

QString themeButtonTitle(bool dark)
{
    return dark ? QStringLiteral("Switch Zen mode to light") : QStringLiteral("Switch Zen mode to dark");
}

AppAppearance themeButtonTarget(bool dark)
{
    // The result is light or dark, not system, even if system was the theme before.
    return dark ? AppAppearance::light : AppAppearance::dark;
}

bool smallerEnabled(qint64 fontSize)
{
    return fontSize >= 11;
}

bool largerEnabled(qint64 fontSize)
{
    return fontSize <= 23;
}

bool stepperCanDecrease(qint64 fontSize)
{
    return fontSize > 10;
}

bool stepperCanIncrease(qint64 fontSize)
{
    return fontSize < 24;
}

QString fontSizeText(qint64 fontSize)
{
    return QStringLiteral("%1 pt").arg(fontSize);
}

QString letterSpacingText(double value)
{
    return QString::asprintf("%.1f pt", value);
}

QString lineHeightText(double value)
{
    return QString::asprintf("%.2f", value) + QChar(0x00D7);
}

QString glassText(double opacity)
{
    const double percent = opacity * 100;
    // Converting NaN or infinity to an integer is undefined, so those show as “0%”; 0.719 shows as
    // “71%”.
    return QString::number(std::isfinite(percent) ? qint64(percent) : 0) + QLatin1Char('%');
}

double documentOffset(bool documentVisible, bool reduceMotion)
{
    return documentVisible || reduceMotion ? 0 : documentStartOffset;
}

double horizontalInset(double width, double minimumInset)
{
    // A width of 1000 gives (1000 - 720) / 2 = 140 on each side; a width of 600 would give -60, so
    // the minimum applies.
    return std::max(minimumInset, (width - maximumTextWidth) / 2);
}
}  // namespace ZenRules

ZenControlsState::ZenControlsState(std::shared_ptr<Scheduler> scheduler, bool reduceMotion, QObject *parent)
    : QObject(parent), m_scheduler(std::move(scheduler)), m_reduceMotion(reduceMotion)
{
}

ZenControlsState::~ZenControlsState()
{
    disappear();
}

void ZenControlsState::setControlsVisible(bool visible)
{
    if (m_controlsVisible == visible)
        return;
    m_controlsVisible = visible;
    emit controlsVisibleChanged(visible, !m_reduceMotion);
}

void ZenControlsState::appear()
{
    showControls();
    scheduleControlsHide(ZenRules::controlsHideDelayMs);
    const bool wasVisible = m_documentVisible;
    // Reopening starts hidden again, so the reveal can play each time; under Reduce Motion the
    // document is visible from here and no reveal is scheduled.
    m_documentVisible = m_reduceMotion;
    if (m_documentVisible != wasVisible)
        emit documentVisibleChanged(m_documentVisible, false);
    m_reveal.cancel();
    if (m_reduceMotion)
        return;
    // The scheduled call may outlive this object, so it holds a guarded pointer and checks it
    // before touching any state.
    QPointer<ZenControlsState> self(this);
    m_reveal = m_scheduler->after(ZenRules::documentRevealDelayMs, [self] {
        if (!self || self->m_documentVisible)
            return;
        self->m_documentVisible = true;
        emit self->documentVisibleChanged(true, !self->m_reduceMotion);
    });
}

void ZenControlsState::disappear()
{
    // Only the pending calls end here; the visibility flags stay as they are until the next
    // appear().
    m_hide.cancel();
    m_reveal.cancel();
}

void ZenControlsState::showControls()
{
    // A hide scheduled earlier would otherwise take the controls away while the pointer is still
    // over them.
    m_hide.cancel();
    setControlsVisible(true);
}

void ZenControlsState::scheduleControlsHide(int delayMs)
{
    // The controls stay while the appearance popover is open, however long that is.
    if (m_showingAppearance)
        return;
    // Restarting replaces the earlier wait, so the delay counts from the latest call.
    m_hide.cancel();
    QPointer<ZenControlsState> self(this);
    m_hide = m_scheduler->after(delayMs, [self] {
        if (self && !self->m_showingAppearance)
            self->setControlsVisible(false);
    });
}

void ZenControlsState::setShowingAppearance(bool showing)
{
    if (m_showingAppearance == showing)
        return;
    // The flag has to change before the calls below: scheduleControlsHide() does nothing while it
    // is still true.
    m_showingAppearance = showing;
    emit showingAppearanceChanged(showing);
    if (showing)
        showControls();
    else
        scheduleControlsHide(ZenRules::controlsHideDelayMs);
}

void ZenControlsState::setReduceMotion(bool reduceMotion)
{
    if (m_reduceMotion == reduceMotion)
        return;
    m_reduceMotion = reduceMotion;
    // Turning Reduce Motion on finishes a waiting reveal at once, without animation. Turning it
    // off leaves a visible document visible.
    if (reduceMotion) {
        m_reveal.cancel();
        if (!m_documentVisible) {
            m_documentVisible = true;
            emit documentVisibleChanged(true, false);
        }
    }
}

}  // namespace Inkbay
