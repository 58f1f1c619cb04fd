#pragma once

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/Core/SwipeGesture.h"
#include "Inkbay/MainWindow/Views/MainWindowViewFactory.h"
#include "Inkbay/MainWindow/Views/WindowMotion.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWheelEvent;

namespace Inkbay::MainWindow {

class EditorPage;
class PageHost;
class SnapshotPicture;

// The root of the main window: the column of header row, first-run cards, archived-space banner,
// selection bar, page area, save error and footer, over the window's surface, with the toast, the
// return picture and the dialogs laid over it. It owns the window's controller and is the window's
// own editor host: navigation flushes and retires only the editor this view shows.
class ContentView final : public QWidget {
    Q_OBJECT
public:
    // `ports.editor` is ignored: the view itself hosts the editor.
    ContentView(NoteStore &store, std::shared_ptr<Scheduler> scheduler, ContentPorts ports = {},
                MainWindowViewFactory factory = MainWindowViewFactory::defaults(), QWidget *parent = nullptr);
    // Going away ends Copy Mode and stops the window's tasks; hiding does not.
    ~ContentView() override;

    ContentController &controller() { return *m_controller; }
    NoteStore &store() const { return m_store; }
    PageHost *pageHost() const { return m_pageHost; }
    QWidget *currentPage() const;
    EditorPage *editorPage() const;
    // The editor this window shows for the open note, if any.
    RichEditor *hostedEditor() const;
    SnapshotPicture *returnPicture() const { return m_returnPicture; }
    SwipeGesture &swipeGesture() { return *m_swipe; }
    QWidget *header() const { return m_header; }
    QWidget *footer() const { return m_footer; }
    QWidget *windowDragArea() const { return m_dragArea; }
    QWidget *headerBackdrop() const { return m_headerBackdrop; }
    QWidget *toast() const { return m_toast; }

    // The window goes away for good (quit): the editor hands over what it holds, Copy Mode ends and
    // every task of the window stops. Destruction does the same.
    void disappear();

    // Applies the controller's state to the widgets, with the change's animation.
    void sync(WindowAnimation animation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class HostedEditor;

    void build();
    QWidget *buildHeaderRow();
    QWidget *buildBanner();
    QWidget *buildSelectionBar();
    QWidget *wrap(QWidget *content, int left, int top, int right, int bottom, const QString &name);
    void showFirstRunCard(QWidget *&slot, bool &built, const MainWindowViewFactory::Builder &builder, const QString &name, bool shown);
    void syncPage(WindowAnimation animation);
    void syncReturnPicture(WindowAnimation animation);
    void placeOverlays();
    bool takeWheel(QWidget *target, QWheelEvent *event);
    void applyFontAndPalette();
    void followPalette();
    void drawArchivedSymbol();

    NoteStore &m_store;
    std::shared_ptr<Scheduler> m_scheduler;
    MainWindowViewFactory m_factory;
    GlassLayer m_glass;
    std::unique_ptr<HostedEditor> m_hosted;
    std::unique_ptr<ContentController> m_controller;

    QWidget *m_dragArea = nullptr;
    QWidget *m_headerBackdrop = nullptr;
    QWidget *m_headerRow = nullptr;
    QWidget *m_headerBottomStrip = nullptr;
    QWidget *m_header = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_welcome = nullptr;
    QWidget *m_tour = nullptr;
    bool m_welcomeBuilt = false;
    bool m_archivedSymbolStale = true;
    bool m_tourBuilt = false;
    QWidget *m_banner = nullptr;
    QWidget *m_selectionBar = nullptr;
    QLabel *m_selectionText = nullptr;
    PageHost *m_pageHost = nullptr;
    QLabel *m_saveError = nullptr;
    QWidget *m_saveErrorBox = nullptr;
    QWidget *m_footerBox = nullptr;
    QWidget *m_footer = nullptr;
    QWidget *m_toast = nullptr;
    QWidget *m_dialogs = nullptr;
    SnapshotPicture *m_returnPicture = nullptr;
    std::unique_ptr<Tween> m_returnProgress;
    std::unique_ptr<SwipeGesture> m_swipe;
    bool m_inMomentum = false;
    struct WheelKey {
        quint64 timestamp = 0;
        QPoint pixels;
        QPoint angle;
        Qt::ScrollPhase phase = Qt::NoScrollPhase;
        friend bool operator==(const WheelKey &, const WheelKey &) = default;
    };
    WheelKey m_lastWheel;
    QPointer<QWidget> m_lastWheelReceiver;
    bool m_lastWheelTaken = false;
    QUuid m_returnToken;
    QPointer<RichEditor> m_focusedEditor;
    AppFontStyle m_appliedFontStyle = AppFontStyle::system;
    bool m_fontApplied = false;
    bool m_syncing = false;
    bool m_syncAgain = false;
    bool m_gone = false;
    bool m_copyingPalette = false;
};

}  // namespace Inkbay::MainWindow
