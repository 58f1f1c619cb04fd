#pragma once

#include "Inkbay/App/Core/ZenModeRules.h"
#include "Inkbay/Design/Tween.h"
#include "Inkbay/Design/ControlFeedback.h"
#include "Inkbay/Editor/Views/RichEditor.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QGraphicsOpacityEffect;

namespace Inkbay {

class NoteStore;
class Popover;

// A round glass button of the Zen controls: a symbol in a 36-point circle that grows a little on hover.
class ZenCircleButton final : public QAbstractButton {
    Q_OBJECT

public:
    ZenCircleButton(const QString &symbol, QWidget *parent = nullptr);
    void setSymbol(const QString &symbol);
    QSize sizeHint() const override;
    double hoverScale() const { return m_feedback->value(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QString m_symbol;
    ControlFeedback *m_feedback;
};

// The whole of the Zen window: the tint over the backdrop, the open note's editor in a narrow column
// that rises into place, and a row of controls along the top that hides itself after a while. The note
// and the Zen settings are read from the store, and every change goes back to it.
class ZenModeView final : public QWidget {
    Q_OBJECT

public:
    ZenModeView(NoteStore &store, std::shared_ptr<Scheduler> scheduler, bool reduceMotion, std::function<void()> exit,
                QWidget *parent = nullptr);
    ~ZenModeView() override;

    ZenControlsState &controls() { return m_controls; }
    RichEditor *editor() const { return m_editor; }
    QWidget *hoverStrip() const { return m_strip; }
    QWidget *controlRow() const { return m_row; }
    ZenCircleButton *themeButton() const { return m_theme; }
    ZenCircleButton *appearanceButton() const { return m_appearance; }
    ZenCircleButton *smallerButton() const { return m_smaller; }
    ZenCircleButton *largerButton() const { return m_larger; }
    ZenCircleButton *exitButton() const { return m_exit; }
    Popover *appearancePopover() const { return m_popover; }
    // The editor's place now: shifted down until the document is revealed.
    double documentOffset() const;

    // Hands the editor's pending change to the store and lets the editor go; the view then shows only
    // the tint. Called before the window closes.
    void retireEditor();
    // Follows the Zen settings and the window's palette (the host sets it from the Zen theme).
    void applySettings();

signals:
    // The block menu of the editor has appeared.
    void slashMenuShown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildEditor();
    void layoutChildren();
    bool isDark() const;
    // The Zen tint over the window's glass, and what a control's text lies on: both over what shows
    // through the window at its least favourable, black behind the light theme and white behind the
    // dark one (without a compositor the window shows over black).
    QColor tint() const;
    QColor backdrop() const;

    NoteStore &m_store;
    std::shared_ptr<Scheduler> m_scheduler;
    std::function<void()> m_exitAction;
    ZenControlsState m_controls;
    QPointer<RichEditor> m_editor;
    QUuid m_editorNote;
    bool m_retired = false;
    bool m_appeared = false;
    bool m_rebuilding = false;
    QGraphicsOpacityEffect *m_documentEffect = nullptr;
    QGraphicsOpacityEffect *m_rowEffect = nullptr;
    Tween m_reveal;
    Tween m_rowOpacity;
    QWidget *m_strip;
    QWidget *m_row;
    QLabel *m_label;
    ZenCircleButton *m_theme;
    ZenCircleButton *m_appearance;
    ZenCircleButton *m_smaller;
    ZenCircleButton *m_larger;
    ZenCircleButton *m_exit;
    Popover *m_popover;
};

}  // namespace Inkbay
