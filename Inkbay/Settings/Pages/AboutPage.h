#pragma once

#include "Inkbay/Settings/Core/LibraryTransferFlow.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace Inkbay {

// File choosers from the widget toolkit, and the desktop's file manager for showing files.
class WidgetDesktopPort : public SettingsDesktopPort {
public:
    explicit WidgetDesktopPort(QWidget *parent) : m_parent(parent) {}
    std::optional<QString> chooseSaveFile(const QString &suggestedName) override;
    std::optional<QString> chooseOpenFile() override;
    void revealFile(const QString &path) override;
    void openFolder(const QString &path) override;

private:
    QWidget *m_parent;
};

// Name and version, where the library lives, diagnostics, and library export and import.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    AboutPage(SettingsWindowModel &model, std::shared_ptr<SettingsDesktopPort> desktop, QString diagnosticsFolder,
              QWidget *parent);
    // "Development" when the application has no version.
    static QString versionText();

private:
    void refreshNotice();
    SettingsWindowModel &m_model;
    std::shared_ptr<SettingsDesktopPort> m_desktop;
    QWidget *m_noticeDivider;
    QWidget *m_noticeRow;
};

}  // namespace Inkbay
