#pragma once

#include "Inkbay/App/PanelSurfaces.h"

#include <QWidget>

namespace Inkbay {

// The floating notes panel: frameless, translucent, above other windows, on every desktop. It only
// reports what happens to it; the application delegate decides.
class NotesPanel final : public QWidget {
    Q_OBJECT

public:
    explicit NotesPanel(QWidget *content, QWidget *parent = nullptr);
    WindowSurface *surface() const { return m_surface; }

    // A window-modal dialog open over the panel (a "sheet") keeps an unpinned panel on screen when
    // the dialog takes the focus.
    bool hasSheet() const;
    void setSheetOpen(bool open) { m_sheetOpen = open; }

signals:
    void becameKey();
    void resignedKey();
    void frameChanged();
    // A mouse press anywhere in the panel, as the window system delivers it.
    void pressed();
    // Once, when the panel's surface starts to draw for the first time: what a launch puts off until
    // the user sees the panel waits for this.
    void firstPainted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    WindowSurface *m_surface;
    bool m_sheetOpen = false;
};

}  // namespace Inkbay
