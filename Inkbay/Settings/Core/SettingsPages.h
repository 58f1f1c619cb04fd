#pragma once

#include "Inkbay/Settings/Core/AccountPage.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Inkbay {

// The eight pages of the settings window, in the order searches list them.
enum class SettingsPage { account, general, appearance, writing, spaces, keyboard, trash, about };


namespace SettingsPages {

const QList<SettingsPage> &all();
QString rawValue(SettingsPage page);
std::optional<SettingsPage> fromRawValue(const QString &text);  // case-sensitive
QString title(SettingsPage page);
QString subtitle(SettingsPage page);
QString symbol(SettingsPage page);
QString keywords(SettingsPage page);

// Pages whose title, subtitle or keywords contain the trimmed query (case-insensitive, the query as one
// piece, blanks included), in declaration order; every page for a blank query.
QList<SettingsPage> matching(const QString &query);

struct SidebarGroup {
    QString heading;
    QList<SettingsPage> pages;  // sidebar order, which differs from declaration order
};
const QList<SidebarGroup> &sidebarGroups();
// The pages of `group` that the query keeps; an empty list hides the whole group, heading included.
QList<SettingsPage> visiblePages(const SidebarGroup &group, const QString &query);

}  // namespace SettingsPages

namespace AccountPages {
const QList<AccountPage> &all();
QString rawValue(AccountPage page);
std::optional<AccountPage> fromRawValue(const QString &text);  // case-sensitive
QString title(AccountPage page);
// The sub-page a search concerns: cloud words first, then profile words; nothing otherwise.
std::optional<AccountPage> matching(const QString &query);
}  // namespace AccountPages

// A deletion waiting for the user's confirmation.
struct PendingDeletion {
    enum class Kind { space, noteForever, spaceForever, emptyTrash };
    Kind kind = Kind::emptyTrash;
    QUuid target;  // none for emptyTrash

    static PendingDeletion space(const QUuid &id) { return {Kind::space, id}; }
    static PendingDeletion noteForever(const QUuid &id) { return {Kind::noteForever, id}; }
    static PendingDeletion spaceForever(const QUuid &id) { return {Kind::spaceForever, id}; }
    static PendingDeletion emptyTrash() { return {Kind::emptyTrash, QUuid()}; }

    // Identifies the alert: "space-", "note-" or "forever-" and the upper-case UUID, or "empty".
    QString id() const;
    QString alertTitle() const;
    QString alertMessage() const;
    QString destructiveButton() const;

    friend bool operator==(const PendingDeletion &, const PendingDeletion &) = default;
};

}  // namespace Inkbay
