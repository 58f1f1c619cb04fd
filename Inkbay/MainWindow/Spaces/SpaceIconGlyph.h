#pragma once

#include <optional>

#include "Inkbay/Library/SpaceIcon.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace Inkbay::MainWindow {

// One space icon at a nominal size: an emoji in colour, or grey when inactive; a symbol from the
// shipped set (looked up by name in the symbol table, never as a path), accent when active and
// secondary when not. Inactive glyphs are drawn at 45 % opacity.
namespace SpaceIconGlyph {
QSizeF frameSize(double size);
// `ink`, when given, colours an active symbol in place of the accent (on a fill of the accent).
void paint(QPainter &painter, const QRectF &frame, const SpaceIcon &icon, bool active, double size, const QPalette &palette,
           const std::optional<QColor> &ink = std::nullopt);
// The emoji drawn into an image (grey when `grey`), cached per value, size, tint and pixel ratio. `ink`
// colours the few emoji that fonts draw as plain text glyphs.
QImage emojiImage(const QString &value, double size, bool grey, qreal devicePixelRatio, const QColor &ink = Qt::black);
}  // namespace SpaceIconGlyph

class SpaceIconGlyphView : public QWidget {
    Q_OBJECT
public:
    explicit SpaceIconGlyphView(QWidget *parent = nullptr);
    void setGlyph(const SpaceIcon &icon, bool active, double size);
    const SpaceIcon &icon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SpaceIcon m_icon;
    bool m_active = true;
    double m_size = 20;
};

// A symbol drawn in a tone of the palette it is shown with (so it follows light and dark).
class SymbolLabel : public QWidget {
public:
    enum class Tone { secondary, tertiary };
    SymbolLabel(QString symbol, int side, Tone tone, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    int m_side;
    Tone m_tone;
};

}  // namespace Inkbay::MainWindow
