// The road of one edit through the store: which note is open, the draft a new or emptied note
// lives in, loading deferred content before a note opens, and storing what the editor hands back.

#include "Inkbay/Library/NoteStore.h"

#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/Library/LibraryDatabase.h"
#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/RichText/Rtfd.h"
#include "Inkbay/Platform/ErrorDescription.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace Inkbay {

namespace {

const QString editNotSavedText = QStringLiteral("This edit could not be saved: ");
const QString noteNotOpenedText = QStringLiteral("This note could not be opened: ");

// Loading and releasing content only ever moves it between memory and the deferred form.
bool sameDeferral(const Note &a, const Note &b)
{
    return a.deferredRichTextByteCount == b.deferredRichTextByteCount && a.deferredImageIDs == b.deferredImageIDs;
}

// A lone half of a character pair (an edit that cut one in two) has no UTF-8: the note's text would
// be stored with "?" in its place while its rich text kept the half. Both are made from one string, in
// which such a half is the replacement character, with the attributes it had.
RichText::AttributedString withWholeCharacters(const RichText::AttributedString &content)
{
    const QString &text = content.string();
    std::optional<RichText::AttributedString> mended;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        if (!mended)
            mended = content;
        mended->replaceCharacters({i, 1}, QString(QChar(QChar::ReplacementCharacter)));
    }
    return mended ? *mended : content;
}

}  // namespace

void NoteStore::setSelectedNote(std::optional<QUuid> id)
{
    if (m_selectedNote == id)
        return;
    m_selectedNote = id;
    setLibraryActionFeedback(std::nullopt);
    emit selectedNoteChanged();
}

std::optional<Note> NoteStore::note() const
{
    if (!m_selectedNote || m_library.spaces.isEmpty())
        return std::nullopt;
    const Space &space = currentSpace();
    if (m_draftNote && m_draftSpace == space.id && m_draftNote->id == *m_selectedNote)
        return m_draftNote;
    for (const Note &n : space.notes)
        if (n.id == *m_selectedNote)
            return n;
    return std::nullopt;
}

void NoteStore::discardDraft()
{
    const std::optional<Note> dropped = m_draftNote;
    m_draftNote.reset();
    m_draftSpace.reset();
    m_draftIndex = 0;
    if (!dropped)
        return;
    emit draftNoteChanged();
    forgetDroppedNote(dropped->id);
}

void NoteStore::forgetDroppedNote(const QUuid &id)
{
    // An emptied library note that is dropped never comes back, so no group may keep naming it.
    for (const Space &space : std::as_const(m_library.spaces))
        for (const Note &n : space.notes)
            if (n.id == id)
                return;
    bool changed = false;
    for (Space &space : m_library.spaces)
        for (NoteGroup &group : space.groups)
            changed |= group.noteIDs.removeAll(id) > 0;
    if (!changed)
        return;
    publishLibrary();
    if (!m_loadFailed)
        scheduleSave();
}

void NoteStore::createNote()
{
    if (m_loadFailed || isShowingSpaceOverview())
        return;
    discardDraft();
    m_draftNote = Note::make(m_env.newID(), m_env.clock());
    m_draftSpace = currentSpace().id;
    m_draftIndex = 0;
    emit draftNoteChanged();
    setSelectedNote(m_draftNote->id);
}

void NoteStore::back()
{
    discardDraft();
    setSelectedNote(std::nullopt);
    saveNow();
}

