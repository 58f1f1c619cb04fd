#include "Inkbay/Platform/UserDefaults.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

TEST(UserDefaults, ValuesPersistWithTheirTypes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/Inkbay.json"));
    {
        UserDefaults d(path);
        d.setBool(QStringLiteral("b"), true);
        d.setInteger(QStringLiteral("i"), -42);
        d.setDouble(QStringLiteral("d"), 0.1);
        d.setString(QStringLiteral("s"), QStringLiteral("héllo"));
        d.setData(QStringLiteral("x"), QByteArray("\0\1\2", 3));
        d.setDate(QStringLiteral("t"), Timestamp{12.5});
        EXPECT_TRUE(d.lastWriteError().isEmpty());
    }
    UserDefaults d(path);
    EXPECT_EQ(d.boolValue(QStringLiteral("b")), true);
    EXPECT_EQ(d.integerValue(QStringLiteral("i")), -42);
    EXPECT_EQ(d.doubleValue(QStringLiteral("d")), 0.1);
    EXPECT_EQ(d.stringValue(QStringLiteral("s")), QStringLiteral("héllo"));
    EXPECT_EQ(d.dataValue(QStringLiteral("x")), QByteArray("\0\1\2", 3));
    EXPECT_EQ(d.dateValue(QStringLiteral("t")), Timestamp{12.5});

    // A value of another type reads as absent.
    EXPECT_FALSE(d.integerValue(QStringLiteral("b")).has_value());
    EXPECT_FALSE(d.stringValue(QStringLiteral("i")).has_value());
    EXPECT_FALSE(d.doubleValue(QStringLiteral("i")).has_value());

    d.remove(QStringLiteral("b"));
    EXPECT_FALSE(UserDefaults(path).contains(QStringLiteral("b")));
}

TEST(UserDefaults, UnreadableFileIsKeptAside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Inkbay.json"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{not json");
    }
    UserDefaults d(path);
    EXPECT_TRUE(d.keys().isEmpty());
    d.setBool(QStringLiteral("k"), false);
    QFile aside(path + QStringLiteral(".unreadable"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{not json"));
}
