/*
 * Builds the settings pages for spaces, Trash and keyboard shortcuts, which libraryPagesFactory
 * hands out by page id. The spaces and Trash pages share a base that replaces its whole body when
 * the store or the window model reports a change. Their click handlers therefore leave the widgets
 * alone: they change the store or the model, and the resulting signal brings the new state back to
 * the page. The keyboard page is built once and updated in place, because it holds recorders that
 * may be in use. A recorder that is listening filters key events for the whole application, so it
 * has to be stopped before it is hidden or destroyed.
 */
#include "Inkbay/Settings/Pages/LibraryPages.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/PopupControls.h"

#include "Inkbay/Settings/Core/ShortcutService.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Platform/KeyCodes.h"
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Library/SettingKeys.h"
#include "Inkbay/Settings/Core/SettingsPresentation.h"
#include "Inkbay/Settings/Widgets/SettingsComponents.h"
#include "Inkbay/Settings/Widgets/SettingsControls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace Inkbay {

namespace {

QFont sizeFont()
{
    return FontHelper::systemFont(11, QFont::Medium);
}

// Secondary text that wraps by default; a caller that needs a single line turns wrapping off on
// the returned label.
QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new TonedLabel(text, TonedLabel::Tone::secondary, parent);
    label->setFont(AppDesign::TypeStyle::caption());
    label->setWordWrap(true);
    return label;
}

// Installs the row on the host, so the host owns it and buttons added to the row become the host's
// children.
QHBoxLayout *buttonRow(QWidget *host)
{
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

// A click target over other widgets that draws nothing itself.
class PlainButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;
    // The button has no text or icon to measure, so its size comes from the layout placed on it.
    // Without a layout the hint is an invalid QSize, which tells Qt there is no preference.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

protected:
    // QAbstractButton leaves painting pure virtual, so an override is needed even to draw nothing.
    // The labels laid out on top are what the user sees.
    void paintEvent(QPaintEvent *) override {}
};

// Adds up contentBytes over the space's notes, so a space without notes gives 0. The sum is 64-bit
// and is worked out afresh for each entry on every rebuild, folded or not, so its cost grows with
// the number of notes.
qint64 spaceSize(const NoteStore &store, const Space &space)
{
    qint64 total = 0;
    for (const Note &note : space.notes)
        total += store.contentBytes(note);
    return total;
}

}  // namespace

// --- Pages that follow the store --------------------------------------------------------------

StoreFollowingPage::StoreFollowingPage(SettingsWindowModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The first rebuild is left to the derived constructors. A virtual call made while this base
    // is being constructed would not reach their build().
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The store may be absent. The page then follows the model alone and rebuild() leaves the body
    // empty.
    if (auto *s = m_model.store()) {
        connect(s, &NoteStore::libraryChanged, this, &StoreFollowingPage::rebuildSoon);
        connect(s, &NoteStore::settingChanged, this, &StoreFollowingPage::rebuildSoon);
    }
    connect(&m_model, &SettingsWindowModel::stateChanged, this, &StoreFollowingPage::rebuildSoon);
}

// Folds a burst of signals into one rebuild. If a single action emits both libraryChanged and
// settingChanged, the first sets the flag and starts the timer, and the second returns early. The
// delay also lets a click handler finish before the button that was clicked is replaced.
void StoreFollowingPage::rebuildSoon()
{
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // With this as the context object, Qt drops the call if the page is destroyed first. The flag
    // is tested again because a direct rebuild() in the meantime clears it, and the queued one
    // would then be wasted work.
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildPending)
            rebuild();
    });
}

void StoreFollowingPage::rebuild()
{
    // Cleared before building, so a change signalled while build() runs schedules another pass
    // instead of being lost.
    m_rebuildPending = false;
    // The old body must be handed over before m_body is overwritten, since that pointer is how the
    // page reaches it.
    retireWidget(m_body);
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // build() works through store(), so it runs only when the model has a store.
    if (m_model.store())
        build(column);
    m_layout->addWidget(m_body);
    // A child created under a parent that is already visible starts out hidden; this shows the new
    // body at once on later rebuilds.
    m_body->show();
}

// --- Spaces page ------------------------------------------------------------------------------

namespace SpacesPageTexts {

// Picks the singular for exactly 1, so zero takes the plural: one note and no groups reads "1 note
// · 0 groups".
QString counts(const Space &space)
{
    const auto n = space.notes.size();
    const auto m = space.groups.size();
    return QStringLiteral("%1 %2 · %3 %4")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("note") : QStringLiteral("notes"))
        .arg(m)
        .arg(m == 1 ? QStringLiteral("group") : QStringLiteral("groups"));
}

