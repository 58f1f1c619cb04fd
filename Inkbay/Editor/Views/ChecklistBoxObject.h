#pragma once

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QTextObjectInterface>

#include <functional>
#include <map>
#include <tuple>

class QPainter;
class QTextDocument;

namespace Inkbay {

// Draws a checklist box for the box characters of the text: the document lays the character out as
// an inline object `side` wide that reaches half the cap height plus half the side above the baseline,
// so the box's centre sits half the cap height above it.
class ChecklistBoxObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static int objectType();
    // Box characters become inline objects of objectType() in every document made from now on.
    static void registerObjectType();
    // Makes box characters inline objects in every document and lets `document` draw them.
    static ChecklistBoxObject *install(QTextDocument &document, std::function<bool()> isDark);

    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position, const QTextFormat &format) override;
    // A box `side` square at `cell`, ticked or open.
    static void paintBox(QPainter &painter, const QRectF &cell, double side, bool checked, bool dark);

private:
    ChecklistBoxObject(std::function<bool()> isDark, QObject *parent) : QObject(parent), m_isDark(std::move(isDark)) {}
    std::function<bool()> m_isDark;
    // The boxes drawn so far: side and scale in thousandths, state, appearance and the quarter-pixel
    // offset they were drawn at.
    using Look = std::tuple<qint64, qint64, bool, bool, int, int>;
    std::map<Look, QImage> m_looks;
};

}  // namespace Inkbay
