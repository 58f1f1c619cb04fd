/*
 * Builds the header's widgets and plugs them into a view factory as builder functions. The two
 * controllers are looked up among the window's children and made when absent, so the buttons,
 * context menu, dialogs and alerts of one window share them. install() wraps the header builder it
 * receives and replaces the toast and dialog builders.
 */
#include "Inkbay/MainWindow/Header/HeaderParts.h"

#include <QHBoxLayout>

namespace Inkbay::MainWindow::HeaderParts {

namespace {
// Matches by type among direct children, whatever their name. Passing the window as parent is what
// lets the next call find the same object. T needs Q_OBJECT, since findChild() goes by the
// meta-object.
template <typename T>
T &owned(ContentController &window)
{
    if (auto *found = window.findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new T(window, &window);
}
}  // namespace

HeaderController &headerController(ContentController &window)
{
    return owned<HeaderController>(window);
}

DialogController &dialogController(ContentController &window)
{
    return owned<DialogController>(window);
}

HeaderActionsBar *makeHeaderActions(ContentController &window, QWidget *parent)
{
    return new HeaderActionsBar(headerController(window), Scheduler::system(), parent);
}

DialogLayer *makeDialogLayer(ContentController &window, QWidget *contentBeneath, QWidget *parent)
{
    return new DialogLayer(dialogController(window), contentBeneath, parent);
}

AlertPresenter *makeAlerts(ContentController &window, QWidget *windowWidget)
{
    return new AlertPresenter(dialogController(window), windowWidget);
}

LibraryActionFeedbackView *makeFeedbackToast(NoteStore &store, Scheduler &scheduler, QWidget *parent)
{
    return new LibraryActionFeedbackView(store, scheduler, parent);
}

NoteContextPopover *makeNoteContextMenu(ContentController &window, QWidget *list, std::function<QRect(const QUuid &)> cardRect)
{
    auto *popover = new NoteContextPopover(headerController(window), list);
    popover->setCardRects(std::move(cardRect));
    return popover;
}

MainWindowViewFactory install(MainWindowViewFactory factory, SpaceIconPickerFactory iconPicker)
{
    // Copied before factory.header is replaced below; the new builder holds the copy and calls it
    // for the leading part of the row.
    const MainWindowViewFactory::Builder inner = factory.header;
    factory.header = [inner](ContentController &window, NoteStore &store) -> QWidget * {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("headerWithActions"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // A missing builder and one that returns null are treated alike: a stretch takes the free
        // width, so the buttons stay at the end of the row.
        if (QWidget *content = inner ? inner(window, store) : nullptr)
            line->addWidget(content, 1);
        else
            line->addStretch(1);
        HeaderActionsBar *actions = makeHeaderActions(window, row);
        line->addWidget(actions);
        const auto follow = [&window, actions] { actions->setVisible(!window.state().searching); };
        // With `actions` as context object the connection ends when the bar is destroyed, so the
        // captured pointer is not used after that.
        QObject::connect(&window, &ContentController::changed, actions, follow);
        // The signal reports later changes only, so the first visibility is set by hand.
        follow();
        return row;
    };
    factory.toast = [](ContentController &window, NoteStore &store) -> QWidget * {
        return makeFeedbackToast(store, window.scheduler(), nullptr);
    };
    factory.dialogs = [iconPicker](ContentController &window, NoteStore &) -> QWidget * {
        DialogLayer *layer = makeDialogLayer(window, nullptr, nullptr);
        layer->setIconPickerFactory(iconPicker);
        makeAlerts(window, layer);
        return layer;
    };
    return factory;
}

}  // namespace Inkbay::MainWindow::HeaderParts
