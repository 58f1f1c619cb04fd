#pragma once

#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/List/HeaderRules.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QHBoxLayout;

namespace Inkbay::MainWindow {

class SearchInputField;

// One filter chip: a capsule with the filter's title.
class FilterChip final : public QAbstractButton {
    Q_OBJECT
public:
    FilterChip(const FilterChipLook &look, AppFontStyle fontStyle, QWidget *parent = nullptr);
    void setLook(const FilterChipLook &look, AppFontStyle fontStyle);
    const FilterChipLook &look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont chipFont() const;
    FilterChipLook m_look;
    AppFontStyle m_fontStyle;
};

// The search row: glyph, input and close button on a glass capsule.
class SearchRow final : public QWidget {
    Q_OBJECT
public:
    SearchRow(ContentController &controller, QWidget *parent = nullptr);
    SearchInputField *input() const { return m_input; }
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SearchInputField *m_input;
    QAbstractButton *m_close;
};

// The header: a 38-point row showing the search field while searching, else the overview's header,
// else the space header; below it, while searching, the row of filter chips (made when the search
// first opens). The overview and space headers are supplied by their owners; until then the row
// shows a plain title.
class HeaderBar final : public QWidget {
    Q_OBJECT
public:
    HeaderBar(ContentController &controller, QWidget *parent = nullptr);

    void setSpaceHeader(QWidget *header);
    void setOverviewHeader(QWidget *header);
    HeaderVariant variant() const { return m_variant; }
    SearchRow *searchRow() const { return m_searchRow; }
    QList<FilterChip *> chips() const { return m_chips; }
    QWidget *chipRow() const { return m_chipRow; }

private:
    void sync();
    void makeChips();
    // Puts `header` in the row in place of the one `slot` held.
    void replaceHeader(QPointer<QWidget> &slot, QWidget *header);

    ContentController &m_controller;
    HeaderVariant m_variant = HeaderVariant::space;
    QHBoxLayout *m_row;
    QPointer<QWidget> m_spaceHeader;
    QPointer<QWidget> m_overviewHeader;
    QLabel *m_fallbackTitle;
    QPointer<SearchRow> m_searchRow;
    QWidget *m_chipRow;
    QList<FilterChip *> m_chips;
};

}  // namespace Inkbay::MainWindow