QString accessibleLabel(const Space &space, const QString &size)
{
    return space.name + QStringLiteral(", ") + QString::number(space.notes.size()) + QStringLiteral(" notes, ") + size;
}

}  // namespace SpacesPageTexts

SpacesPage::SpacesPage(SettingsWindowModel &model, QWidget *parent) : StoreFollowingPage(model, parent)
{
    // Called here and not in the base, because by now build() resolves to this class.
    rebuild();
}

void SpacesPage::build(QVBoxLayout *layout)
{
    // The parent is the page's current body. Widgets created under it go away with it at the next
    // rebuild, so nothing built here should be kept in a member.
    QWidget *host = layout->parentWidget();
    // These lists are local to this call. Handlers connected below outlive them, which is why they
    // capture ids and not references to a space.
    const QList<Space> active = store().activeSpaces();
    const QList<Space> archived = store().archivedSpaces();

    auto *yours = new SettingsSection(QStringLiteral("Your spaces"), host);
    yours->setObjectName(QStringLiteral("activeSpacesSection"));
    // Having no active space is a valid state, reached by archiving them all. The section stays
    // and explains itself, while the archived section further down is left out when it has nothing
    // to show.
    if (active.isEmpty()) {
        auto *all = new TonedLabel(QStringLiteral("All your spaces are archived."), TonedLabel::Tone::secondary, yours);
        all->setObjectName(QStringLiteral("allArchived"));
        all->setFont(AppDesign::TypeStyle::body());
        all->setContentsMargins(18, 18, 18, 18);
        yours->addRow(all);
    }
    for (const Space &space : active)
        yours->addRow(spaceEntry(space, false, yours));
    layout->addWidget(yours);

    if (!archived.isEmpty()) {
        auto *section = new SettingsSection(QStringLiteral("Archived spaces"), host);
        section->setObjectName(QStringLiteral("archivedSpacesSection"));
        for (const Space &space : archived)
            section->addRow(spaceEntry(space, true, section));
        layout->addWidget(section);
    }

    auto *create = new SettingsActionButton(QStringLiteral("New space"), SettingsActionButton::Kind::primary, false, host);
    create->setObjectName(QStringLiteral("newSpaceButton"));
    create->setIcon(SymbolCatalog::icon(QStringLiteral("plus"), Qt::white));
    // The same editor serves both tasks: nullopt asks for a new space, and the Rename button
    // passes the id of an existing one.
    connect(create, &QPushButton::clicked, this, [this] { model().openSpaceEditor(std::nullopt); });
    layout->addWidget(create, 0, Qt::AlignLeft);
    layout->addWidget(caption(QStringLiteral("Archiving keeps a space and its notes out of the active list. Deleting moves "
                                             "them to Trash. Your last space stays in place. Sizes include note text and "
                                             "original images."),
                              host));
}

