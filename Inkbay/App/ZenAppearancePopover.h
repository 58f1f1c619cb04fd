#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace Inkbay {

class AppValueSlider;
class GlassChoiceMenu;
class NoteStore;
class PopupStepper;

// The Zen appearance popover's content: the Zen font size, style, letter spacing and line height, and
// the opacity of the backdrop tint. Every change goes to the store at once and the controls follow the
// store; after a failed load only the backdrop slider changes anything.
class ZenAppearancePopover final : public QWidget {
    Q_OBJECT

public:
    explicit ZenAppearancePopover(NoteStore &store, QWidget *parent = nullptr);

    PopupStepper *sizeStepper() const { return m_size; }
    GlassChoiceMenu *styleMenu() const { return m_style; }
    AppValueSlider *letterSpacingSlider() const { return m_letterSpacing; }
    AppValueSlider *lineHeightSlider() const { return m_lineHeight; }
    AppValueSlider *glassSlider() const { return m_glass; }

    // Sets one typography value unless the library failed to load.
    static void setLetterSpacing(NoteStore &store, double value);
    static void setLineHeight(NoteStore &store, double value);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void toneSubtitle();
    QLabel *m_subtitle;
    QPointer<NoteStore> m_store;
    PopupStepper *m_size;
    GlassChoiceMenu *m_style;
    AppValueSlider *m_letterSpacing;
    AppValueSlider *m_lineHeight;
    AppValueSlider *m_glass;
};

}  // namespace Inkbay
