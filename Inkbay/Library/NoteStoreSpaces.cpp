/*
 * Keeps the library's list of spaces: selecting, creating, renaming, reordering and archiving
 * them, and moving notes between them. Methods look a space up by id in m_library.spaces and
 * change it in place, then publish and save themselves or hand that to selectSpace or
 * commitLibraryEdit. Archiving and unarchiving capture the state before the first write and record
 * it afterwards, while creating a space forgets the history. Where the selected space changes, the
 * draft and the note selection are dropped first.
 */
#include "Inkbay/Library/NoteStore.h"

#include <QRandomGenerator>

namespace Inkbay {

namespace {
QString trimmedName(const QString &name)
{
    return name.trimmed();
}
}  // namespace

const Space *NoteStore::findSpace(const QUuid &id) const
{
    for (const Space &space : m_library.spaces)
        if (space.id == id)
            return &space;
    return nullptr;
}

// The loop over the non-const list detaches it from any copy sharing its storage. The pointer
// holds only until spaces are added, removed or the list is shared and written again.
Space *NoteStore::spaceWithID(const QUuid &id)
{
    for (Space &space : m_library.spaces)
        if (space.id == id)
            return &space;
    return nullptr;
}

void NoteStore::publishLibrary()
{
    // Raised before the signal, so a slot called directly already sees the new count.
    ++m_changeCount;
    emit libraryChanged();
}

void NoteStore::selectSpace(const QUuid &id)
{
    if (!spaceWithID(id))
        return;
    discardDraft();
    clearSelection();
    m_library.selectedSpace = id;
    synchronizeSpaceNavigation();
    publishLibrary();
    saveNow();
}

void NoteStore::showArchivedSpaces()
{
    discardDraft();
    clearSelection();
    setSpaceNavigation(SpaceNavigation::archiveList);
}

// Prefers the space last shown as active, then the first unarchived one in list order. With every
// space archived, the selected space is left alone here, but the navigation still switches and the
// library is saved.
void NoteStore::showActiveSpaces()
{
    discardDraft();
    clearSelection();
    std::optional<QUuid> target;
    for (const Space &space : m_library.spaces)
        if (!space.isArchived && space.id == m_lastActiveSpaceID)
            target = space.id;
    if (!target)
        for (const Space &space : m_library.spaces)
            if (!space.isArchived) {
                target = space.id;
                break;
            }
    if (target) {
        m_library.selectedSpace = target;
        m_lastActiveSpaceID = target;
        publishLibrary();
    }
    setSpaceNavigation(SpaceNavigation::active);
    saveNow();
}

void NoteStore::createSpace(const QString &name, bool before)
{
    if (m_loadFailed)
        return;
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return;
    Space space;
    space.id = m_env.newID();
    space.name = trimmed;
    space.icon = suggestedSpaceIcon();
    if (before)
        m_library.spaces.prepend(space);
    else
        m_library.spaces.append(space);
    // No publish or save follows here, because selectSpace does both; the space must be in the
    // list by then or selectSpace returns early.
    forgetLibraryHistory();
    selectSpace(space.id);
}

void NoteStore::renameSpace(const QString &name, std::optional<QUuid> spaceID)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return;
    Space *space = spaceWithID(spaceID.value_or(currentSpace().id));
    if (!space)
        return;
    space->name = trimmed;
    commitLibraryEdit(SaveTiming::now);
}

// An empty icon is accepted and clears the one the space had.
void NoteStore::setSpaceIcon(const std::optional<SpaceIcon> &icon, const QUuid &spaceID)
{
    if (m_loadFailed)
        return;
    Space *space = spaceWithID(spaceID);
    if (!space)
        return;
    space->icon = icon;
    commitLibraryEdit(SaveTiming::now);
}

// Picks at random among the choices no space uses yet, archived spaces included. Once all are
// taken, the full set is offered again, so icons can repeat.
std::optional<SpaceIcon> NoteStore::suggestedSpaceIcon() const
{
    QSet<SpaceIcon> used;
    for (const Space &space : m_library.spaces)
        if (space.icon)
            used.insert(*space.icon);
    QList<SpaceIcon> candidates;
    for (const SpaceIcon &icon : SpaceIcon::newSpaceEmojiChoices())
        if (!used.contains(icon))
            candidates.append(icon);
    if (candidates.isEmpty())
        candidates = SpaceIcon::newSpaceEmojiChoices();
    // Must come before the draw, since bounded() needs a range above zero; it yields 0 to size -
    // 1.
    if (candidates.isEmpty())
        return std::nullopt;
    return candidates.at(QRandomGenerator::global()->bounded(int(candidates.size())));
}

