#pragma once

#include "Inkbay/MainWindow/Popovers/NoteAppearanceRules.h"
#include "Inkbay/MainWindow/Popovers/ResizingNotePopover.h"

#include <QAbstractButton>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace Inkbay {
class NoteStore;
class GlassChoiceMenu;
class PopupStepper;
class AppValueSlider;
}  // namespace Inkbay

namespace Inkbay::MainWindow {

// A borderless button of the popover: optional symbol and a title, leading, in the given colour (the
// secondary text colour when none).
class PopoverPlainButton final : public QAbstractButton {
    Q_OBJECT
public:
    PopoverPlainButton(const QString &title, const QString &symbol, std::optional<QColor> colour, QFont::Weight weight,
                       QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    std::optional<QColor> m_colour;
};

// The note appearance popover's content: the appearance controls, the checklist option, or both as
// disclosure rows of which one at a time is expanded. Every value comes from the store and every
// change goes to it; the content re-reads the store on each of its changes.
class NestedNoteAppearancePopover final : public QWidget {
    Q_OBJECT
public:
    NestedNoteAppearancePopover(NoteStore &store, PresentationBinding presentation,
                                std::optional<NoteAppearanceSection> initialSection,
                                std::optional<bool> reduceMotionOverride = std::nullopt, QWidget *parent = nullptr);

    std::optional<NoteAppearanceSection> expandedSection() const { return m_expanded; }
    std::optional<NoteAppearanceSection> initialSection() const { return m_initial; }
    // The override when set, else the desktop's Reduce Motion.
    bool reduceMotion() const;
    // A click on a disclosure row.
    void toggle(NoteAppearanceSection row);
    // The entries shown now, top to bottom.
    const QList<NoteAppearanceRules::SectionEntry> &entries() const { return m_entries; }
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild(bool animated);
    void refresh();
    QWidget *appearanceControls();
    QWidget *behaviorControls();
    QWidget *disclosureRow(const QString &title, const QString &symbol, NoteAppearanceSection section,
                           const NoteAppearanceRules::SectionEntry &entry);

    NoteStore &m_store;
    PresentationBinding m_presentation;
    std::optional<NoteAppearanceSection> m_initial;
    std::optional<NoteAppearanceSection> m_expanded;
    std::optional<bool> m_reduceMotionOverride;
    QList<NoteAppearanceRules::SectionEntry> m_entries;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
};

}  // namespace Inkbay::MainWindow
