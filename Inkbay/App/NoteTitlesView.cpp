/*
 * Shows the name of the store's current space above a plain list of its note titles. The widgets
 * are rebuilt from the store by one method, run once at construction and again on every library
 * change signal, so no copy of the notes is kept here.
 */
#include "Inkbay/App/NoteTitlesView.h"

#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/NoteTitles.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace Inkbay {

NoteTitlesView::NoteTitlesView(NoteStore &store, QWidget *parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("noteTitles"));
    m_spaceName = new QLabel(this);
    m_spaceName->setObjectName(QStringLiteral("spaceName"));
    QFont headerFont = m_spaceName->font();
    headerFont.setPointSizeF(15);
    headerFont.setWeight(QFont::DemiBold);
    m_spaceName->setFont(headerFont);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("titleList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The panel's backdrop shows through the list.
    m_list->setAutoFillBackground(false);
    // The viewport is a widget of its own inside the list and fills its own background, so
    // clearing the flag on the list alone would not be enough.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setSpacing(3);
    m_list->setFocusPolicy(Qt::NoFocus);
    QFont itemFont = m_list->font();
    itemFont.setPointSizeF(11);
    m_list->setFont(itemFont);
    auto *layout = new QVBoxLayout(this);
    // The top strip stays free of content so that the panel can be moved by it.
    layout->setContentsMargins(18, 22, 18, 18);
    layout->setSpacing(10);
    layout->addWidget(m_spaceName);
    layout->addWidget(m_list, 1);
    connect(&m_store, &NoteStore::libraryChanged, this, &NoteTitlesView::reload);
    reload();
}

// Reads the rows back from the list widget, not from the store, so it gives what was last loaded,
// in row order.
QStringList NoteTitlesView::titles() const
{
    QStringList result;
    for (int i = 0; i < m_list->count(); ++i)
        result.append(m_list->item(i)->text());
    return result;
}

void NoteTitlesView::reload()
{
    m_list->clear();
    // A library without spaces has no current space to ask for, so this check must come before
    // currentSpace(); the list is already empty by now.
    if (m_store.library().spaces.isEmpty()) {
        m_spaceName->clear();
        return;
    }
    const Space &space = m_store.currentSpace();
    m_spaceName->setText(space.name);
    for (const Note &note : space.notes)
        m_list->addItem(NoteTitles::title(note));
}

}  // namespace Inkbay
