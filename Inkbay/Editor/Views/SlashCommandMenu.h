#pragma once

#include "Inkbay/Editor/Core/NoteBlockCommand.h"
#include "Inkbay/Editor/Core/SlashMenuLayout.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

namespace Inkbay {

// The block menu's content: header, rows and empty state as SlashMenuLayout places them, drawn for
// the model's current state. It reports a clicked row and the back button; the keyboard stays with
// the text view, which moves the highlight itself.
class SlashCommandMenu : public QWidget {
    Q_OBJECT
public:
    SlashCommandMenu(SlashCommandMenuModel &model, QWidget *parent = nullptr);

    SlashMenuLayout currentLayout() const;
    std::optional<qsizetype> hoveredRow() const { return m_hovered; }
    // Clicks at a point in menu coordinates, as the mouse would.
    void clickAt(const QPointF &point);

signals:
    void chosen(NoteBlockCommand command);
    void backRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    class RowElement;
    void modelChanged();
    void paintContent(QPaintDevice &device, const SlashMenuLayout &layout);
    SlashCommandMenuModel &m_model;
    std::optional<qsizetype> m_hovered;
    QList<QAbstractButton *> m_elements;
};

}  // namespace Inkbay
