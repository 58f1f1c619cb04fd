#pragma once

#include "Inkbay/Design/ControlFeedback.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QAbstractButton>
#include <functional>
#include <memory>

namespace Inkbay {

// A round glass button with one symbol, placed by the editor over code-block headers (copy, fold).
// After a copy the owner calls showConfirmation(): for one second it shows a check mark and "Code
// copied", then its configured symbol again.
class EditorGlassIconControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit EditorGlassIconControl(std::shared_ptr<Scheduler> scheduler = Scheduler::system(), QWidget *parent = nullptr);
    ~EditorGlassIconControl() override;

    std::function<void()> onPress;

    // Shows `symbol` with `label` as tooltip and accessible name, drawn light or dark. Returns false and
    // changes nothing when all three are as before.
    bool configure(const QString &symbol, const QString &label, bool dark);
    // Starts or restarts the one-second confirmation.
    void showConfirmation();

    QString configuredSymbol() const { return m_symbol; }
    QString configuredLabel() const { return m_label; }
    QString shownSymbol() const;
    QString shownLabel() const;
    bool isShowingConfirmation() const { return m_feedback->state().confirming; }
    bool isDark() const { return m_dark; }
    bool isHovered() const { return m_feedback->state().hovered; }
    // Number of times the surface was drawn anew after a state change (tests check "changes nothing").
    int surfaceUpdates() const { return m_surfaceUpdates; }

    QSize sizeHint() const override { return {26, 26}; }

    // The colours the editor's glass controls draw in, light or dark whatever the application's
    // palette is: `base` with its window and text colours set for that appearance.
    static QPalette editorPalette(QPalette base, bool dark);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    void refresh();
    std::shared_ptr<Scheduler> m_scheduler;
    QString m_symbol;
    QString m_label;
    bool m_dark = false;
    ControlFeedback *m_feedback;
    int m_surfaceUpdates = 0;
};

}  // namespace Inkbay
