#pragma once

#include "Inkbay/MainWindow/Spaces/SpaceIconPickerRules.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
#include <QMenu>

namespace Inkbay {
class Popover;
}

namespace Inkbay::MainWindow {

// Where the grid puts its headers and cells, in its own coordinates: five flexible columns 6 apart,
// 40 × 40 cells centred in them, rows 6 apart; sections 14 apart, each a header 7 above its cells.
struct SpaceIconGridLayout {
    struct Cell {
        QRectF frame;
        int section;
        int item;
    };
    struct Header {
        QRectF frame;
        int section;
    };
    QList<Cell> cells;
    QList<Header> headers;
    QList<QRectF> emptyTexts;  // "No matching emoji or symbols", one per empty grid
    double height = 0;

    static constexpr int columns = 5;
    static constexpr double spacing = 6;
    static constexpr double cellSide = 40;
    static constexpr double headerHeight = 16;
    static constexpr double headerGap = 7;
    static constexpr double sectionGap = 14;
    static constexpr double emptyHeight = 140;

    // `withHeaders` false: one grid of the first section's items (search results).
    static SpaceIconGridLayout make(const QList<SpaceIconPickerSection> &sections, bool withHeaders, double width);
};

// The scrolling grid of the picker; only cells that meet the visible area are drawn.
class SpaceIconGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SpaceIconGrid(QWidget *parent = nullptr);
    void setContent(QList<SpaceIconPickerSection> sections, bool withHeaders);
    void setSelected(const std::optional<SpaceIcon> &selected);
    const QList<SpaceIconPickerSection> &sections() const { return m_sections; }
    const SpaceIconGridLayout &gridLayout() const { return m_layout; }
    // The cell under a point of the viewport.
    const SpaceIconGridLayout::Cell *cellAt(const QPoint &viewportPoint) const;
    const SpaceIconPickerItem &item(const SpaceIconGridLayout::Cell &cell) const;
    int lastPaintedCellCount() const { return m_lastPainted; }

    std::function<void(const SpaceIcon &)> chosen;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void relayout();
    QList<SpaceIconPickerSection> m_sections;
    bool m_withHeaders = true;
    std::optional<SpaceIcon> m_selected;
    SpaceIconGridLayout m_layout;
    int m_hovered = -1;
    int m_pressed = -1;
    int m_lastPainted = 0;
};

// The icon picker: a search field, the category menu and the grid. It only reports the clicked icon;
// closing is its owner's decision.
class SpaceIconPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr double width = 280;
    static constexpr double gridHeight = 267;

    SpaceIconPicker(const std::optional<SpaceIcon> &selected, std::function<void(const std::optional<SpaceIcon> &)> choose,
                    QWidget *parent = nullptr);

    SpaceIconPickerCategory category() const { return m_category; }
    void setCategory(SpaceIconPickerCategory category);
    QString query() const;
    void setQuery(const QString &query);
    QLineEdit *searchField() const { return m_search; }
    SpaceIconGrid *grid() const { return m_grid; }
    QWidget *categoryButton() const;
    // The category menu, built when it is opened.
    QMenu *categoryMenu() const { return m_menu; }
    void toggleCategoryMenu();

private:
    void refresh();
    std::optional<SpaceIcon> m_selected;
    std::function<void(const std::optional<SpaceIcon> &)> m_choose;
    SpaceIconPickerCategory m_category = SpaceIconPickerCategory::all;
    QLineEdit *m_search;
    class CategoryButton;
    CategoryButton *m_categoryButton;
    SpaceIconGrid *m_grid;
    QPointer<QMenu> m_menu;
};

// The picker in a popover under an anchor, for the space header and the new-space dialog. Each opening
// starts afresh; the callback gets the clicked icon and the owner closes the popover.
class SpaceIconPickerPopup : public QObject {
    Q_OBJECT
public:
    SpaceIconPickerPopup(QWidget *anchor, std::shared_ptr<Scheduler> scheduler = Scheduler::system());
    void open(const std::optional<SpaceIcon> &selected, std::function<void(const std::optional<SpaceIcon> &)> choose);
    void close();
    bool isOpen() const;
    Popover *popover() const { return m_popover; }
    SpaceIconPicker *picker() const;

signals:
    // The popover was dismissed by the user (a click outside, Escape) or closed.
    void closed();

private:
    Popover *m_popover;
    std::optional<SpaceIcon> m_selected;
    std::function<void(const std::optional<SpaceIcon> &)> m_choose;
};

// The icon button of the new-space dialog: shows the chosen icon (a dot without one) and opens the
// picker; a choice sets the icon, closes the picker and gives the focus to the name field.
class SpaceIconPickerButton : public QWidget {
    Q_OBJECT
public:
    explicit SpaceIconPickerButton(QWidget *nameField = nullptr, QWidget *parent = nullptr,
                                   std::shared_ptr<Scheduler> scheduler = Scheduler::system());
    void setIcon(const std::optional<SpaceIcon> &icon);
    std::optional<SpaceIcon> icon() const { return m_icon; }
    void setNameField(QWidget *nameField) { m_nameField = nameField; }
    SpaceIconPickerPopup *popup() const { return m_popup; }
    void openPicker();
    QSize sizeHint() const override { return {44, 44}; }

signals:
    void iconChosen(const std::optional<Inkbay::SpaceIcon> &icon);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::optional<SpaceIcon> m_icon;
    QPointer<QWidget> m_nameField;
    SpaceIconPickerPopup *m_popup;
    bool m_hovered = false;
};

}  // namespace Inkbay::MainWindow