// Builds one space's entry: a row with a foldable label and its buttons, followed by the note rows
// when the space is unfolded. Active and archived spaces share it; the flag changes just the
// archive button's icon, text and action.
QWidget *SpacesPage::spaceEntry(const Space &space, bool archived, QWidget *parent)
{
    auto *entry = new QWidget(parent);
    entry->setObjectName(QStringLiteral("spaceEntry-") + space.name);
    auto *column = new QVBoxLayout(entry);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The fold state lives in the model, keyed by space id, so it survives the rebuilds that
    // discard this widget.
    const bool unfolded = model().state().expandedSpaceIDs.contains(space.id);
    const QString size = SettingsFormat::byteCount(spaceSize(store(), space));

    // The label side: one button over the whole label area that folds and unfolds the notes.
    auto *fold = new PlainButton(entry);
    fold->setObjectName(QStringLiteral("spaceFold"));
    fold->setToolTip(space.name);
    // The button itself has no text, so a screen reader depends on this name and on the
    // description, which states what a click will do.
    fold->setAccessibleName(SpacesPageTexts::accessibleLabel(space, size));
    fold->setAccessibleDescription(unfolded ? QStringLiteral("Collapse notes") : QStringLiteral("Expand notes"));
    fold->setCursor(Qt::PointingHandCursor);
    auto *label = new QHBoxLayout(fold);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(11);
    auto *chevron = new QLabel(fold);
    chevron->setFixedWidth(12);
    SymbolCatalog::showOn(chevron, unfolded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 10,
                          [](const QWidget &w) { return settingsSecondary(&w); });
    label->addWidget(chevron);
    auto *names = new QVBoxLayout();
    names->setSpacing(3);
    auto *name = new QLabel(space.name, fold);
    name->setFont(AppDesign::TypeStyle::label());
    names->addWidget(name);
    auto *counts = caption(SpacesPageTexts::counts(space), fold);
    counts->setObjectName(QStringLiteral("spaceCounts"));
    // caption() turns wrapping on; the counts are meant to stay on one line beside the size.
    counts->setWordWrap(false);
    names->addWidget(counts);
    label->addLayout(names, 1);
    label->addSpacing(8);
    auto *sizeLabel = new TonedLabel(size, TonedLabel::Tone::secondary, fold);
    sizeLabel->setFont(sizeFont());
    label->addWidget(sizeLabel);
    // Set after the labels have been added, because the hint is that of the filled layout.
    fold->setMinimumHeight(std::max(fold->sizeHint().height(), label->sizeHint().height()));
    const QUuid id = space.id;
    // Reads the fold state at click time instead of capturing the value used for drawing, so the
    // click flips whatever the model holds then. The chevron and note rows follow with the rebuild
    // on stateChanged.
    connect(fold, &QAbstractButton::clicked, this, [this, id] {
        model().setSpaceExpanded(id, !model().state().expandedSpaceIDs.contains(id));
    });

    auto *controls = new QWidget(entry);
    auto *buttons = buttonRow(controls);
    auto *rename = new SettingsActionButton(QStringLiteral("Rename"), SettingsActionButton::Kind::secondary, false, controls);
    rename->setObjectName(QStringLiteral("renameSpace"));
    connect(rename, &QPushButton::clicked, this, [this, id] { model().openSpaceEditor(id); });
    buttons->addWidget(rename);
    auto *archive = archived
                        ? new SettingsIconButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Restore ") + space.name, false, controls)
                        : new SettingsIconButton(QStringLiteral("archivebox"), QStringLiteral("Archive ") + space.name, false, controls);
    archive->setObjectName(archived ? QStringLiteral("restoreSpace") : QStringLiteral("archiveSpace"));
    // The direction is fixed when the button is made. Once the space has moved between the lists,
    // the rebuild makes a new button with the opposite action.
    connect(archive, &QToolButton::clicked, this, [this, id, archived] {
        archived ? store().unarchiveSpace(id) : store().archiveSpace(id);
    });
    buttons->addWidget(archive);
    auto *trash = new SettingsIconButton(QStringLiteral("trash"), QStringLiteral("Move ") + space.name + QStringLiteral(" to Trash"),
                                         false, controls);
    trash->setObjectName(QStringLiteral("trashSpace"));
    // Keeps the last space in place, as the caption at the foot of the page promises. With two
    // spaces in the library both can be moved; once one has gone the count is 1, and the rebuilt
    // button is disabled.
    trash->setEnabled(store().library().spaces.size() > 1);
    // Deleting a space goes through the model as a pending request, whereas the note buttons below
    // call the store directly.
    connect(trash, &QToolButton::clicked, this, [this, id] { model().requestDeletion(PendingDeletion::space(id)); });
    buttons->addWidget(trash);

    auto *row = new QWidget(entry);
    row->setMinimumHeight(58);
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(18, 13, 18, 13);
    auto *arrangement = new SettingsRowLayout();
    arrangement->addWidget(fold);
    arrangement->addWidget(controls);
    rowLayout->addLayout(arrangement);
    column->addWidget(row);

    if (unfolded) {
        column->addWidget(new SettingsDivider(entry));
        if (space.notes.isEmpty()) {
            auto *none = caption(QStringLiteral("No notes in this space"), entry);
            none->setObjectName(QStringLiteral("noNotesInSpace"));
            // The left margin of 42 brings the text roughly under the space's name, which starts
            // at 18 + 12 + 11 = 41: row margin, chevron width and spacing. The note rows use the
            // same indent.
            none->setContentsMargins(42, 16, 18, 16);
            column->addWidget(none);
        }
        bool first = true;
        for (const Note &note : space.notes) {
            // Dividers go between notes, not after them: three notes get two. The one above the
            // first note was added before the loop.
            if (!first)
                column->addWidget(new SettingsDivider(entry));
            first = false;
            auto *noteRow = new QWidget(entry);
            noteRow->setObjectName(QStringLiteral("noteRow"));
            noteRow->setMinimumHeight(44);
            auto *h = new QHBoxLayout(noteRow);
            h->setContentsMargins(42, 9, 18, 9);
            h->setSpacing(10);
            const QString title = NoteTitles::title(note);
            auto *titleLabel = new QLabel(title, noteRow);
            titleLabel->setFont(AppDesign::TypeStyle::body());
            h->addWidget(titleLabel, 1);
            auto *noteSize = new TonedLabel(SettingsFormat::byteCount(store().contentBytes(note)),
                                            TonedLabel::Tone::secondary, noteRow);
            noteSize->setFont(sizeFont());
            h->addWidget(noteSize);
            auto *remove = new SettingsIconButton(QStringLiteral("trash"), QStringLiteral("Move ") + title + QStringLiteral(" to Trash"),
                                                  false, noteRow);
            remove->setObjectName(QStringLiteral("trashNote"));
            // Copied out because the note belongs to a list that is gone by the time the button is
            // clicked.
            const QUuid noteID = note.id;
            connect(remove, &QToolButton::clicked, this, [this, noteID] { store().deleteNote(noteID); });
            h->addWidget(remove);
            column->addWidget(noteRow);
        }
    }
    return entry;
}

