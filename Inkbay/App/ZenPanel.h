#pragma once

#include "Inkbay/Platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <optional>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>

class QKeyEvent;

namespace Inkbay {

class AppDelegate;
class ZenModeView;
class ZenSurface;

// The Zen window: frameless over the whole screen, above every other window, on every desktop. It
// takes the text-size keys and Escape (with any modifiers) before any of its widgets, so the editor
// never sees them, and turns them into the three requests its owner connects to.
class ZenPanel final : public QWidget {
    Q_OBJECT

public:
    explicit ZenPanel(ZenModeView *view, QWidget *parent = nullptr);
    ~ZenPanel() override;

    ZenModeView *view() const { return m_view; }
    ZenSurface *surface() const { return m_surface; }
    // Where the note's surface lies in the window (the whole window when none): it grows inside the
    // window as Zen mode opens and shrinks as it closes.
    void setContentFrame(const std::optional<QRect> &frame);

signals:
    void exitRequested();
    // One step larger (1) or smaller (-1).
    void fontAdjustRequested(int step);
    void fontResetRequested();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the key was one of the window's own.
    bool takeKey(QKeyEvent *key, bool act);
    ZenModeView *m_view;
    ZenSurface *m_surface;
    std::optional<QRect> m_contentFrame;
};

// Opens and closes Zen mode for the shell: the window grows from the screen's centre over the open
// note, and shrinks back into it when closed, after which the panel returns. Opening while open or
// closing, and closing while closing, do nothing.
class ZenModeHost final : public QObject {
    Q_OBJECT

public:
    explicit ZenModeHost(AppDelegate &shell, QObject *parent = nullptr);
    ~ZenModeHost() override;

    // Installs Zen mode in the shell's hooks.
    void install();
    void showZenMode();
    void closeZenMode();

    ZenPanel *window() const { return m_window; }
    bool isOpen() const { return m_window != nullptr; }
    bool isClosing() const { return m_closing; }
    // Reduce Motion, read at each opening; the shared accessibility setting unless a test sets it.
    void setReduceMotion(std::function<bool()> reduceMotion) { m_reduceMotion = std::move(reduceMotion); }
    // Whether the desktop prefers dark, for the "system" Zen theme; the desktop's colour scheme unless a
    // test sets it. Read whenever the theme is applied.
    void setSystemPrefersDark(std::function<bool()> systemPrefersDark) { m_systemPrefersDark = std::move(systemPrefersDark); }

private:
    void applyTheme();
    void animate(const QRect &from, const QRect &to, double fromOpacity, double toOpacity, int ms, bool grow);
    void finishClosing(QPointer<ZenPanel> window);

    AppDelegate &m_shell;
    QPointer<ZenPanel> m_window;
    bool m_closing = false;
    std::function<bool()> m_reduceMotion;
    std::function<bool()> m_systemPrefersDark;
    std::unique_ptr<QVariantAnimation> m_animation;
    ScheduledCall m_done;
};

}  // namespace Inkbay