// The destination counts active spaces only, with the moved one already taken out. For A B C,
// moving A to 1 gives B A C, and any destination of 2 or more gives B C A. Returns true only if
// the order changed.
bool NoteStore::moveActiveSpace(const QUuid &id, qsizetype destination)
{
    if (m_loadFailed)
        return false;
    QList<Space> active = activeSpaces();
    const auto from = std::find_if(active.cbegin(), active.cend(), [&](const Space &s) { return s.id == id; });
    if (from == active.cend())
        return false;
    const qsizetype formerIndex = from - active.cbegin();
    const Space moved = active.takeAt(formerIndex);
    const qsizetype target = std::clamp<qsizetype>(destination, 0, active.size());
    if (target == formerIndex)
        return false;
    active.insert(target, moved);
    // Archived spaces keep their positions; the active ones fill the other slots in the new order.
    qsizetype next = 0;
    // With A, archived X and B, moving A to 1 makes the active order B A, and the list becomes B X
    // A.
    for (Space &space : m_library.spaces)
        if (!space.isArchived)
            space = active.at(next++);
    commitLibraryEdit(SaveTiming::now);
    return true;
}

void NoteStore::archiveSpace(const QUuid &id)
{
    if (m_loadFailed)
        return;
    const Space *found = findSpace(id);
    if (!found || found->isArchived)
        return;
    const HistoryState before = captureState();
    // Looked up anew after the snapshot: this non-const access may detach the list, and the
    // pointer found would then refer to the old storage.
    Space *space = spaceWithID(id);
    space->isArchived = true;
    const QString name = space->name;
    if (m_library.selectedSpace == id) {
        discardDraft();
        clearSelection();
        const qsizetype index = std::find_if(m_library.spaces.cbegin(), m_library.spaces.cend(),
                                             [&](const Space &s) { return s.id == id; }) - m_library.spaces.cbegin();
        std::optional<QUuid> replacement;
        // The nearest unarchived space after this one is taken, and only if there is none, the
        // nearest before it. For A, B and archived C, archiving B selects A.
        for (qsizetype i = index + 1; i < m_library.spaces.size() && !replacement; ++i)
            if (!m_library.spaces[i].isArchived)
                replacement = m_library.spaces[i].id;
        for (qsizetype i = index - 1; i >= 0 && !replacement; --i)
            if (!m_library.spaces[i].isArchived)
                replacement = m_library.spaces[i].id;
        if (replacement) {
            m_library.selectedSpace = replacement;
            synchronizeSpaceNavigation();
        } else {
            setSpaceNavigation(SpaceNavigation::archiveList);
        }
    }
    publishLibrary();
    saveNow();
    const QUuid entry = recordLibraryAction(before);
    setLibraryActionFeedback(LibraryActionFeedback{entry, QStringLiteral("“%1” archived").arg(name), QStringLiteral("archivebox")});
}

void NoteStore::unarchiveSpace(const QUuid &id)
{
    if (m_loadFailed)
        return;
    const Space *found = findSpace(id);
    if (!found || !found->isArchived)
        return;
    const HistoryState before = captureState();
    spaceWithID(id)->isArchived = false;
    // The navigation needs to follow only when this very space is on show as an archived one.
    if (m_library.selectedSpace == id && m_spaceNavigation == SpaceNavigation::archivedSpace)
        synchronizeSpaceNavigation();
    publishLibrary();
    saveNow();
    recordLibraryAction(before);
}

bool NoteStore::moveNotes(const QSet<QUuid> &noteIDs, const QUuid &from, const QUuid &to)
{
    if (m_loadFailed || noteIDs.isEmpty() || from == to)
        return false;
    Space *source = spaceWithID(from);
    Space *destination = spaceWithID(to);
    if (!source || !destination)
        return false;
    // Both halves keep the source order whatever the order of the set, and the moved notes land in
    // front of those already in the destination. They leave their groups behind, and a group left
    // empty goes too.
    QList<Note> moving;
    QList<Note> staying;
    for (const Note &note : source->notes)
        (noteIDs.contains(note.id) ? moving : staying).append(note);
    if (moving.isEmpty())
        return false;
    source->notes = staying;
    for (NoteGroup &group : source->groups)
        group.noteIDs.removeIf([&](const QUuid &id) { return noteIDs.contains(id); });
    source->groups.removeIf([](const NoteGroup &g) { return g.noteIDs.isEmpty(); });
    destination->notes = moving + destination->notes;
    if (m_selectedNote && std::any_of(moving.cbegin(), moving.cend(), [&](const Note &n) { return n.id == *m_selectedNote; }))
        clearSelection();
    commitLibraryEdit(SaveTiming::now);
    return true;
}

}  // namespace Inkbay