// --- Trash page -------------------------------------------------------------------------------

TrashPage::TrashPage(SettingsWindowModel &model, QWidget *parent) : StoreFollowingPage(model, parent)
{
    rebuild();
}

void TrashPage::build(QVBoxLayout *layout)
{
    QWidget *host = layout->parentWidget();
    // The order of this list ties the menu to the setting: titles are made from it in order, and
    // the chosen index is looked up in it again. A new choice added here therefore appears in
    // both.
    const QList<TrashRetention> retentions = {TrashRetention::oneWeek, TrashRetention::thirtyDays,
                                              TrashRetention::ninetyDays, TrashRetention::never};
    QStringList titles;
    for (TrashRetention r : retentions)
        titles << Enums::title(r);
    auto *menu = new SettingsChoiceMenu(titles, int(retentions.indexOf(store().trashRetention())),
                                        QStringLiteral("Trash retention"), host);
    menu->setObjectName(QStringLiteral("trashRetentionMenu"));
    connect(menu, &SettingsChoiceMenu::chosen, this, [this, retentions](int index) {
        // Index 1, for example, stores thirtyDays. An index outside the list falls back to never,
        // the choice that does not clear Trash on a timer.
        store().setTrashRetention(retentions.value(index, TrashRetention::never));
    });
    auto *retention = new SettingsSection(QStringLiteral("Retention"), host);
    retention->addRow(new SettingsRow(QStringLiteral("Clear Trash"),
                                      QStringLiteral("Automatically remove deleted items after this time."), menu, retention));
    layout->addWidget(retention);

    const Library &library = store().library();
    // The retention section above is shown either way. With nothing deleted, the page ends here
    // with the placeholder, so the "Empty Trash…" button is not offered.
    if (library.trashedNotes.isEmpty() && library.trashedSpaces.isEmpty()) {
        auto *surface = new SettingsSurfaceFrame(host);
        auto *inside = new QVBoxLayout(surface);
        inside->setContentsMargins(0, 0, 0, 0);
        inside->addWidget(new AppEmptyState(QStringLiteral("trash"), QStringLiteral("Trash is empty"),
                                            QStringLiteral("Deleted notes and spaces appear here until they are cleared."),
                                            surface));
        layout->addWidget(surface);
        return;
    }

    auto *header = new QWidget(host);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto *recent = new TonedLabel(QStringLiteral("Recently deleted"), TonedLabel::Tone::secondary, header);
    recent->setFont(AppDesign::TypeStyle::section());
    headerRow->addWidget(recent);
    headerRow->addStretch(1);
    auto *empty = new SettingsActionButton(QStringLiteral("Empty Trash…"), SettingsActionButton::Kind::secondary, true, header);
    empty->setObjectName(QStringLiteral("emptyTrashButton"));
    connect(empty, &QPushButton::clicked, this, [this] { model().requestDeletion(PendingDeletion::emptyTrash()); });
    headerRow->addWidget(empty);
    layout->addWidget(header);

    // Makes the button pair for one deleted item, shared by the note and space sections. Restoring
    // acts on the store right away, while deleting for good goes to the model as a request. Both
    // connections use the pair's own widget as context, so they end when it is destroyed.
    const auto restoreAndDelete = [](QWidget *parent, const QString &deleteLabel, std::function<void()> restore,
                                     std::function<void()> requestDelete) {
        auto *controls = new QWidget(parent);
        auto *row = buttonRow(controls);
        auto *restoreButton =
            new SettingsActionButton(QStringLiteral("Restore"), SettingsActionButton::Kind::secondary, false, controls);
        restoreButton->setObjectName(QStringLiteral("restoreButton"));
        QObject::connect(restoreButton, &QPushButton::clicked, controls, std::move(restore));
        row->addWidget(restoreButton);
        auto *deleteButton = new SettingsIconButton(QStringLiteral("trash"), deleteLabel, true, controls);
        deleteButton->setObjectName(QStringLiteral("deleteForeverButton"));
        QObject::connect(deleteButton, &QToolButton::clicked, controls, std::move(requestDelete));
        row->addWidget(deleteButton);
        return controls;
    };

    if (!library.trashedNotes.isEmpty()) {
        auto *notes = new SettingsSection(QStringLiteral("Notes"), host);
        notes->setObjectName(QStringLiteral("trashedNotesSection"));
        for (const TrashedNote &trashed : library.trashedNotes) {
            const QString title = NoteTitles::title(trashed.note);
            const QUuid id = trashed.note.id;
            // Converted to local time before formatting, so the date is the user's own day:
            // something deleted at 23:30 UTC shows the following day's date in UTC+2.
            const QString detail = QStringLiteral("From ") + trashed.sourceSpaceName + QStringLiteral(" · ")
                                   + SettingsFormat::abbreviatedDate(trashed.deletedAt.toDateTime().toLocalTime());
            notes->addRow(new SettingsRow(
                title, detail,
                restoreAndDelete(
                    notes, QStringLiteral("Delete ") + title + QStringLiteral(" permanently"),
                    [this, id] { store().restoreNote(id); },
                    [this, id] { model().requestDeletion(PendingDeletion::noteForever(id)); }),
                notes));
        }
        layout->addWidget(notes);
    }
    if (!library.trashedSpaces.isEmpty()) {
        auto *spaces = new SettingsSection(QStringLiteral("Spaces"), host);
        spaces->setObjectName(QStringLiteral("trashedSpacesSection"));
        for (const TrashedSpace &trashed : library.trashedSpaces) {
            const QUuid id = trashed.id;
            const QString detail =
                QStringLiteral("Deleted ") + SettingsFormat::abbreviatedDate(trashed.deletedAt.toDateTime().toLocalTime());
            spaces->addRow(new SettingsRow(
                trashed.name, detail,
                restoreAndDelete(
                    spaces, QStringLiteral("Delete ") + trashed.name + QStringLiteral(" permanently"),
                    [this, id] { store().restoreSpace(id); },
                    [this, id] { model().requestDeletion(PendingDeletion::spaceForever(id)); }),
                spaces));
        }
        layout->addWidget(spaces);
    }
}