bool NoteStore::prepareNoteForEditing(const QUuid &id)
{
    if (m_loadFailed)
        return false;
    finishBackgroundSave();
    if (m_draftNote && m_draftSpace && m_draftNote->id == id && !m_library.spaces.isEmpty()
        && *m_draftSpace == currentSpace().id)
        return true;

    qsizetype spaceAt = -1;
    qsizetype noteAt = -1;
    for (qsizetype s = 0; s < m_library.spaces.size() && spaceAt < 0; ++s) {
        const QList<Note> &notes = m_library.spaces[s].notes;
        for (qsizetype n = 0; n < notes.size(); ++n) {
            if (notes[n].id == id) {
                spaceAt = s;
                noteAt = n;
                break;
            }
        }
    }
    if (spaceAt < 0 || !m_database)
        return false;

    if (!m_dirtyNoteIDs.isEmpty()) {
        saveNow();
        if (m_saveError)
            return false;
    }

    Note opened = m_library.spaces[spaceAt].notes[noteAt];
    bool loaded = true;
    if (!opened.deferredImageIDs.isEmpty()) {
        Note copy = opened;
        try {
            m_database->materializeImages(copy, true);
            opened = copy;
        } catch (const std::exception &error) {
            setSaveError(noteNotOpenedText + errorDescription(error));
            return false;
        }
    }
    if (opened.deferredRichTextByteCount) {
        try {
            opened.richText = m_database->richText(id);
            opened.deferredRichTextByteCount.reset();
        } catch (const std::exception &error) {
            setSaveError(noteNotOpenedText + errorDescription(error));
            loaded = false;  // images read above stay loaded
        }
    }
    bool changed = !sameDeferral(opened, m_library.spaces[spaceAt].notes[noteAt]);
    m_library.spaces[spaceAt].notes[noteAt] = opened;
    if (!loaded) {
        if (changed)
            publishLibrary();
        return false;
    }

    // Only the note being edited keeps its content in memory; every other note that still equals
    // its stored version goes back to the deferred form.
    if (m_database->lazyImagesEnabled() || m_database->lazyRichTextEnabled()) {
        for (qsizetype s = 0; s < m_library.spaces.size(); ++s) {
            QList<Note> &notes = m_library.spaces[s].notes;
            for (qsizetype n = 0; n < notes.size(); ++n) {
                if (s == spaceAt && n == noteAt)
                    continue;
                const Note before = notes[n];
                m_database->releaseContent(notes[n]);
                changed |= !sameDeferral(before, notes[n]);
            }
        }
    }
    if (changed)
        publishLibrary();
    return true;
}

bool NoteStore::hasContent(const RichText::AttributedString &content)
{
    return NoteContent::hasContent(content);
}

void NoteStore::updateNote(const QUuid &id, const RichText::AttributedString &handedOver,
                           const QMap<QString, QByteArray> &imageOriginals)
{
    if (m_loadFailed)
        return;

    Space *space = nullptr;
    for (Space &candidate : m_library.spaces) {
        if (std::any_of(candidate.notes.cbegin(), candidate.notes.cend(), [&](const Note &n) { return n.id == id; })) {
            space = &candidate;
            break;
        }
    }
    if (!space && m_draftNote && m_draftNote->id == id && m_draftSpace)
        space = spaceWithID(*m_draftSpace);
    if (!space)
        return;

    const RichText::AttributedString content = withWholeCharacters(handedOver);
    const bool keep = hasContent(content);
    // A long note's stored form is written on a worker (its bytes join the note when they are done); the
    // rest of the note changes at once, so that the list, search and the next save see the newest text.
    const bool inBackground = keep && content.length() > m_env.backgroundWritingCharacters;
    QByteArray stored;
    if (!inBackground) {
        try {
            stored = m_env.writeRichText ? m_env.writeRichText(content) : RichText::writeRtfd(content);
        } catch (const std::exception &error) {
            setSaveError(editNotSavedText + errorDescription(error));
            return;
        }
    }
    // This edit supersedes any writing of the note still under way: a late one never wins over it.
    m_writings.remove(id);
    const QString plain = content.string();
    const QUuid spaceID = space->id;
    const Timestamp now = m_env.clock();
    // The edited note takes the stored form (or waits for the worker's) and the images.
    const auto takeContent = [&](Note &note) {
        takeEditorContent(note, inBackground ? std::nullopt : std::optional<QByteArray>(stored), imageOriginals);
    };
    // The edited note is in the library: its card, the undo history and the next save follow.
    const auto changedInLibrary = [&] {
        m_cardPresentationCache.remove(id);
        m_dirtyNoteIDs.insert(id);
        forgetLibraryHistory();
        publishLibrary();
        scheduleSave();
        if (inBackground)
            startWriting(id, content, plain, now);
    };

    const auto found = std::find_if(space->notes.cbegin(), space->notes.cend(), [&](const Note &n) { return n.id == id; });
    if (found != space->notes.cend()) {
        const qsizetype index = found - space->notes.cbegin();
        if (!keep) {
            // The note leaves the list at once and lives on as the draft while it stays open; its
            // groups keep naming it so that typing into it again restores it where it was.
            if (m_draftNote && m_draftNote->id != id) {
                // Dropping the other draft may edit groups, which can move the spaces in memory.
                discardDraft();
                space = spaceWithID(spaceID);
            }
            Note emptied = space->notes.takeAt(index);
            emptied.text = plain;
            emptied.richText.reset();
            emptied.imageOriginals.clear();
            emptied.deferredRichTextByteCount.reset();
            emptied.deferredImageIDs.clear();
            m_draftIndex = index;
            m_draftSpace = spaceID;
            m_draftNote = emptied;
            m_cardPresentationCache.remove(id);
            emit draftNoteChanged();
            forgetLibraryHistory();
            publishLibrary();
            scheduleSave();
            return;
        }
        const Note &current = *found;
        if (!inBackground && current.text == plain && current.richText == stored && current.imageOriginals == imageOriginals
            && !current.hasDeferredContent())
            return;
        Note edited = current;
        edited.text = plain;
        takeContent(edited);
        edited.updatedAt = now;
        if (index == 0) {
            space->notes[0] = edited;
        } else {
            space->notes.removeAt(index);
            space->notes.insert(0, edited);
        }
        changedInLibrary();
        return;
    }

    if (!m_draftNote || m_draftNote->id != id)
        return;
    Note draft = *m_draftNote;
    draft.text = plain;
    if (keep) {
        takeContent(draft);
    } else {
        draft.richText.reset();
        draft.imageOriginals.clear();
    }
    draft.updatedAt = now;
    if (!keep) {
        m_draftNote = draft;
        emit draftNoteChanged();
        return;
    }
    space->notes.insert(std::min(m_draftIndex, space->notes.size()), draft);
    discardDraft();
    changedInLibrary();
}

