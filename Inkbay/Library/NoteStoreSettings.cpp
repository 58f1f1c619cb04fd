/*
 * Loads the user's settings into the store and writes each change back. Reading replaces missing
 * or unreadable values with defaults and brings several numbers into range; the setters go through
 * one helper that assigns, notifies and stores, and they take their value as it is given. Font and
 * zoom steps are therefore clamped before they reach a setter. Resetting the note appearance keeps
 * the previous one in memory, so that it can be undone until the appearance is really changed
 * again.
 */
#include "Inkbay/Library/NoteStore.h"
#include "Inkbay/Library/SettingKeys.h"

#include "Inkbay/Platform/Json.h"

#include <cmath>

namespace Inkbay {

const QString NoteStore::globalShortcutUnavailableText = QStringLiteral(
    "The show/hide shortcut is unavailable. It may already be used by the system or another app. Choose another combination.");

namespace {
namespace Key = SettingKeys;

// These bounds apply to the font steps for both the note and the zen appearance; a size read from
// the settings does not pass through them.
constexpr int minimumFontSize = 10;
constexpr int maximumFontSize = 24;

// Clamps a stored number to [low, high]; negative values and NaN become `nanValue`.
double clampNumber(double value, double low, double high, double nanValue)
{
    // NaN needs its own test: its comparisons are all false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(value))
        return nanValue;
    return std::clamp(value, low, high);
}

// Absent data and data that cannot be parsed give the same empty result, so a caller needs only
// one fallback for both.
std::optional<NoteAppearance> decodeAppearance(const UserDefaults &defaults, const QString &key)
{
    const auto data = defaults.dataValue(key);
    if (!data)
        return std::nullopt;
    try {
        return NoteAppearance::fromJson(Json::parseObject(*data));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

bool nearly(double a, double b)
{
    // The tolerance is absolute: 7.8106367 counts as 7.810636780753969, but 7.81 does not.
    return std::abs(a - b) < 0.000001;
}
}  // namespace

// Fills the members directly, without the setters, so nothing here emits settingChanged. The flag
// tells the caller whether a stored appearance could be decoded, before any default takes its
// place.
void NoteStore::readSettings(bool &hadReadableNoteAppearance)
{
    const UserDefaults &d = m_defaults;
    m_hasFinishedTour = d.boolValue(Key::tourFinished).value_or(false);
    m_isPinned = d.boolValue(Key::pinned).value_or(false);
    m_showHeaderControlsOnHover = d.boolValue(Key::headerControlsOnHover).value_or(true);
    m_showNoteSubtitles = d.boolValue(Key::showNoteSubtitles).value_or(true);
    // A stored 500 becomes 180 and a stored 10 becomes 80. The setter has no such check, so this
    // is what holds a stored zoom to the range.
    m_noteListZoom = std::clamp<qint64>(d.integerValue(Key::noteListZoom).value_or(100), 80, 180);
    m_soundEnabled = d.boolValue(Key::soundEnabled).value_or(true);
    // Enums are stored by raw value; a name that fromRawValue does not know ends at the default
    // instead of failing the load.
    m_soundStyle = Enums::fromRawValue<SpaceSoundStyle>(d.stringValue(Key::soundStyle).value_or(QString()))
                       .value_or(SpaceSoundStyle::nordicIndicator);
    // The third argument is the upper bound, so a stored volume of 1.0 is read as 0.35.
    m_soundVolume = clampNumber(d.doubleValue(Key::soundVolume).value_or(0.07199325444184738), 0, 0.35, 0);
    // Only the exact word "clear" selects the clear style; a missing or any other value means
    // frosted.
    m_glassStyle = d.stringValue(Key::glassStyle) == QStringLiteral("clear") ? GlassStyle::clear : GlassStyle::frosted;
    m_surfaceOpacity = clampNumber(d.doubleValue(Key::surfaceOpacity).value_or(0), 0, 0.6, 0);
    m_zenGlassOpacity = clampNumber(d.doubleValue(Key::zenGlassOpacity).value_or(0.71082763671875), 0.25, 0.95, 0.25);
    m_appearance = Enums::fromRawValue<AppAppearance>(d.stringValue(Key::appearance).value_or(QString())).value_or(AppAppearance::dark);
    m_zenTheme = Enums::fromRawValue<AppAppearance>(d.stringValue(Key::zenTheme).value_or(QString())).value_or(AppAppearance::dark);
    m_appFontStyle = d.stringValue(Key::appFontStyle) == QStringLiteral("claude") ? AppFontStyle::claude : AppFontStyle::system;

    const std::optional<NoteAppearance> stored = decodeAppearance(d, Key::noteAppearance);
    hadReadableNoteAppearance = stored.has_value();
    NoteAppearance note = stored.value_or(FirstInstallDefaults::noteAppearance());
    // This step runs until version 1 is stored, with a missing version counting as 0. The number
    // must be written even if nothing needed correcting, or a spacing the user later chose could
    // be taken for the old mistake at the next start.
    if (d.integerValue(Key::typographyVersion).value_or(0) < 1) {
        // One write of the settings file for both (a first start makes both).
        UserDefaults::Batch batch(m_defaults);
        // Earlier builds wrote these two spacing values by mistake; put back the plain defaults once.
        if (nearly(note.paragraphSpacing, 7.810636780753969))
            note.paragraphSpacing = 4.0;
        if (nearly(note.listSpacing, 0.036718749999999994))
            note.listSpacing = 0;
        // Without a readable stored appearance the defaults are written out, replacing data that
        // could not be decoded; a readable one is rewritten only if a spacing was corrected.
        if (!stored || note != *stored)
            storeNoteAppearance(Key::noteAppearance, note);
        m_defaults.setInteger(Key::typographyVersion, 1);
    }
    m_noteAppearance = note;

    // Unlike the note appearance, unreadable zen data is only passed over here: the defaults are
    // used, but not written back.
    m_zenAppearance = decodeAppearance(d, Key::zenAppearance).value_or(FirstInstallDefaults::zenAppearance());
    m_trashRetention = Enums::fromRawValue<TrashRetention>(d.stringValue(Key::trashRetention).value_or(QString()))
                           .value_or(TrashRetention::never);
    m_globalShortcut = shortcut(Key::globalShortcut, d, defaultGlobalShortcut());
    m_newNoteShortcut = shortcut(Key::newNoteShortcut, d, defaultNewNoteShortcut());
    m_searchShortcut = shortcut(Key::searchShortcut, d, defaultSearchShortcut());
    m_doubleCommandEnabled = d.boolValue(Key::doubleCommand).value_or(false);
    m_moveCompletedChecklistItemsToBottom = d.boolValue(Key::moveCompleted).value_or(true);
}

// Any binding that is absent or cannot be parsed gives the fallback, so each shortcut has a usable
// value after loading.
KeyboardShortcutBinding NoteStore::shortcut(const QString &key, const UserDefaults &defaults, KeyboardShortcutBinding fallback)
{
    const auto data = defaults.dataValue(key);
    if (!data)
        return fallback;
    try {
        return KeyboardShortcutBinding::fromJson(Json::parseObject(*data));
    } catch (const std::exception &) {
        return fallback;
    }
}

void NoteStore::saveShortcut(const KeyboardShortcutBinding &binding, const QString &key)
{
    m_defaults.setData(key, Json::write(binding.toJson()));
}

// The key is a parameter because the note and the zen appearance share this format.
void NoteStore::storeNoteAppearance(const QString &key, const NoteAppearance &value)
{
    try {
        m_defaults.setData(key, Json::write(value.toJson()));
    } catch (const std::exception &) {
        // A value that cannot be written as JSON (a non-finite number) leaves the stored one.
    }
}

// Every assignment, also of an unchanged value, notifies and then stores at once.
template <typename T, typename Store>
void NoteStore::assignSetting(T &member, const T &value, const QString &key, Store store)
{
    // The member changes before the signal, so a directly connected listener already reads the new
    // value through the store. The settings file follows only afterwards, so a listener must not
    // read it from there.
    member = value;
    emit settingChanged(key);
    store();
}

// In each of these setters the key appears twice, once for the signal and once for the stored
// value; both must name the same setting, and readSettings must read that key with the matching
// type.
void NoteStore::setHasFinishedTour(bool v) { assignSetting(m_hasFinishedTour, v, Key::tourFinished, [&] { m_defaults.setBool(Key::tourFinished, v); }); }
void NoteStore::setIsPinned(bool v) { assignSetting(m_isPinned, v, Key::pinned, [&] { m_defaults.setBool(Key::pinned, v); }); }
void NoteStore::setShowHeaderControlsOnHover(bool v) { assignSetting(m_showHeaderControlsOnHover, v, Key::headerControlsOnHover, [&] { m_defaults.setBool(Key::headerControlsOnHover, v); }); }
void NoteStore::setShowNoteSubtitles(bool v) { assignSetting(m_showNoteSubtitles, v, Key::showNoteSubtitles, [&] { m_defaults.setBool(Key::showNoteSubtitles, v); }); }
void NoteStore::setNoteListZoom(qint64 v) { assignSetting(m_noteListZoom, v, Key::noteListZoom, [&] { m_defaults.setInteger(Key::noteListZoom, v); }); }
void NoteStore::setSoundEnabled(bool v) { assignSetting(m_soundEnabled, v, Key::soundEnabled, [&] { m_defaults.setBool(Key::soundEnabled, v); }); }
// The raw value is stored, the form that readSettings turns back with fromRawValue.
void NoteStore::setSoundStyle(SpaceSoundStyle v) { assignSetting(m_soundStyle, v, Key::soundStyle, [&] { m_defaults.setString(Key::soundStyle, Enums::rawValue(v)); }); }
void NoteStore::setSoundVolume(double v) { assignSetting(m_soundVolume, v, Key::soundVolume, [&] { m_defaults.setDouble(Key::soundVolume, v); }); }
void NoteStore::setGlassStyle(GlassStyle v) { assignSetting(m_glassStyle, v, Key::glassStyle, [&] { m_defaults.setString(Key::glassStyle, Enums::rawValue(v)); }); }
void NoteStore::setSurfaceOpacity(double v) { assignSetting(m_surfaceOpacity, v, Key::surfaceOpacity, [&] { m_defaults.setDouble(Key::surfaceOpacity, v); }); }
void NoteStore::setZenGlassOpacity(double v) { assignSetting(m_zenGlassOpacity, v, Key::zenGlassOpacity, [&] { m_defaults.setDouble(Key::zenGlassOpacity, v); }); }
void NoteStore::setAppearance(AppAppearance v) { assignSetting(m_appearance, v, Key::appearance, [&] { m_defaults.setString(Key::appearance, Enums::rawValue(v)); }); }
void NoteStore::setZenTheme(AppAppearance v) { assignSetting(m_zenTheme, v, Key::zenTheme, [&] { m_defaults.setString(Key::zenTheme, Enums::rawValue(v)); }); }
void NoteStore::setAppFontStyle(AppFontStyle v) { assignSetting(m_appFontStyle, v, Key::appFontStyle, [&] { m_defaults.setString(Key::appFontStyle, Enums::rawValue(v)); }); }
void NoteStore::setZenAppearance(const NoteAppearance &v) { assignSetting(m_zenAppearance, v, Key::zenAppearance, [&] { storeNoteAppearance(Key::zenAppearance, v); }); }
void NoteStore::setDoubleCommandEnabled(bool v) { assignSetting(m_doubleCommandEnabled, v, Key::doubleCommand, [&] { m_defaults.setBool(Key::doubleCommand, v); }); }
void NoteStore::setMoveCompletedChecklistItemsToBottom(bool v) { assignSetting(m_moveCompletedChecklistItemsToBottom, v, Key::moveCompleted, [&] { m_defaults.setBool(Key::moveCompleted, v); }); }
// Shortcuts are stored as JSON data, which the shortcut function parses at load.
void NoteStore::setGlobalShortcut(KeyboardShortcutBinding v) { assignSetting(m_globalShortcut, v, Key::globalShortcut, [&] { saveShortcut(v, Key::globalShortcut); }); }
void NoteStore::setNewNoteShortcut(KeyboardShortcutBinding v) { assignSetting(m_newNoteShortcut, v, Key::newNoteShortcut, [&] { saveShortcut(v, Key::newNoteShortcut); }); }
void NoteStore::setSearchShortcut(KeyboardShortcutBinding v) { assignSetting(m_searchShortcut, v, Key::searchShortcut, [&] { saveShortcut(v, Key::searchShortcut); }); }

void NoteStore::setNoteAppearance(const NoteAppearance &v)
{
    // The answer is taken before the change and compared after it, so the signal goes out only
    // when undo really became unavailable. After a reset, a new font size clears the kept
    // appearance and signals; setting the defaults again does neither.
    const bool couldUndo = canUndoNoteAppearanceReset();
    // Any real change ends the chance to undo a reset; becoming the default does not.
    if (v != m_noteAppearance && v != FirstInstallDefaults::noteAppearance())
        m_noteAppearanceBeforeReset.reset();
    assignSetting(m_noteAppearance, v, Key::noteAppearance, [&] { storeNoteAppearance(Key::noteAppearance, v); });
    if (couldUndo != canUndoNoteAppearanceReset())
        emit canUndoNoteAppearanceResetChanged();
}

void NoteStore::setTrashRetention(TrashRetention v)
{
    assignSetting(m_trashRetention, v, Key::trashRetention, [&] { m_defaults.setString(Key::trashRetention, Enums::rawValue(v)); });
    // The purge comes after the assignment so that it can work by the new retention, and a shorter
    // one takes effect at once rather than at some later purge.
    purgeExpiredTrash();
}

// The step lives only in memory and is not a stored setting. Unlike assignSetting, setting the
// same step again stays silent.
void NoteStore::setTourStep(std::optional<FirstRunTourStep> step)
{
    if (m_tourStep == step)
        return;
    m_tourStep = step;
    emit tourStepChanged();
}

void NoteStore::setGlobalShortcutWarning(std::optional<QString> value)
{
    if (m_globalShortcutWarning == value)
        return;
    m_globalShortcutWarning = std::move(value);
    emit globalShortcutWarningChanged();
}

// Does nothing without a current note. The change goes through setNoteAppearance, so a size other
// than the default also ends the chance to undo a reset.
void NoteStore::adjustFont(int steps)
{
    if (!note() || m_loadFailed)
        return;
    NoteAppearance a = m_noteAppearance;
    // Steps beyond the range stop at its edge: 23 plus 3 gives 24, and 11 minus 4 gives 10.
    a.fontSize = std::clamp<qint64>(a.fontSize + steps, minimumFontSize, maximumFontSize);
    setNoteAppearance(a);
}

void NoteStore::resetFont()
{
    if (!note() || m_loadFailed)
        return;
    NoteAppearance a = m_noteAppearance;
    // Only the size goes back to its default; spacing and the rest of the appearance stay as the
    // user set them.
    a.fontSize = FirstInstallDefaults::noteAppearance().fontSize;
    setNoteAppearance(a);
}

void NoteStore::adjustZenFont(int steps)
{
    if (!note() || m_loadFailed)
        return;
    NoteAppearance a = m_zenAppearance;
    a.fontSize = std::clamp<qint64>(a.fontSize + steps, minimumFontSize, maximumFontSize);
    // The zen appearance has no reset to undo, so its plain setter is enough.
    setZenAppearance(a);
}

void NoteStore::resetZenFont()
{
    if (!note() || m_loadFailed)
        return;
    NoteAppearance a = m_zenAppearance;
    a.fontSize = FirstInstallDefaults::zenAppearance().fontSize;
    setZenAppearance(a);
}

void NoteStore::adjustNoteListZoom(int steps)
{
    // One step is 10 points of zoom. As the range from 80 to 180 is 100 wide, ten steps already
    // cross it, and limiting them first keeps the product small for any int.
    const qint64 delta = qint64(std::clamp(steps, -10, 10)) * 10;
    const qint64 zoom = std::clamp<qint64>(m_noteListZoom + delta, 80, 180);
    // At 170, three steps ask for 200 and get 180; asking again changes nothing, and this test
    // spares the signal and the write that the setter would make anyway.
    if (zoom != m_noteListZoom)
        setNoteListZoom(zoom);
}

// These values repeat the fallbacks in readSettings, so a changed default must be changed in both
// places. Sound, shortcuts, the zen settings and the note appearance are left alone.
void NoteStore::resetAppearance()
{
    setGlassStyle(GlassStyle::frosted);
    setSurfaceOpacity(0);
    setAppearance(AppAppearance::dark);
    setAppFontStyle(AppFontStyle::system);
    setShowHeaderControlsOnHover(true);
    setShowNoteSubtitles(true);
    if (m_noteListZoom != 100)
        setNoteListZoom(100);
}

void NoteStore::resetNoteAppearanceToDefaults()
{
    // If the defaults are already in use there is nothing to keep. Going on would overwrite an
    // appearance kept by an earlier reset with the defaults, and undo would lead nowhere.
    if (m_loadFailed || m_noteAppearance == FirstInstallDefaults::noteAppearance())
        return;
    const NoteAppearance kept = m_noteAppearance;
    setNoteAppearance(FirstInstallDefaults::noteAppearance());
    m_noteAppearanceBeforeReset = kept;
    // The setter has compared its answers before the old appearance was kept, so it could not
    // announce that undo is now possible.
    emit canUndoNoteAppearanceResetChanged();
}

void NoteStore::undoNoteAppearanceReset()
{
    if (m_loadFailed || !m_noteAppearanceBeforeReset)
        return;
    // A copy is needed because the optional is emptied before the value is used. Emptying it first
    // also means that the setter sees no change in the answer and stays silent, leaving one
    // signal, the one below.
    const NoteAppearance kept = *m_noteAppearanceBeforeReset;
    m_noteAppearanceBeforeReset.reset();
    setNoteAppearance(kept);
    emit canUndoNoteAppearanceResetChanged();
}

bool NoteStore::canUndoNoteAppearanceReset() const
{
    return !m_loadFailed && m_noteAppearanceBeforeReset.has_value();
}

void NoteStore::startTour()
{
    // The switch to the active spaces comes before the check for a note, so that the check and a
    // newly created note belong to the view the tour starts in.
    if (m_spaceNavigation != SpaceNavigation::active || isShowingSpaceOverview())
        showActiveSpaces();
    if (!note())
        createNote();
    setTourStep(FirstRunTourStep::newNote);
}

}  // namespace Inkbay
