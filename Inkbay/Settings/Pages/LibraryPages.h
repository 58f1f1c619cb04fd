#pragma once

#include "Inkbay/Settings/Core/SettingsWindowModel.h"
#include "Inkbay/Settings/Core/ShortcutRecording.h"
#include "Inkbay/Settings/Widgets/SettingsView.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Inkbay {

class InlineNotice;
class SettingsRow;

// A page whose body follows the store: it is rebuilt whenever the store publishes a change.
class StoreFollowingPage : public QWidget {
    Q_OBJECT
public:
    StoreFollowingPage(SettingsWindowModel &model, QWidget *parent);

protected:
    // Fills `layout` afresh; the old content is gone by then.
    virtual void build(QVBoxLayout *layout) = 0;
    void rebuild();
    void rebuildSoon();  // once per turn, however many changes arrive
    SettingsWindowModel &model() const { return m_model; }
    NoteStore &store() const { return *m_model.store(); }

private:
    SettingsWindowModel &m_model;
    QVBoxLayout *m_layout;
    QWidget *m_body = nullptr;
    bool m_rebuildPending = false;
};

// Every space with its counts and size, unfolding to its notes; rename, archive, restore and trash.
class SpacesPage : public StoreFollowingPage {
    Q_OBJECT
public:
    SpacesPage(SettingsWindowModel &model, QWidget *parent);

protected:
    void build(QVBoxLayout *layout) override;

private:
    QWidget *spaceEntry(const Space &space, bool archived, QWidget *parent);
};

// What a spaces-page row says about a space.
namespace SpacesPageTexts {
QString counts(const Space &space);  // "1 note · 0 groups"
QString accessibleLabel(const Space &space, const QString &size);  // "Work, 1 notes, 12 bytes"
}  // namespace SpacesPageTexts

// Retention, and the trashed notes and spaces with restore and permanent deletion.
class TrashPage : public StoreFollowingPage {
    Q_OBJECT
public:
    TrashPage(SettingsWindowModel &model, QWidget *parent);

protected:
    void build(QVBoxLayout *layout) override;
};

// A button that records a shortcut, and the restore button beside it.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(NoteStore &store, RecordableShortcuts::Kind kind, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;
    const ShortcutRecorderState &state() const { return m_state; }
    QPushButton *recordButton() const { return m_record; }
    QPushButton *restoreButton() const { return m_restore; }
    QLabel *errorLabel() const { return m_error; }

signals:
    // The recorder starts or stops listening: while it listens the shell lifts its global grabs, so
    // that the show/hide combination itself can be recorded.
    void recordingChanged(bool recording);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setRecording(bool recording);
    void refresh();

    NoteStore &m_store;
    RecordableShortcuts::Kind m_kind;
    ShortcutRecorderState m_state;
    QPushButton *m_record;
    QPushButton *m_restore;
    QLabel *m_error;
    bool m_filterInstalled = false;
};

// The recordable shortcuts, the double-press switch and the fixed key reference.
class KeyboardPage : public QWidget {
    Q_OBJECT
public:
    KeyboardPage(SettingsWindowModel &model, QWidget *parent);

private:
    void refreshNotices();
    void refreshDesktopService();
    SettingsWindowModel &m_model;
    InlineNotice *m_warning;
    InlineNotice *m_configuration;
    InlineNotice *m_desktopNotice;
    SettingsRow *m_showHideRow = nullptr;
    SettingsRow *m_doublePressRow = nullptr;
};

// The pages built so far, for the settings window's page factory; other pages show nothing yet.
QWidget *libraryPagesFactory(SettingsPage page, SettingsWindowModel &model, QWidget *parent);

}  // namespace Inkbay