// --- Shortcut recorder ------------------------------------------------------------------------

namespace {
// Holding Ctrl to type Ctrl+F sends a key press for Ctrl first. The recorder uses this test to
// wait for the key that follows; Caps Lock and Num Lock are passed over in the same way.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}
}  // namespace

// The recording logic sits in m_state, which reaches the store through two callbacks: one checks a
// proposed binding, the other writes it. Both look up m_store and m_kind through this, so m_state
// must not be copied to something that outlives the recorder.
ShortcutRecorder::ShortcutRecorder(NoteStore &store, RecordableShortcuts::Kind kind, QWidget *parent)
    : QWidget(parent), m_store(store), m_kind(kind),
      m_state(
          RecordableShortcuts::defaultBinding(kind),
          [this](const KeyboardShortcutBinding &b) { return RecordableShortcuts::validate(m_store, m_kind, b); },
          [this](const KeyboardShortcutBinding &b) { RecordableShortcuts::store(m_store, m_kind, b); })
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout();
    row->setSpacing(6);
    row->addStretch(1);
    m_record = new QPushButton(this);
    m_record->setObjectName(QStringLiteral("recordShortcut"));
    QFont mono = FontHelper::monospacedFont(11, QFont::DemiBold);
    m_record->setFont(mono);
    m_record->setCursor(Qt::PointingHandCursor);
    // A second click while recording cancels it, since the button toggles whatever state m_state
    // reports.
    connect(m_record, &QPushButton::clicked, this, [this] { setRecording(!m_state.isRecording()); });
    row->addWidget(m_record);
    m_restore = new QPushButton(this);
    m_restore->setObjectName(QStringLiteral("restoreShortcut"));
    SymbolCatalog::showOn(m_restore, QStringLiteral("arrow.counterclockwise"), [](const QWidget &w) { return settingsSecondary(&w); });
    m_restore->setFixedSize(26, 26);
    m_restore->setFlat(true);
    m_restore->setToolTip(QStringLiteral("Restore default"));
    m_restore->setAccessibleName(QStringLiteral("Restore default shortcut"));
    // Recording ends first, so the application-wide filter is gone before the default is put back.
    connect(m_restore, &QPushButton::clicked, this, [this] {
        setRecording(false);
        m_state.restoreDefault();
        refresh();
    });
    row->addWidget(m_restore);
    column->addLayout(row);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("recordingError"));
    m_error->setFont(AppDesign::TypeStyle::caption());
    // One short sentence, on one line: the row takes its whole width and height (a wrapped label reports
    // a height for a width the row never gives it, and the row cut it off).
    m_error->setWordWrap(false);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(220, 50, 47));
    m_error->setPalette(red);
    column->addWidget(m_error, 0, Qt::AlignRight);
    // Listens for the three recordable shortcuts, not just its own. refresh() reads this
    // recorder's binding again, so a change to one of the others merely redraws the same text.
    connect(&m_store, &NoteStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingKeys::globalShortcut || key == SettingKeys::newNoteShortcut || key == SettingKeys::searchShortcut)
            refresh();
    });
    refresh();
}