void NoteStore::takeEditorContent(Note &note, const std::optional<QByteArray> &stored, const QMap<QString, QByteArray> &imageOriginals)
{
    // What an editor hands over is the note's whole content, also when it comes for a note whose
    // content went back to the disk since the editor opened it (another note was opened meanwhile):
    // the note is no longer what the file holds, and nothing of it may stay deferred, or a save would
    // write the new text beside the rich text and images the file held before.
    note.imageOriginals = imageOriginals;
    note.deferredImageIDs.clear();
    if (stored) {
        note.richText = stored;
        note.deferredRichTextByteCount.reset();
        return;
    }
    // A long note's new stored form is still being written; until it joins the note, the note holds
    // the stored form it had, read back from the file.
    if (note.deferredRichTextByteCount) {
        std::optional<QByteArray> previous;
        if (m_database) {
            awaitDatabase();
            try {
                previous = m_database->richText(note.id);
            } catch (const std::exception &) {
                // The writing under way replaces it; should that fail, the edit is reported unsaved.
            }
        }
        note.richText = previous;
        note.deferredRichTextByteCount.reset();
    }
}

void NoteStore::startWriting(const QUuid &id, const RichText::AttributedString &content, const QString &text, Timestamp updatedAt)
{
    const quint64 sequence = ++m_writingSequence;
    QFuture<Written> result = QtConcurrent::run([write = m_env.writeRichText, content]() -> Written {
        try {
            return {write ? write(content) : RichText::writeRtfd(content), std::nullopt};
        } catch (const std::exception &error) {
            return {QByteArray(), errorDescription(error)};
        }
    });
    auto *watcher = new QFutureWatcher<Written>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, sequence] {
        watcher->deleteLater();
        // Superseded by a later edit of the note, or already taken in by a caller that waited for it.
        const auto writing = m_writings.constFind(id);
        if (writing == m_writings.cend() || writing->sequence != sequence)
            return;
        if (takeFinishedWriting(id))
            publishLibrary();
    });
    watcher->setFuture(result);
    m_writings.insert(id, Writing{sequence, text, updatedAt, result});
}

bool NoteStore::takeWritten(const QUuid &id, const Writing &writing, const Written &written)
{
    m_writings.remove(id);  // `id` and `writing` are the caller's copies
    if (written.failure) {
        setSaveError(editNotSavedText + *written.failure);
        return false;
    }
    const auto holds = [&](const Note &note) {
        return note.id == id && note.updatedAt == writing.updatedAt && !note.deferredRichTextByteCount && note.text == writing.text;
    };
    const auto take = [&](Note &note) {
        note.richText = written.bytes;
        m_cardPresentationCache.remove(id);
        m_dirtyNoteIDs.insert(id);
        ++m_changeCount;
    };
    // Found by reading first: writing through the library's lists copies them away from any snapshot
    // that shares them, which only the one list that changes needs.
    for (qsizetype s = 0; s < m_library.spaces.size(); ++s) {
        const QList<Note> &notes = std::as_const(m_library.spaces)[s].notes;
        for (qsizetype n = 0; n < notes.size(); ++n) {
            if (holds(notes[n])) {
                take(m_library.spaces[s].notes[n]);
                return true;
            }
        }
    }
    for (qsizetype t = 0; t < m_library.trashedNotes.size(); ++t) {
        if (holds(std::as_const(m_library.trashedNotes)[t].note)) {
            take(m_library.trashedNotes[t].note);
            return true;
        }
    }
    return false;
}

