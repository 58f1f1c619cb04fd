#pragma once

#include <QString>

namespace Inkbay::OwnedPaths {

// Where the program's own files live, with links followed the way the user set them up.
//
// People move their folders with links: a home under /var/home reached through /home, a ~/.local
// folded into links by a dotfile manager, the notes folder moved to another disk. Such links belong to
// the user, or to root for the system's own layout, and are followed at any level. A link that belongs
// to anyone else could have been planted to make the program write where that person wants, and is
// refused, as is a folder the program writes in that belongs to another user or that every user may
// write to. (A folder group-writable for the user's own group stays fine: it is the default with user
// private groups.) Every refusal throws an Error in BoundedFile::errorDomain whose description names
// the path and the reason; nothing is created on the way.

// `path` made absolute with every link on it resolved. Parts that do not exist yet are kept as they
// are, so the result is where they will be made. Throws for a link owned by another user, a loop of
// links or a part that cannot be looked at.
QString resolve(const QString &path);

// A folder the program writes in: resolved, and, when it exists, a folder (not a file or anything
// else) of this user's that not every user may write to. Returns the resolved path.
QString writableFolder(const QString &path);

// Creates the folder (writableFolder's rules, the missing parts made with mode 0700) and checks the
// result again. Returns the resolved path.
QString makeWritableFolder(const QString &path);

// A file the program writes, in a folder it writes in: resolved, the folder checked as writableFolder
// does. When the file exists it must be a regular file of this user's; a link to it (this user's or
// root's) is followed, but a link that leads nowhere is refused, since the file would be made wherever
// it points. A path that names nothing passes, so the file can be made. Returns the resolved path.
QString writableFile(const QString &path);

}  // namespace Inkbay::OwnedPaths
