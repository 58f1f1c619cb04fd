#pragma once

#include "Inkbay/Design/ControlFeedback.h"
#include "Inkbay/MainWindow/Popovers/NoteExportAction.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

class QFileDialog;

namespace Inkbay {
class NoteStore;
class Popover;
}  // namespace Inkbay

namespace Inkbay::MainWindow {

class ContentController;

// One format of the export popover: symbol, title, description and a chevron on glass.
class NoteExportFormatButton final : public QAbstractButton {
    Q_OBJECT
public:
    NoteExportFormatButton(NoteExportFormat format, AppFontStyle fontStyle, QWidget *parent = nullptr);
    NoteExportFormat format() const { return m_format; }
    QSize sizeHint() const override;
    const ControlFeedback &feedback() const { return *m_feedback; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteExportFormat m_format;
    ControlFeedback *m_feedback;
};

// The export popover's content: the header and one button per format, in the exporter's order.
class NoteExportPopover final : public QWidget {
    Q_OBJECT
public:
    explicit NoteExportPopover(AppFontStyle fontStyle, QWidget *parent = nullptr);
    NoteExportFormatButton *button(NoteExportFormat format) const;

signals:
    void formatChosen(Inkbay::NoteExportFormat format);
};

// The save dialog of an export: a non-native file dialog with the request's title, its message above
// the file view, one name filter, the default suffix and new folders allowed.
class FileDialogSaveLocation final : public SaveLocationPort {
public:
    explicit FileDialogSaveLocation(QWidget *parent) : m_parent(parent) {}
    std::optional<QString> chooseSaveLocation(const SaveDialogRequest &request) override;
    // Builds the dialog without running it.
    static QFileDialog *makeDialog(const SaveDialogRequest &request, QWidget *parent);

private:
    QPointer<QWidget> m_parent;
};

// The export popover over an anchor: shown while the window's showingNoteExport is set, and the
// format buttons' export. Owned by the anchor.
class NoteExportPopoverHost final : public QObject {
    Q_OBJECT
public:
    NoteExportPopoverHost(ContentController &controller, QWidget *anchor, std::unique_ptr<SaveLocationPort> saveLocation,
                          std::shared_ptr<Scheduler> scheduler);
    ~NoteExportPopoverHost() override;
    Popover &popover() const { return *m_popover; }
    NoteExportAction &action() { return m_action; }
    // A format button: the export runs after the click has been handled, as the popover closes.
    void choose(NoteExportFormat format);

private:
    ContentController &m_controller;
    std::unique_ptr<SaveLocationPort> m_saveLocation;
    NoteExportAction m_action;
    Popover *m_popover;
};

}  // namespace Inkbay::MainWindow