void NoteStore::finishAllWriting()
{
    while (!m_writings.isEmpty()) {
        // A copy: taking the writing in removes the entry the key lives in.
        const QUuid id = m_writings.cbegin().key();
        finishWriting(id);
    }
}

void NoteStore::finishWriting(const QUuid &id)
{
    // Callers are in the middle of something (an operation of the store, an editor being made): the
    // change is announced once they are done.
    if (takeFinishedWriting(id))
        QMetaObject::invokeMethod(this, [this] { emit libraryChanged(); }, Qt::QueuedConnection);
}

bool NoteStore::takeFinishedWriting(const QUuid &id)
{
    const auto found = m_writings.constFind(id);
    if (found == m_writings.cend())
        return false;
    Writing writing = *found;
    // Runs the writing here when no worker has started it yet.
    writing.result.waitForFinished();
    const bool taken = takeWritten(id, writing, writing.result.result());
    // The debounced save that waited for the writing is due now, as a debounced save: one that writes
    // a long note goes to a worker.
    if (m_writings.isEmpty() && std::exchange(m_saveAwaitsWriting, false))
        startSaveDelay(0);
    return taken;
}

QList<QUuid> NoteStore::editorNoteIDs() const
{
    QList<QUuid> ids;
    if (m_library.spaces.isEmpty())
        return ids;
    const Space &space = currentSpace();
    ids.reserve(space.notes.size() + 1);
    for (const Note &n : space.notes)
        ids.append(n.id);
    if (m_draftNote && m_draftSpace == space.id)
        ids.insert(std::min(m_draftIndex, ids.size()), m_draftNote->id);
    return ids;
}

std::optional<QUuid> NoteStore::noteID(int offset) const
{
    if (!m_selectedNote)
        return std::nullopt;
    const QList<QUuid> ids = editorNoteIDs();
    const qsizetype index = ids.indexOf(*m_selectedNote);
    if (index < 0)
        return std::nullopt;
    const qsizetype step = offset < 0 ? -1 : 1;
    const qsizetype count = ids.size();
    return ids.at((index + step + count) % count);
}

std::optional<QByteArray> NoteStore::previewRichText(const Note &note) const
{
    if (!note.deferredRichTextByteCount)
        return note.richText;
    if (!m_database)
        return std::nullopt;
    awaitDatabase();
    try {
        return m_database->richText(note.id);
    } catch (const std::exception &) {
        return std::nullopt;  // previewed as a note without rich text until it is edited
    }
}

NoteCardPresentation NoteStore::cardPresentation(const Note &note) const
{
    const auto cached = m_cardPresentationCache.constFind(note.id);
    if (cached != m_cardPresentationCache.cend() && cached->presentation)
        return *cached->presentation;
    const NoteCardPresentation presentation = NoteCardPresentation::make(previewRichText(note), cardPreviewLimit);
    m_cardPresentationCache.insert(note.id, {presentation, presentation.indicators});
    return presentation;
}

NoteContentIndicators NoteStore::contentIndicators(const Note &note) const
{
    // Plain notes show no indicators; filters ask about every note, so they are not cached either.
    if (!note.richText && !note.deferredRichTextByteCount)
        return {};
    const auto cached = m_cardPresentationCache.constFind(note.id);
    if (cached != m_cardPresentationCache.cend())
        return cached->indicators;
    const NoteContentIndicators indicators = NoteCardPresentation::readIndicators(previewRichText(note));
    m_cardPresentationCache.insert(note.id, {std::nullopt, indicators});
    return indicators;
}

qint64 NoteStore::contentBytes(const Note &note) const
{
    qint64 total = note.text.toUtf8().size();
    if (note.deferredRichTextByteCount)
        total += *note.deferredRichTextByteCount;
    else if (note.richText)
        total += note.richText->size();
    if (!note.deferredImageIDs.isEmpty()) {
        if (m_database) {
            awaitDatabase();
            total += m_database->imageBytes(note.id);
        }
    } else {
        for (const QByteArray &bytes : note.imageOriginals)
            total += bytes.size();
    }
    return total;
}

QSet<QUuid> NoteStore::normalizeLegacyImages(Library &library)
{
    return LegacyImageMigration::normalizeLibrary(library, m_env.newID);
}

}  // namespace Inkbay
