#pragma once

#include "Inkbay/Design/PopupControls.h"

#include "Inkbay/Settings/Core/SettingsWindowModel.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

namespace Inkbay {

class PopupStepper;
class SettingsChoiceMenu;
class SettingsSliderRow;

// One space-switch sound: select it, or hear it.
class SpaceSoundOptionRow : public QWidget {
    Q_OBJECT
public:
    SpaceSoundOptionRow(SpaceSoundStyle sound, bool isSelected, bool isEnabled, QWidget *parent = nullptr);
    QAbstractButton *selectButton() const { return m_select; }
    QAbstractButton *previewButton() const { return m_preview; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }

signals:
    void select();
    void preview();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The row's fill when it is chosen or hovered (invalid when it draws none), and the surface that
    // makes over what lies behind the row, which its texts read against.
    QColor fill() const;
    void declareSurface();
    bool m_selected;
    bool m_hovered = false;
    QAbstractButton *m_select;
    QAbstractButton *m_preview;
};

class GeneralPage : public QWidget {
    Q_OBJECT
public:
    GeneralPage(SettingsWindowModel &model, QWidget *parent);

private:
    void refresh();
    void rebuildSoundRows();
    SettingsWindowModel &m_model;
    ToggleSwitch *m_pinned;
    ToggleSwitch *m_hover;
    ToggleSwitch *m_sound;
    SettingsSliderRow *m_volume;
    QWidget *m_soundRows;
    QAbstractButton *m_tour;
};

class AppearancePage : public QWidget {
    Q_OBJECT
public:
    AppearancePage(SettingsWindowModel &model, QWidget *parent);

private:
    void refresh();
    SettingsWindowModel &m_model;
    SettingsChoiceMenu *m_appearance;
    SettingsChoiceMenu *m_glass;
    SettingsSliderRow *m_tint;
    SettingsChoiceMenu *m_font;
    PopupStepper *m_zoom;
    ToggleSwitch *m_subtitles;
};

class WritingPage : public QWidget {
    Q_OBJECT
public:
    WritingPage(SettingsWindowModel &model, QWidget *parent);

private:
    void refresh();
    // Replaces one field of the everyday or Zen typography; dropped after a failed load.
    void editNote(const std::function<void(NoteAppearance &)> &edit);
    void editZen(const std::function<void(NoteAppearance &)> &edit);
    SettingsWindowModel &m_model;
    SettingsChoiceMenu *m_style;
    PopupStepper *m_size;
    QList<std::pair<SettingsSliderRow *, std::function<void()>>> m_sliders;  // row and its refresh
    SettingsChoiceMenu *m_zenTheme;
    SettingsChoiceMenu *m_zenStyle;
    PopupStepper *m_zenSize;
};

// The text-size stepper of the writing page: 10 to 24 points, one point a press.
void configureSizeStepper(PopupStepper *stepper, qint64 size);

class SettingsDesktopPort;

// Every page, for the settings window's page factory. The about page shows files through `desktop`
// and opens `diagnosticsFolder`.
std::function<QWidget *(SettingsPage, SettingsWindowModel &, QWidget *)>
makeSettingsPagesFactory(std::shared_ptr<SettingsDesktopPort> desktop, QString diagnosticsFolder);

}  // namespace Inkbay
