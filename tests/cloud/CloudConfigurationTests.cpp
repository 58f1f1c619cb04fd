#include "Inkbay/Cloud/CloudConfiguration.h"
#include "Inkbay/Platform/Bytes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString token(const QByteArray &claims)
{
    return base64Url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64Url(claims) + ".c2lnbmF0dXJl";
}

bool valid(const QString &url, const QString &key)
{
    return CloudConfiguration{QUrl(url, QUrl::StrictMode), key}.isValid();
}

const QString anonToken = token(R"({"iss":"backend","role":"anon","exp":1})");
const QString https = QStringLiteral("https://abc.example.co");

}  // namespace

TEST(CloudConfigurationTest, ValidityRules)
{
    struct Row {
        QString url;
        QString key;
        bool valid;
    } rows[] = {
        {https, "sb_publishable_", true},
        {https, "sb_publishable_abcdef", true},
        {https, "sb_publishable", false},
        {https, "", false},
        {"http://abc.example.co", "sb_publishable_x", false},
        {"https://user@abc.example.co", "sb_publishable_x", false},
        {"https://user:secret@abc.example.co", "sb_publishable_x", false},
        {"https:///path-only", "sb_publishable_x", false},
        {"abc.example.co", "sb_publishable_x", false},
        {"", "sb_publishable_x", false},
        {https, anonToken, true},
        {https, token(R"({"role":"service_role"})"), false},
        {https, token(R"({"role":"ANON"})"), false},
        {https, token(R"({"sub":"x"})"), false},
        {https, token(R"({"role":1})"), false},
        {https, token(R"(["role","anon"])"), false},
        {https, token("not json"), false},
        {https, anonToken.section('.', 0, 1), false},
        {https, anonToken + ".extra", false},
        {https, anonToken.section('.', 0, 0) + ".." + anonToken.section('.', 1), true},
        {https, "a." + base64Url(R"({"role":"anon"})") + "x.c", false},  // 4k+1 characters
        {https, "a." + base64Url(R"({"role":"anon"})").replace(0, 1, "*") + ".c", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(valid(row.url, row.key), row.valid) << row.url.toStdString() << " " << row.key.toStdString();
}

TEST(CloudConfigurationTest, ReadsTheResourceForm)
{
    const QByteArray good = R"({"projectURL":"https://abc.example.co","publishableKey":"sb_publishable_k","other":1})";
    const auto configuration = CloudConfiguration::fromData(good);
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->projectURL, QUrl("https://abc.example.co"));
    EXPECT_EQ(configuration->publishableKey, "sb_publishable_k");
    EXPECT_EQ(CloudConfiguration::fromData(QJsonDocument(configuration->toJson()).toJson()), configuration);

    for (const QByteArray &bad : {QByteArray("not json"), QByteArray(R"({"projectURL":"https://abc.example.co"})"),
                                  QByteArray(R"({"projectURL":"http://abc.example.co","publishableKey":"sb_publishable_k"})"),
                                  QByteArray(R"({"projectURL":5,"publishableKey":"sb_publishable_k"})"), QByteArray("[]"),
                                  QByteArray()})
        EXPECT_FALSE(CloudConfiguration::fromData(bad)) << bad.toStdString();

    QTemporaryDir dir;
    EXPECT_FALSE(CloudConfiguration::fromFile(dir.filePath("missing.json")));
    QFile file(dir.filePath("CloudConfiguration.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(good);
    file.close();
    EXPECT_TRUE(CloudConfiguration::fromFile(file.fileName()));
}

TEST(CloudConfigurationTest, ShippedResourceIsTheConfiguredFile)
{
    QFile resource(CloudConfiguration::resourcePath);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QFile configured(QStringLiteral(QUILLNEST_CLOUD_CONFIGURATION_FILE));
    ASSERT_TRUE(configured.open(QIODevice::ReadOnly));
    EXPECT_EQ(resource.readAll(), configured.readAll());
    EXPECT_EQ(CloudConfiguration::bundled(), CloudConfiguration::fromFile(configured.fileName()));
    // The file in the source tree is in the configuration's form but names no project: local-only.
    const QString shipped = QStringLiteral(QUILLNEST_SOURCE_DIR "/Inkbay/Resources/Cloud/CloudConfiguration.json");
    QFile source(shipped);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(source.readAll()).isObject());
    EXPECT_FALSE(CloudConfiguration::fromFile(shipped));
}
