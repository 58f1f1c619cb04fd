#include "Inkbay/Platform/GioSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

constexpr GioSettings::Key keys[] = {
    {"org.gnome.desktop.interface", "color-scheme"},
    {"org.gnome.desktop.interface", "enable-animations"},
    {"org.gnome.desktop.a11y.interface", "high-contrast"},
    {"org.gnome.desktop.interface", "no-such-key"},
    {"org.example.no.such.schema", "enable-animations"},
};

// Whether a library whose file name starts with `name` is mapped into this process.
bool mapped(const char *name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    return maps.readAll().contains(QByteArray("/") + name);
}

// GNOME's keys in a settings file of their own, read through GSettings' key-file store.
class GioSettingsReadAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("glib-2.0/settings")));
        QFile file(folder.filePath(QStringLiteral("glib-2.0/settings/keyfile")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[org/gnome/desktop/interface]\ncolor-scheme='prefer-dark'\nenable-animations=false\n"
                   "[org/gnome/desktop/a11y/interface]\nhigh-contrast=true\n");
        file.close();
        qputenv("GSETTINGS_BACKEND", "keyfile");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder.path()));
    }

    QTemporaryDir folder;
    const std::vector<GioSettings::Value> expected{QStringLiteral("prefer-dark"), false, true, {}, {}};
};

// The read asked of the child answers what a read in this process answers, and GIO stays out of this
// process until it reads here itself.
TEST_F(GioSettingsReadAhead, TheChildAnswersAsAReadHereWithoutGioInThisProcess)
{
    ASSERT_FALSE(mapped("libgio-2.0")) << "GIO was loaded before the test";
    GioSettings::readAhead(keys);
    const auto ahead = GioSettings::read(keys);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(*ahead, expected);
    EXPECT_FALSE(mapped("libgio-2.0"));
    // The child answered once and ended: the next read happens here.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const auto here = GioSettings::read(keys);
    ASSERT_TRUE(here);
    EXPECT_EQ(*here, expected);
    EXPECT_TRUE(mapped("libgio-2.0"));
}

// The child reads as soon as it is made, without being asked: it ends on its own with its answer
// left behind, and the read takes that answer without waiting for GIO to load anywhere.
TEST_F(GioSettingsReadAhead, TheChildHasItsAnswerReadyBeforeItIsAsked)
{
    // Its end is the event waited for (blocked, so that it stays pending until taken here).
    sigset_t childEnded;
    sigemptyset(&childEnded);
    sigaddset(&childEnded, SIGCHLD);
    sigset_t before;
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &childEnded, &before), 0);
    GioSettings::readAhead(keys);
    // Bounded only so that a child that waits to be asked fails the test instead of hanging it.
    const timespec bound{30, 0};
    const int signal = ::sigtimedwait(&childEnded, nullptr, &bound);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ASSERT_EQ(signal, SIGCHLD) << "the child did not read until asked";
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_ALL, 0, &ended, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(ended.si_code, CLD_EXITED);
    const auto ahead = GioSettings::read(keys);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(*ahead, expected);
    EXPECT_FALSE(mapped("libgio-2.0"));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

// A child dropped unasked (the portal answered) ends and is reaped; a later read happens here.
TEST_F(GioSettingsReadAhead, ADroppedChildEndsAndIsReaped)
{
    GioSettings::readAhead(keys);
    GioSettings::dropReadAhead();
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(mapped("libgio-2.0"));
    const auto here = GioSettings::read(keys);
    ASSERT_TRUE(here);
    EXPECT_EQ(*here, expected);
}

// Read ahead for one array of keys, the child does not answer a read of another.
TEST_F(GioSettingsReadAhead, OnlyTheKeysReadAheadAreAskedOfTheChild)
{
    GioSettings::readAhead(keys);
    const GioSettings::Key one[] = {{"org.gnome.desktop.interface", "color-scheme"}};
    const auto here = GioSettings::read(one);
    ASSERT_TRUE(here);
    EXPECT_EQ(*here, std::vector<GioSettings::Value>{QStringLiteral("prefer-dark")});
    EXPECT_TRUE(mapped("libgio-2.0"));
    const auto ahead = GioSettings::read(keys);
    ASSERT_TRUE(ahead);
    EXPECT_EQ(*ahead, expected);
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
