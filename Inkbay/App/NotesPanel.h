#pragma once

#include "Inkbay/App/PanelSurfaces.h"

#include <QWidget>

namespace Inkbay {

class DrawAhead;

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

    // Holds the panel at its own size (least and greatest sizes alike) whenever it shows and after every
    // press on its surface, so that a compositor that tiles floats it instead (PanelRules::holdsOwnSize);
    // a drag of an edge lifts the hold for as long as it lasts.
    void setHoldsOwnSize(bool hold);
    bool holdsOwnSize() const { return m_holdsOwnSize; }

signals:
    void becameKey();
    void resignedKey();
    void frameChanged();
    // A mouse press anywhere in the panel, as the window system delivers it, before any widget of the
    // panel takes it.
    void pressed();
    // The user began to resize the panel (a press on a resize zone) or to move it (a drag of a strip
    // that moves it).
    void userMoveOrResizeBegan();
    // Once, when the panel's surface starts to draw for the first time: what a launch puts off until
    // the user sees the panel waits for this.
    void firstPainted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void holdSize();
    void releaseSize();
    WindowSurface *m_surface;
    bool m_sheetOpen = false;
    bool m_holdsOwnSize = false;
    DrawAhead *m_drawAhead;
};

}  // namespace Inkbay
