#include "Inkbay/App/NotesPanel.h"

#include "Inkbay/App/Core/PanelRules.h"
#include "Inkbay/App/X11Support.h"
#include "Inkbay/Design/WindowDrag.h"
#include "Inkbay/Design/DrawAhead.h"

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace Inkbay {

NotesPanel::NotesPanel(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("notesPanel"));
    setWindowTitle(QStringLiteral("Quillnest"));
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumSize(PanelRules::minimumWidth, PanelRules::minimumHeight);
    resize(PanelRules::panelWidth, PanelRules::panelHeight);
    m_surface = new WindowSurface(content, this);
    m_drawAhead = new DrawAhead(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_surface);
    m_surface->installEventFilter(this);
    m_surface->setOnEdgePressed([this] { emit userMoveOrResizeBegan(); });
}

bool NotesPanel::event(QEvent *event)
{
    // Presses reach the window first, whichever widget of the panel takes them.
    if (event->type() == QEvent::WinIdChange && windowHandle())
        windowHandle()->installEventFilter(this);
    if (event->type() == WindowMover::moveBeganEvent())
        emit userMoveOrResizeBegan();
    return QWidget::event(event);
}

void NotesPanel::setHoldsOwnSize(bool hold)
{
    if (hold == m_holdsOwnSize)
        return;
    m_holdsOwnSize = hold;
    // The compositor would not resize a window held at one size: the surface resizes it itself.
    m_surface->setUsesSystemResize(!hold);
    if (hold)
        m_surface->setOnResize([this] { releaseSize(); }, [this] { holdSize(); });
    else
        m_surface->setOnResize({}, {});
    if (hold)
        holdSize();
    else
        releaseSize();
}

void NotesPanel::holdSize()
{
    if (!m_holdsOwnSize)
        return;
    setMinimumSize(size());
    setMaximumSize(size());
}

void NotesPanel::releaseSize()
{
    setMinimumSize(PanelRules::minimumWidth, PanelRules::minimumHeight);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void NotesPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    holdSize();
    m_drawAhead->beforeMap(event);
}

bool NotesPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::MouseButtonPress)
        emit pressed();
    // Drawn for the display server ahead of the map, the panel is not drawn on screen yet.
    if (watched == m_surface && event->type() == QEvent::Paint && !m_drawAhead->isDrawing()) {
        m_surface->removeEventFilter(this);
        emit firstPainted();
    }
    return QWidget::eventFilter(watched, event);
}

bool NotesPanel::hasSheet() const
{
    if (m_sheetOpen)
        return true;
    // Qt keeps the modal windows as they open and close: with none on screen no sheet is open, and the
    // panel's widget tree need not be searched (this is asked for every key the panel routes).
    if (!QGuiApplication::modalWindow())
        return false;
    const auto dialogs = findChildren<QDialog *>();
    return std::any_of(dialogs.begin(), dialogs.end(), [](const QDialog *dialog) {
        return dialog->isVisible() && dialog->windowModality() == Qt::WindowModal;
    });
}

void NotesPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            emit becameKey();
        else
            emit resignedKey();
    }
    QWidget::changeEvent(event);
}

void NotesPanel::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    emit frameChanged();
}

void NotesPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit frameChanged();
}

}  // namespace Inkbay
