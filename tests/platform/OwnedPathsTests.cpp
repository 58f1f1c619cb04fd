/*
 * Tries path resolution and the ownership rules on real links, folders and files laid out in a
 * temporary directory. The first test builds the user's own links and compares each resolved path
 * with the place the kernel would reach, then checks what is made through them. The second lays
 * out things that others could have made or could write to, and compares the wording of each
 * refusal. Its mode checks run for any user; the part that gives files away runs only as root.
 */
#include "Inkbay/Platform/OwnedPaths.h"
#include "Inkbay/Platform/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Inkbay;

namespace {

// Links made the ways people make them resolve to where the kernel takes them: absolute and relative,
// stacked, with ".." after a link, and through parts that do not exist yet.
TEST(OwnedPaths, LinksResolveAsTheSystemFollowsThem)
{
    QTemporaryDir dir;
    // The temporary directory may itself lie behind a link. Starting from its canonical path keeps
    // the expected strings equal to fully resolved ones.
    const QString root = QDir(dir.path()).canonicalPath();
    const auto at = [&](const QString &relative) { return root + QLatin1Char('/') + relative; };
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("var/home/me/dotfiles/local/share"))));
    // A relative link counts from the folder that holds it, so this one leads to var/home under
    // the root.
    ASSERT_EQ(::symlink("var/home", QFile::encodeName(at(QStringLiteral("home"))).constData()), 0);
    ASSERT_EQ(::symlink("dotfiles/local", QFile::encodeName(at(QStringLiteral("var/home/me/.local"))).constData()), 0);
    // This link is absolute and its text passes through .local, itself a link, so resolving data
    // takes two links in turn.
    ASSERT_EQ(::symlink(QFile::encodeName(at(QStringLiteral("var/home/me/.local/share"))).constData(),
                        QFile::encodeName(at(QStringLiteral("data"))).constData()), 0);
    // Each of the two links names the other, so following them never reaches a folder.
    ASSERT_EQ(::symlink("loop-b", QFile::encodeName(at(QStringLiteral("loop-a"))).constData()), 0);
    ASSERT_EQ(::symlink("loop-a", QFile::encodeName(at(QStringLiteral("loop-b"))).constData()), 0);

    const QString share = at(QStringLiteral("var/home/me/dotfiles/local/share"));
    // Step by step: home becomes var/home, me is a plain folder, .local becomes dotfiles/local,
    // and share lies inside that.
    EXPECT_EQ(OwnedPaths::resolve(at(QStringLiteral("home/me/.local/share"))), share);
    // Quillnest and Assets do not exist, so they are added unchanged to the part that could be
    // resolved.
    EXPECT_EQ(OwnedPaths::resolve(at(QStringLiteral("home/me/.local/share/Quillnest/Assets"))), share + QStringLiteral("/Quillnest/Assets"));
    // data leads to dotfiles/local/share, ".." climbs to dotfiles/local, and share leads back
    // down. Cancelling "data/.." as text would give share directly under the root, which is wrong.
    EXPECT_EQ(OwnedPaths::resolve(at(QStringLiteral("data/../share"))), at(QStringLiteral("var/home/me/dotfiles/local/share")))
        << "\"..\" after a link leaves what the link led to";
    EXPECT_EQ(OwnedPaths::resolve(at(QStringLiteral("home/./me//.local/"))), at(QStringLiteral("var/home/me/dotfiles/local")));
    EXPECT_THROW(OwnedPaths::resolve(at(QStringLiteral("loop-a/x"))), Error);

    // A link that leads nowhere is refused where the program would make something through it.
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(at(QStringLiteral("dangling"))).constData()), 0);
    EXPECT_THROW(OwnedPaths::writableFolder(at(QStringLiteral("dangling"))), Error);
    EXPECT_THROW(OwnedPaths::writableFile(at(QStringLiteral("dangling"))), Error);
    // Only Quillnest is missing here. The path returned is the resolved one, not the one passed
    // in.
    EXPECT_EQ(OwnedPaths::makeWritableFolder(at(QStringLiteral("home/me/.local/share/Quillnest"))), share + QStringLiteral("/Quillnest"));
    struct stat info {};
    // lstat does not follow a link, so the next check holds only for a real folder at the resolved
    // place.
    ASSERT_EQ(::lstat(QFile::encodeName(share + QStringLiteral("/Quillnest")).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Another user's link is refused at any level, another user's folder or file where the program writes,
// and a folder every user may write to; a folder group-writable for the user's own group is fine.
TEST(OwnedPaths, WhatAnotherUserCouldHavePlantedIsRefusedByName)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).canonicalPath();
    const auto at = [&](const QString &relative) { return root + QLatin1Char('/') + relative; };
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("mine"))));
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("group"))));
    // The mode is set with chmod because the umask would cut the bits given when a folder is made.
    ASSERT_EQ(::chmod(QFile::encodeName(at(QStringLiteral("group"))).constData(), 02770), 0);
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("everyone"))));
    // The sticky bit stops users from removing each other's files but not from adding their own,
    // so the folder still counts as open to everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(at(QStringLiteral("everyone"))).constData(), 01777), 0);
    EXPECT_EQ(OwnedPaths::writableFolder(at(QStringLiteral("group"))), at(QStringLiteral("group")));
    try {
        OwnedPaths::writableFolder(at(QStringLiteral("everyone")));
        ADD_FAILURE() << "a folder every user may write to was taken";
    } catch (const Error &refused) {
        EXPECT_EQ(refused.description(), QStringLiteral("“%1” is a folder every user may write to.").arg(at(QStringLiteral("everyone"))));
    }
    // The checks above need no special rights, so they come before the skip and run for every
    // user.
    if (::getuid() != 0)
        GTEST_SKIP() << "handing files to another user needs root";

    // lchown changes the owner of a link itself. With chown, giving away their-link would give
    // away the folder mine behind it.
    const auto give = [](const QString &path) { return ::lchown(QFile::encodeName(path).constData(), 65534, 65534) == 0; };
    // The link leads to the user's own folder, so only the owner of the link can be the reason for
    // a refusal.
    ASSERT_EQ(::symlink("mine", QFile::encodeName(at(QStringLiteral("their-link"))).constData()), 0);
    ASSERT_TRUE(give(at(QStringLiteral("their-link"))));
    ASSERT_TRUE(QDir().mkpath(at(QStringLiteral("theirs"))));
    ASSERT_TRUE(give(at(QStringLiteral("theirs"))));
    QFile file(at(QStringLiteral("mine/their-file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(give(at(QStringLiteral("mine/their-file"))));
    // The reverse case: the link stays the user's own, and only the folder it leads to belongs to
    // someone else.
    ASSERT_EQ(::symlink("../theirs", QFile::encodeName(at(QStringLiteral("mine/to-theirs"))).constData()), 0);

    struct Case {
        const char *name;
        std::function<void()> call;
        QString sentence;
    };
    // In the rows with "..", the parts climbed over do not exist: from mine/new/newer, three steps
    // up lead back to the root, where their-link waits. Checking must therefore go on after the
    // first missing part.
    const QList<Case> cases{
        {"a link of theirs above", [&] { OwnedPaths::resolve(at(QStringLiteral("their-link/Quillnest"))); },
         QStringLiteral("“%1” is a link that belongs to another user.").arg(at(QStringLiteral("their-link")))},
        {"a link of theirs after \"..\" below a missing folder",
         [&] { OwnedPaths::makeWritableFolder(at(QStringLiteral("nothere/../their-link/Quillnest/Diagnostics"))); },
         QStringLiteral("“%1” is a link that belongs to another user.").arg(at(QStringLiteral("their-link")))},
        {"a link of theirs after \"..\" below missing folders",
         [&] { OwnedPaths::writableFile(at(QStringLiteral("mine/new/newer/../../../their-link/library.sqlite"))); },
         QStringLiteral("“%1” is a link that belongs to another user.").arg(at(QStringLiteral("their-link")))},
        {"a folder of theirs", [&] { OwnedPaths::makeWritableFolder(at(QStringLiteral("theirs"))); },
         QStringLiteral("“%1” belongs to another user.").arg(at(QStringLiteral("theirs")))},
        {"my link to a folder of theirs", [&] { OwnedPaths::writableFolder(at(QStringLiteral("mine/to-theirs"))); },
         QStringLiteral("“%1” belongs to another user. It leads to “%2”.").arg(at(QStringLiteral("mine/to-theirs")), at(QStringLiteral("theirs")))},
        {"a file of theirs", [&] { OwnedPaths::writableFile(at(QStringLiteral("mine/their-file"))); },
         QStringLiteral("“%1” belongs to another user.").arg(at(QStringLiteral("mine/their-file")))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when the call returned without throwing.
            ADD_FAILURE() << "taken";
        } catch (const Error &refused) {
            EXPECT_EQ(refused.description(), c.sentence);
        }
    }
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("theirs/Quillnest")))) << "nothing made through a refusal";
    // their-link leads to mine, so a Quillnest folder made through it would turn up here.
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("mine/Quillnest")))) << "nothing made through a refusal";
    // The missing folder in front of ".." must not be made on the way to the refusal either.
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("nothere"))));
}

}  // namespace
