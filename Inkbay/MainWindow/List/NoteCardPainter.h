#pragma once

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Library/NoteCardPresentation.h"
#include "Inkbay/MainWindow/List/NoteListLayout.h"
#include "Inkbay/MainWindow/List/PullToCreate.h"
#include "Inkbay/MainWindow/List/SearchResultExcerpt.h"

#include <QFont>
#include <QPalette>
#include <QRectF>

class QPainter;

namespace Inkbay::MainWindow {

// What the painters need of the settings and the window.
struct NoteListPaintStyle {
    AppFontStyle fontStyle = AppFontStyle::system;
    qint64 zoom = 100;
    QPalette palette;
    GlassLook glass;
    qreal devicePixelRatio = 1;
    // What the list lies on (the window colour when not given); a card's texts read against the card
    // drawn over it.
    QColor surface;

    QColor primary(double opacity = 1) const;
    // Symbols and marks at the lower levels of the text colour.
    QColor secondary() const { return primary(0.6); }
    QColor tertiary() const { return primary(0.36); }
    // Text at those levels, readable on `surface` in either appearance.
    QColor secondaryText() const;
    QColor tertiaryText() const;  // the space name's, drawn below 10 pixels
    QColor accent(double opacity = 1) const;
    QFont listFont(double designSize, QFont::Weight weight) const;
};

// Everything a card shows.
struct NoteCardContent {
    QString title;
    std::optional<QString> subtitle;   // plain layout only
    std::optional<QString> spaceName;  // search results
    NoteContentIndicators indicators;
    NoteImagePreviews images;
    std::optional<QList<SearchResultExcerpt::Segment>> excerpt;
    std::optional<EmptySearchFilterPreview> filterPreview;
    CardLayoutKind layout = CardLayoutKind::plain;
    bool selected = false;
};

// Painters take a painter and a rectangle, never a widget, so snapshots and tests can draw into images.
namespace NoteCardPainter {

void paintCard(QPainter &painter, const QRectF &frame, const NoteCardContent &content, const NoteListPaintStyle &style,
               double hover);
void paintGroupHeader(QPainter &painter, const QRectF &frame, const QString &name, bool collapsed,
                      const NoteListPaintStyle &style);
void paintEmptySearch(QPainter &painter, const QRectF &page, const NoteListPaintStyle &style);
// The "Create a note" button of an empty space, centred in the page.
QRectF emptySpaceButtonRect(const QRectF &page);
void paintEmptySpace(QPainter &painter, const QRectF &page, double pullDistance, const NoteListPaintStyle &style);
void paintPullIndicator(QPainter &painter, const PullIndicatorGeometry &geometry, const NoteListPaintStyle &style);

}  // namespace NoteCardPainter

}  // namespace Inkbay::MainWindow
