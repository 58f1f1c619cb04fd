/*
 * Sets up a frameless, transparent line edit and handles its Escape key and its delayed focus.
 * Showing the field schedules the focus call, while hiding or destroying it cancels that call
 * through the one handle in m_focusWork. Escape is claimed first as a shortcut override and then
 * arrives as a key press, which hands the close action to the scheduler.
 */
#include "Inkbay/MainWindow/List/SearchInputField.h"

#include "Inkbay/MainWindow/List/HeaderRules.h"

#include <QKeyEvent>
#include <QPointer>

namespace Inkbay::MainWindow {

SearchInputField::SearchInputField(Scheduler &scheduler, QWidget *parent) : QLineEdit(parent), m_scheduler(scheduler)
{
    setObjectName(QStringLiteral("searchInput"));
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setPlaceholderText(SearchFieldText::placeholder());
    setAccessibleName(SearchFieldText::accessibleName());
    setClearButtonEnabled(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);
}

SearchInputField::~SearchInputField()
{
    m_focusWork.cancel();
}

void SearchInputField::showQuery(const QString &text)
{
    if (this->text() != text)
        setText(text);
}

bool SearchInputField::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SearchInputField::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // The owner decides what happens to the text, after this key press has been handled.
    m_scheduler.nextTurn([onClose = m_onClose] {
        // This runs on its own copy of the callback and never touches the field, which may be gone
        // by now.
        if (onClose)
            onClose();
    });
}

void SearchInputField::showEvent(QShowEvent *event)
{
    QLineEdit::showEvent(event);
    // Showing the field again replaces the earlier request, so at most one focus call is pending.
    m_focusWork.cancel();
    QPointer<SearchInputField> self(this);
    const auto take = [self] {
        // The delay leaves time for the field to be hidden or destroyed, so both are checked again
        // when the call runs.
        if (self && self->isVisible() && self->window())
            self->setFocus(Qt::OtherFocusReason);
    };
    // Seconds become whole milliseconds: 0.25 gives 250, while 0.0004 rounds to 0 and takes the
    // next-turn path.
    const int ms = int(std::lround(m_focusDelay * 1000));
    m_focusWork = ms <= 0 ? m_scheduler.nextTurn(take) : m_scheduler.after(ms, take);
}

void SearchInputField::hideEvent(QHideEvent *event)
{
    m_focusWork.cancel();
    QLineEdit::hideEvent(event);
}

}  // namespace Inkbay::MainWindow