// Covers a page torn down in the middle of a recording: the filter comes off the application and
// recordingChanged(false) still reaches its listeners. The child widgets that refresh() touches
// exist until the QWidget destructor runs.
ShortcutRecorder::~ShortcutRecorder()
{
    setRecording(false);
}

// The one place that starts and stops recording, keeping m_state, the event filter and the signal
// in step.
void ShortcutRecorder::setRecording(bool recording)
{
    // Both flags are compared because they can differ. When keyDown() ends a recording by itself,
    // isRecording() is already false while the filter is still installed, so setRecording(false)
    // must go on to remove it. When nothing differs, the signal is not sent and the widgets are
    // just refreshed.
    if (recording == m_state.isRecording() && recording == m_filterInstalled) {
        refresh();
        return;
    }
    if (recording) {
        m_state.startRecording();
        if (!m_filterInstalled) {
            // A filter on the application object sees events before the widgets they are meant
            // for, so recording works wherever the focus is.
            qApp->installEventFilter(this);
            m_filterInstalled = true;
        }
    } else {
        m_state.stopRecording();
        if (m_filterInstalled) {
            qApp->removeEventFilter(this);
            m_filterInstalled = false;
        }
    }
    // Sent after the state and the filter have both changed, so a listener finds the recorder
    // settled.
    emit recordingChanged(recording);
    refresh();
}

// Redraws the button and error from the stored binding and m_state, keeping no copy of its own. It
// changes neither, so it can be called at any point.
void ShortcutRecorder::refresh()
{
    const KeyboardShortcutBinding current = RecordableShortcuts::current(m_store, m_kind);
    m_record->setText(m_state.recordLabel(current));
    m_record->setAccessibleName(m_state.recordAccessibleName(current));
    const QColor fg = m_state.isRecording() ? AppDesign::Colours::accent(palette()) : GlassPainter::primary(palette(), 0.9);
    m_record->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; padding: 6px 9px; color: %1; "
                                           "background-color: rgba(%2, %3, %4, %5); }")
                                .arg(fg.name())
                                .arg(GlassPainter::primary(palette(), 1).red())
                                .arg(GlassPainter::primary(palette(), 1).green())
                                .arg(GlassPainter::primary(palette(), 1).blue())
                                .arg(m_state.isRecording() ? 0.13 : 0.08));
    m_error->setText(m_state.recordingError().value_or(QString()));
    // A hidden label takes no room in the layout, so the row grows by the error line just while
    // there is an error to read.
    m_error->setVisible(m_state.recordingError().has_value());
}

// While idle, events pass through untouched. While recording, key presses and shortcut overrides
// stop here; other events, key releases and mouse clicks included, go on to their targets, which
// is why the record button can still be clicked to cancel.
bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_state.isRecording())
        return QWidget::eventFilter(watched, event);
    // Qt sends this event before it matches a key against shortcuts. Accepting it makes Qt deliver
    // the same key as an ordinary KeyPress, which the code below records.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();  // so that Ctrl+F is recorded, not triggered
        return true;
    }
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (isModifierKey(key->key()))
        return true;  // modifiers alone record nothing
    // Escape is mapped directly to the code m_state defines for it. For other keys the keypad flag
    // is passed along, because Qt gives a digit the same key value on the keypad and in the top
    // row.
    std::optional<quint32> code;
    if (key->key() == Qt::Key_Escape)
        code = ShortcutRecorderState::escapeKeyCode;
    else
        code = KeyCodes::codeForQtKey(Qt::Key(key->key()), key->modifiers().testFlag(Qt::KeypadModifier));
    const bool written = m_state.keyDown(code, KeyCodes::maskFromQt(key->modifiers()));
    // keyDown() may have ended the recording, and the filter then has to come off too. If it is
    // still recording, the filter stays for another try and the refresh below shows an error if
    // there is one.
    if (!m_state.isRecording())
        setRecording(false);
    Q_UNUSED(written);
    refresh();
    return true;  // every key press is consumed while recording
}

