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

protected:
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    WindowSurface *m_surface;
    bool m_sheetOpen = false;
};

}  // namespace Inkbay
