/*
 * Builds the settings page that names the app, shows where the library is stored and offers
 * diagnostics, export and import, and supplies the desktop port behind its file choosers and
 * folder views. The constructor lays out the fixed rows once and wires each button either to the
 * port or to LibraryTransferFlow, which gets the model and the port. Results come back through the
 * model: its state change makes refreshNotice fill or hide the last row. The page shares ownership
 * of the port, so the port lives at least as long as the buttons that use it.
 */
#include "Inkbay/Settings/Pages/AboutPage.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Settings/Core/FileManagerReveal.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>

namespace Inkbay {

std::optional<QString> WidgetDesktopPort::chooseSaveFile(const QString &suggestedName)
{
    // The dialog starts in the Documents folder with the suggested name already filled in, so
    // accepting it unchanged saves there.
    const QString start = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(suggestedName);
    const QString path = QFileDialog::getSaveFileName(m_parent, QString(), start, QStringLiteral("JSON (*.json)"));
    // Qt returns an empty path when the user cancels. Turning that into no value lets callers tell
    // a cancelled dialog from a chosen file without testing strings.
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

std::optional<QString> WidgetDesktopPort::chooseOpenFile()
{
    // No start folder is given, so Qt picks it. As in chooseSaveFile, cancelling yields no value.
    const QString path = QFileDialog::getOpenFileName(m_parent, QString(), QString(), QStringLiteral("JSON (*.json)"));
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

void WidgetDesktopPort::revealFile(const QString &path)
{
    // The file selected in the file manager where one answers; its folder otherwise.
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is captured by value, so the fallback does not depend on this call's locals still
    // existing when it runs. For a file /data/notes/a.db the fallback opens /data/notes.
    FileManagerReveal::showItem(path, [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
}

void WidgetDesktopPort::openFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString AboutPage::versionText()
{
    // The version is read from the application object on each call, so it must have been set
    // before the page is built to appear in the label. With none set the text is "Version
    // Development".
    const QString version = QCoreApplication::applicationVersion();
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("Development") : version);
}

AboutPage::AboutPage(SettingsWindowModel &model, std::shared_ptr<SettingsDesktopPort> desktop, QString diagnosticsFolder,
                     QWidget *parent)
    : QWidget(parent), m_model(model), m_desktop(std::move(desktop))
{
    // The store is dereferenced at once, so the model must already have one when this page is
    // made.
    NoteStore &store = *model.store();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto *app = new SettingsSection(QStringLiteral("Quillnest"), this);
    auto *identity = new QWidget(app);
    auto *identityRow = new QHBoxLayout(identity);
    identityRow->setContentsMargins(18, 18, 18, 18);
    identityRow->setSpacing(14);
    auto *mark = new QLabel(identity);
    mark->setFixedSize(52, 52);
    mark->setAlignment(Qt::AlignCenter);
    SymbolCatalog::showOn(mark, QStringLiteral("note.text"), 26,
                          [](const QWidget &w) { return GlassPainter::primary(w.palette(), 0.8); });
    identityRow->addWidget(mark);
    auto *names = new QVBoxLayout();
    names->setSpacing(4);
    auto *name = new QLabel(QStringLiteral("Quillnest"), identity);
    name->setFont(FontHelper::systemFont(16, QFont::DemiBold));
    names->addWidget(name);
    auto *version = new TonedLabel(versionText(), TonedLabel::Tone::secondary, identity);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setFont(AppDesign::TypeStyle::caption());
    names->addWidget(version);
    identityRow->addLayout(names, 1);
    app->addRow(identity);
    column->addWidget(app);

    auto *data = new SettingsSection(QStringLiteral("Your data"), this);
    auto *storage = new QWidget(data);
    auto *storageColumn = new QVBoxLayout(storage);
    storageColumn->setContentsMargins(18, 18, 18, 18);
    storageColumn->setSpacing(8);
    auto *stored = new QLabel(QStringLiteral("Stored on this computer"), storage);
    stored->setFont(AppDesign::TypeStyle::label());
    storageColumn->addWidget(stored);
    auto *explain = new TonedLabel(
        QStringLiteral("Your notes and image assets stay in your data folder when you remove and reinstall the app. Export a "
                       "library backup to keep them together. Optional cloud sync is managed in Settings → Account → Cloud "
                       "Sync."),
        TonedLabel::Tone::secondary, storage);
    explain->setFont(AppDesign::TypeStyle::caption());
    explain->setWordWrap(true);
    storageColumn->addWidget(explain);
    auto *path = new TonedLabel(store.databaseFilePath(), TonedLabel::Tone::secondary, storage);
    path->setObjectName(QStringLiteral("libraryPath"));
    path->setFont(FontHelper::monospacedFont(10));
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    storageColumn->addWidget(path);
    data->addRow(storage);

    // The buttons are made without a parent and handed to a SettingsRow below. The object names
    // give each one a fixed handle that does not depend on its visible title.
    const auto bordered = [](const QString &title, const QString &objectName) {
        auto *button = new SettingsActionButton(title, SettingsActionButton::Kind::secondary);
        button->setObjectName(objectName);
        return button;
    };
    auto *showLibrary = bordered(QStringLiteral("Show in Files"), QStringLiteral("showLibrary"));
    // The handler keeps its own copy of the database path, taken now, and does not hold on to the
    // local store reference.
    connect(showLibrary, &QPushButton::clicked, this, [this, file = store.databaseFilePath()] { m_desktop->revealFile(file); });
    data->addRow(new SettingsRow(QStringLiteral("Library location"),
                                 QStringLiteral("Notes and Trash are in this database; originals are in the adjacent Assets folder."),
                                 showLibrary, data));
    // The folder is copied into the handler because the constructor's parameter is gone by the
    // time of a click.
    auto *diagnostics = bordered(QStringLiteral("Show Diagnostics"), QStringLiteral("showDiagnostics"));
    connect(diagnostics, &QPushButton::clicked, this,
            [this, diagnosticsFolder] { LibraryTransferFlow::showDiagnostics(m_model, *m_desktop, diagnosticsFolder); });
    data->addRow(new SettingsRow(QStringLiteral("Crash diagnostics"),
                                 QStringLiteral("Local timestamps, recent actions, and matching crash reports. Note text and "
                                                "images are never logged."),
                                 diagnostics, data));
    // The date is taken at the click and not when the page is built, so a page left open past
    // midnight still exports with the right day.
    auto *exportButton = bordered(QStringLiteral("Export…"), QStringLiteral("exportLibrary"));
    connect(exportButton, &QPushButton::clicked, this,
            [this] { LibraryTransferFlow::exportBackup(m_model, *m_desktop, QDate::currentDate()); });
    data->addRow(new SettingsRow(QStringLiteral("Export library"),
                                 QStringLiteral("Save a JSON copy of your spaces, notes, groups, and Trash. App settings are "
                                                "separate."),
                                 exportButton, data));
    // Choosing a file only starts the import. Its outcome reaches this page later through the
    // model's state, as the notice handled in refreshNotice.
    auto *importButton = bordered(QStringLiteral("Import…"), QStringLiteral("importLibrary"));
    connect(importButton, &QPushButton::clicked, this, [this] { LibraryTransferFlow::chooseImport(m_model, *m_desktop); });
    data->addRow(new SettingsRow(QStringLiteral("Import library"),
                                 QStringLiteral("Preview a saved library, then merge it or replace this one."), importButton,
                                 data));

    // The row is created empty and stays in the section for the life of the page; refreshNotice
    // replaces only what is inside it.
    m_noticeRow = new QWidget(data);
    m_noticeRow->setObjectName(QStringLiteral("transferNoticeRow"));
    data->addRow(m_noticeRow);
    // The divider in front of the notice comes and goes with it.
    const auto dividers = data->surface()->findChildren<SettingsDivider *>(QString(), Qt::FindDirectChildrenOnly);
    // Child widgets are listed in the order they were added, so right after the notice row is
    // added the last divider is the one in front of it. Adding another row before this lookup is
    // harmless, but one added between the notice row and the lookup would make this pick the wrong
    // divider. With no dividers the pointer is null and refreshNotice skips it.
    m_noticeDivider = dividers.isEmpty() ? nullptr : dividers.last();
    column->addWidget(data);

    // The first refresh must come after both the row and the divider pointer are set, since it
    // uses both. It is called by hand because the signal reports later changes only, and the model
    // may already hold a notice.
    connect(&m_model, &SettingsWindowModel::stateChanged, this, &AboutPage::refreshNotice);
    refreshNotice();
}

// Shows the model's import notice or hides the row and its divider together. When hiding, the old
// contents are left in place; they are thrown away the next time a notice is shown.
void AboutPage::refreshNotice()
{
    const auto &state = m_model.state();
    const bool shown = state.importNotice.has_value();
    m_noticeRow->setVisible(shown);
    if (m_noticeDivider)
        m_noticeDivider->setVisible(shown);
    if (!shown)
        return;
    // A widget that already has a layout does not accept a second one, so the old layout must go
    // before the new one is made. Deleting a layout leaves its widgets alive, which is why they
    // are deleted separately. On the first run there is no layout, and deleting null does nothing.
    delete m_noticeRow->layout();
    qDeleteAll(m_noticeRow->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
    auto *row = new QHBoxLayout(m_noticeRow);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    auto *notice = new InlineNotice({*state.importNotice, FeedbackTone::success}, m_noticeRow);
    notice->setObjectName(QStringLiteral("transferNotice"));
    row->addWidget(notice, 1);
    // The button appears only when the state names a backup file. The path is copied into the
    // handler, so the button keeps pointing to the backup its notice was built with.
    if (state.lastImportBackupPath) {
        auto *show = new SettingsActionButton(QStringLiteral("Show backup"), SettingsActionButton::Kind::secondary, false,
                                              m_noticeRow);
        show->setObjectName(QStringLiteral("showBackup"));
        connect(show, &QPushButton::clicked, this, [this, path = *state.lastImportBackupPath] { m_desktop->revealFile(path); });
        row->addWidget(show);
    }
}

}  // namespace Inkbay