// Leaving the page or closing the window hides the recorder. Without this the filter would go on
// swallowing the application's key presses with nothing visible to stop it.
void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    setRecording(false);
}

// --- Keyboard page ----------------------------------------------------------------------------

namespace {
// A plain label for shortcuts that are shown but cannot be recorded here. The tint is the primary
// colour at 8 percent opacity, taken from the parent's palette when the chip is made.
QLabel *keyChip(const QString &keys, QWidget *parent)
{
    auto *chip = new QLabel(keys, parent);
    chip->setFont(FontHelper::monospacedFont(11, QFont::Medium));
    chip->setAccessibleName(QStringLiteral("Shortcut ") + keys);
    const QColor base = GlassPainter::primary(parent->palette(), 1);
    chip->setStyleSheet(QStringLiteral("QLabel { border-radius: 7px; padding: 5px 9px; background-color: rgba(%1, %2, %3, 0.08); }")
                            .arg(base.red())
                            .arg(base.green())
                            .arg(base.blue()));
    return chip;
}

QString pair(const KeyboardShortcutBinding &a, const KeyboardShortcutBinding &b)
{
    return a.display() + QStringLiteral(" / ") + b.display();
}
}  // namespace

// Needs a model with a store, since the pointer is dereferenced at once; libraryPagesFactory
// checks this first. Unlike the other two pages it is not rebuilt on changes, which would destroy
// a recorder while it is recording.
KeyboardPage::KeyboardPage(SettingsWindowModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    NoteStore &store = *model.store();
    using B = KeyboardShortcutBinding;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The three notices start without text. The refresh calls at the end of the constructor fill
    // them in or hide them, and the signals keep them current afterwards.
    m_warning = new InlineNotice({QString(), FeedbackTone::warning}, this);
    m_warning->setObjectName(QStringLiteral("globalShortcutWarning"));
    column->addWidget(m_warning);
    m_configuration = new InlineNotice({QString(), FeedbackTone::warning}, this);
    m_configuration->setObjectName(QStringLiteral("keyboardConfigurationIssue"));
    column->addWidget(m_configuration);
    m_desktopNotice = new InlineNotice({QString(), FeedbackTone::information}, this);
    m_desktopNotice->setObjectName(QStringLiteral("desktopShortcutNotice"));
    column->addWidget(m_desktopNotice);

    auto *essentials = new SettingsSection(QStringLiteral("Essentials"), this);
    using Kind = RecordableShortcuts::Kind;
    const auto recorderRow = [&](Kind kind, std::optional<QString> detail = std::nullopt) {
        auto *recorder = new ShortcutRecorder(store, kind, essentials);
        recorder->setObjectName(QStringLiteral("recorder-") + RecordableShortcuts::name(kind));
        // Passes the start and end of recording on to the window model, so it knows when key
        // presses are being captured.
        connect(recorder, &ShortcutRecorder::recordingChanged, &m_model, &SettingsWindowModel::shortcutRecordingChanged);
        return new SettingsRow(RecordableShortcuts::name(kind), detail, recorder, essentials);
    };
    // Through the portal the desktop has the last word on the key: the row says which one it took.
    m_showHideRow = recorderRow(Kind::showHide, ShortcutService::showHideDetail(ShortcutService::shared().state()));
    m_showHideRow->setObjectName(QStringLiteral("showHideRow"));
    essentials->addRow(m_showHideRow);
    auto *doublePress = new ToggleSwitch(QStringLiteral("Double-press Ctrl"), essentials);
    doublePress->setObjectName(QStringLiteral("doublePressSwitch"));
    doublePress->setChecked(store.doubleCommandEnabled());
    connect(doublePress, &QAbstractButton::toggled, &store, &NoteStore::setDoubleCommandEnabled);
    // Brings changes made elsewhere back to the switch. setChecked() would emit toggled when the
    // value differs, which is wired to write the setting again, hence the quiet variant. The
    // switch is the context object, so the connection ends with it.
    connect(&store, &NoteStore::settingChanged, doublePress, [doublePress, &store](const QString &key) {
        if (key == SettingKeys::doubleCommand)
            doublePress->setCheckedQuietly(store.doubleCommandEnabled());
    });
    m_doublePressRow = new SettingsRow(QStringLiteral("Double-press Ctrl"),
                                       ShortcutService::doublePressDetail(ShortcutService::shared().state()), doublePress,
                                       essentials);
    m_doublePressRow->setObjectName(QStringLiteral("doublePressRow"));
    essentials->addRow(m_doublePressRow);
    essentials->addRow(recorderRow(Kind::newNote));
    essentials->addRow(recorderRow(Kind::search));
    essentials->addRow(new SettingsRow(QStringLiteral("Return to the note list"), std::nullopt,
                                       keyChip(B{53, 0}.display(), essentials), essentials));
    column->addWidget(essentials);

    auto *navigation = new SettingsSection(QStringLiteral("Navigation & writing"), this);
    const quint32 ctrl = B::commandMask, ctrlAlt = B::commandMask | B::optionMask;
    // Fixed shortcuts, listed for reference. The second value in each binding is its modifier
    // mask, and display() turns the binding into text; the slash is typed as a literal.
    const QList<std::pair<QString, QString>> keys = {
        {QStringLiteral("Previous or next space"), pair(B{123, ctrlAlt}, B{124, ctrlAlt})},
        {QStringLiteral("Adjust list or note text size"), pair(B{24, ctrl}, B{27, ctrl})},
        {QStringLiteral("Reset list or note text size"), B{29, ctrl}.display()},
        {QStringLiteral("Add a block in a note"), QStringLiteral("/")},
    };
    for (const auto &[title, text] : keys)
        navigation->addRow(new SettingsRow(title, std::nullopt, keyChip(text, navigation), navigation));
    column->addWidget(navigation);
    column->addWidget(caption(QStringLiteral("Select a shortcut to record a new one. The show/hide shortcut works from "
                                             "anywhere. Double-press Ctrl is optional and works when enabled above."),
                              this));

    connect(&store, &NoteStore::globalShortcutWarningChanged, this, &KeyboardPage::refreshNotices);
    connect(&store, &NoteStore::settingChanged, this, &KeyboardPage::refreshNotices);
    // The desktop's state can change while the page is open, so the rows that depend on it are
    // updated in place.
    connect(&ShortcutService::shared(), &ShortcutService::changed, this, &KeyboardPage::refreshDesktopService);
    // Both run once by hand, because the signals report later changes and not the state the page
    // opens with.
    refreshNotices();
    refreshDesktopService();
}

