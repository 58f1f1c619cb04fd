#pragma once

#include "Inkbay/MainWindow/Spaces/SpaceActions.h"
#include "Inkbay/MainWindow/Spaces/HeaderRules.h"

#include <QPointer>
#include <QWidget>
#include <memory>

namespace Inkbay {
class Popover;
class WindowDragArea;
class Scheduler;
}

namespace Inkbay::MainWindow {

class DraggableSpaceTitle;
class HeaderCircleButton;
class SpaceIconPickerPopup;

// Binds the switcher popover to the window's `showingSpacePicker` under an anchor widget.
class SpaceSwitcherPopover : public QObject {
    Q_OBJECT
public:
    SpaceSwitcherPopover(SpaceActions &actions, QWidget *anchor, std::shared_ptr<Scheduler> scheduler);
    // Opens or closes to match the window's state; only one anchor shows it at a time.
    void sync(bool wanted);
    Popover *popover() const { return m_popover; }

private:
    SpaceActions &m_actions;
    Popover *m_popover;
};

// The header row whenever no search is open and no overview shows: back buttons, the space icon and
// title, the drag stretch and the header buttons (given by the window).
class SpaceHeader : public QWidget {
    Q_OBJECT
public:
    SpaceHeader(SpaceActions &actions, QWidget *headerActions = nullptr,
                std::shared_ptr<Scheduler> scheduler = nullptr, QWidget *parent = nullptr);
    void refresh();
    QList<SpaceHeaderElement> shownElements() const { return m_elements; }

    HeaderCircleButton *archiveBackButton() const { return m_archiveBack; }
    HeaderCircleButton *backToNotesButton() const { return m_backToNotes; }
    QWidget *iconButton() const;
    DraggableSpaceTitle *title() const { return m_title; }
    WindowDragArea *dragArea() const { return m_dragArea; }
    SpaceIconPickerPopup *iconPicker() const { return m_iconPicker; }
    SpaceSwitcherPopover *switcher() const { return m_switcher; }

private:
    class IconButton;
    SpaceActions &m_actions;
    QList<SpaceHeaderElement> m_elements;
    HeaderCircleButton *m_archiveBack;
    HeaderCircleButton *m_backToNotes;
    IconButton *m_iconButton;
    DraggableSpaceTitle *m_title;
    WindowDragArea *m_dragArea;
    QPointer<QWidget> m_headerActions;
    SpaceIconPickerPopup *m_iconPicker;
    SpaceSwitcherPopover *m_switcher;
};

// The header of the space overview: the back button of the archive list, the title that opens the
// switcher, and the header buttons.
class SpaceOverviewHeader : public QWidget {
    Q_OBJECT
public:
    SpaceOverviewHeader(SpaceActions &actions, QWidget *headerActions = nullptr,
                        std::shared_ptr<Scheduler> scheduler = nullptr, QWidget *parent = nullptr);
    void refresh();
    HeaderCircleButton *backButton() const { return m_back; }
    QWidget *titleButton() const;
    SpaceSwitcherPopover *switcher() const { return m_switcher; }

private:
    class TitleButton;
    SpaceActions &m_actions;
    HeaderCircleButton *m_back;
    TitleButton *m_titleButton;
    QPointer<QWidget> m_headerActions;
    SpaceSwitcherPopover *m_switcher;
};

}  // namespace Inkbay::MainWindow
