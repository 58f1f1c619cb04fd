#pragma once

#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Platform/Scheduler.h"
#include "Inkbay/Settings/Core/SettingsWindowModel.h"

#include <QAbstractButton>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace Inkbay {

class DrawAhead;

namespace MainWindow {
class LibraryActionFeedbackView;
}

class SettingsActionButton;

// Builds the content of one page afresh (fresh state, scrolled to the top) each time it is shown.
using SettingsPageFactory = std::function<QWidget *(SettingsPage page, SettingsWindowModel &model, QWidget *parent)>;

class SettingsSidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsSidebarRow(SettingsPage page, QWidget *parent = nullptr);
    SettingsPage page() const { return m_page; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return {187, 34}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsPage m_page;
    bool m_selected = false;
};

// The settings window's content: the sidebar with its search, a hairline, and the detail area with the
// page header and the selected page; the space-name sheet and the undo toast lie over all of it.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(SettingsWindowModel *model, SettingsPageFactory pages = {}, QWidget *parent = nullptr);

    SettingsWindowModel *model() const { return m_model; }
    QWidget *pageContent() const { return m_pageContent; }
    AlertSheet *openAlert() const { return m_alert; }

    static constexpr int sidebarWidth = 211;
    // Narrow enough for a tiling desktop's half of a small screen: the pages' rows stack and wrap to
    // fit the width left beside the sidebar.
    static constexpr QSize smallestSize{560, 520};

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The sidebar and the detail area paint colours of their own; their texts read against those.
    QColor sidebarBackground() const;
    QColor detailBackground() const;
    void declareBackdrops();
    QWidget *buildSidebar();
    void rebuildSidebarRows();
    // Marks the selected page's row and scrolls the list just enough to show it.
    void showSelectedSidebarRow();
    void rebuildDetail();
    void refreshSpaceSheet();
    void refreshToast();
    void refreshImportSheet();
    void presentReplaceConfirmation();
    // A window-modal alert; with a destructive title it also has Cancel. `answered` gets whether the
    // destructive button was chosen.
    AlertSheet *openAlert(const QString &title, const QString &message, const QString &objectName,
                           const std::optional<QString> &destructiveTitle, std::function<void(bool)> answered);
    void presentDeletionAlert();
    void presentTransferAlert();
    void presentDiagnosticsAlert();
    bool isDark() const;

    SettingsWindowModel *m_model;
    SettingsPageFactory m_pages;

    QWidget *m_sidebar = nullptr;
    QLineEdit *m_search = nullptr;
    QToolButton *m_searchClear = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_rowsHost = nullptr;
    QScrollArea *m_sidebarList = nullptr;
    QScrollArea *m_detail = nullptr;
    QWidget *m_pageContent = nullptr;
    QWidget *m_sheet = nullptr;
    QPointer<QLineEdit> m_sheetField;
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::system();
    MainWindow::LibraryActionFeedbackView *m_toast = nullptr;
    QWidget *m_importSheet = nullptr;
    QPointer<AlertSheet> m_replaceAlert;
    std::optional<QUuid> m_shownPreview;
    QPointer<AlertSheet> m_alert;
    std::optional<SettingsPage> m_shownPage;
    bool m_shownEmpty = false;
};

// The settings window itself: kept for the rest of the process once made; closing only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(NoteStore *store, const std::optional<QString> &section, AccountPage accountPage,
                   SettingsPageFactory pages = {}, QWidget *parent = nullptr);
    SettingsWindowModel *model() const { return m_model; }
    SettingsView *view() const { return m_view; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    SettingsWindowModel *m_model;
    SettingsView *m_view;
    DrawAhead *m_drawAhead;
};

}  // namespace Inkbay