// Brings the notice, the show/hide row and the double-press row in line with the service's state.
// The user's saved settings are not touched.
void KeyboardPage::refreshDesktopService()
{
    const ShortcutServiceState &state = ShortcutService::shared().state();
    const auto notice = ShortcutService::notice(state);
    m_desktopNotice->setVisible(notice.has_value());
    if (notice)
        m_desktopNotice->setFeedback({*notice, FeedbackTone::information});
    if (const auto detail = ShortcutService::showHideDetail(state))
        m_showHideRow->setDetail(*detail);
    // Where only the desktop's own shortcut reaches Quillnest, the recorded combination does nothing:
    // the row names what works instead of offering it.
    const bool desktopCommand = state.showHide == ShortcutServiceState::ShowHide::desktopCommand;
    // Must come after the general detail above: both set the same text, and the later call wins.
    if (desktopCommand)
        m_showHideRow->setDetail(ShortcutService::showHideKeys(state, QString()));
    m_showHideRow->control()->setVisible(!desktopCommand);
    m_doublePressRow->setDetail(ShortcutService::doublePressDetail(state));
    // The switch is disabled, not hidden, so the user can still see the setting and read in the
    // detail text how it stands.
    m_doublePressRow->control()->setEnabled(state.doublePressAvailable);
}

// Asks the store for both problems each time, so a notice disappears as soon as its cause is gone.
// It runs on every setting change, since editing one shortcut can create or clear an issue.
void KeyboardPage::refreshNotices()
{
    NoteStore &store = *m_model.store();
    const auto warning = store.globalShortcutWarning();
    m_warning->setVisible(warning.has_value());
    if (warning)
        m_warning->setFeedback({*warning, FeedbackTone::warning});
    const auto issue = RecordableShortcuts::configurationIssue(store);
    m_configuration->setVisible(issue.has_value());
    if (issue)
        m_configuration->setFeedback({*issue, FeedbackTone::warning});
}

// Returns null when there is no store or when the page is not one of these three, so the caller
// has to handle null. Otherwise the new page belongs to the given parent.
QWidget *libraryPagesFactory(SettingsPage page, SettingsWindowModel &model, QWidget *parent)
{
    if (!model.store())
        return nullptr;
    switch (page) {
    case SettingsPage::spaces:
        return new SpacesPage(model, parent);
    case SettingsPage::keyboard:
        return new KeyboardPage(model, parent);
    case SettingsPage::trash:
        return new TrashPage(model, parent);
    default:
        return nullptr;
    }
}

}  // namespace Inkbay
