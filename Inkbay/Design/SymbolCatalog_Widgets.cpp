// The symbols shown on widgets, drawn again when a widget's palette changes.
#include "Inkbay/Design/SymbolCatalog.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>

namespace Inkbay::SymbolCatalog {

namespace {
// Draws its widget's symbol again whenever the widget's palette changes.
class Retint final : public QObject {
public:
    Retint(QWidget *widget, std::function<void()> draw) : QObject(widget), m_draw(std::move(draw))
    {
        // replaceRetint() finds the earlier object by this name; Retint declares no meta-object of
        // its own, so the type alone would match any QObject child.
        setObjectName(QStringLiteral("symbolRetint"));
        widget->installEventFilter(this);
        m_draw();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A new parent can bring a different inherited palette, so a move between parents draws
        // again too.
        if (watched == parent() && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            m_draw();
        return false;
    }

private:
    std::function<void()> m_draw;
};

void replaceRetint(QWidget *widget, std::function<void()> draw)
{
    // On a first call this deletes null, which does nothing. Without the delete, the old and new
    // objects would both draw on each change.
    delete widget->findChild<Retint *>(QStringLiteral("symbolRetint"), Qt::FindDirectChildrenOnly);
    new Retint(widget, std::move(draw));
}
}  // namespace

void showOn(QLabel *label, const QString &name, int size, Tint tint)
{
    // The raw pointer stays good while the lambda lives: the Retint holding it is the label's
    // child and goes with it.
    replaceRetint(label, [label, name, size, tint = std::move(tint)] {
        label->setPixmap(pixmap(name, size, tint(*label), label->devicePixelRatioF()));
    });
}

void showOn(QAbstractButton *button, const QString &name, Tint tint)
{
    replaceRetint(button, [button, name, tint = std::move(tint)] { button->setIcon(icon(name, tint(*button))); });
}

}  // namespace Inkbay::SymbolCatalog
