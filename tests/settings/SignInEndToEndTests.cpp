// The account page against the loopback backend: an address typed and sent, the e-mailed link
// followed as a browser would, the callback handed to cloud sync, and the signed-in card shown.
#include "Inkbay/Settings/Pages/AccountPage.h"

#include "SyncTestSupport.h"
#include "WaitFor.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

using namespace SyncTesting;

namespace {

TEST_F(CloudSyncTest, TheAccountPageSignsInThroughAnEmailedLink)
{
    open(a, a.fixture.library({a.fixture.space("Home", {a.fixture.note("one")})}));
    AccountProfileView view(*a.controller, [this] { return requestNow; }, nullptr);
    view.show();
    ASSERT_EQ(view.shownState(), ProfileState::signInForm);
    ASSERT_NE(view.emailField(), nullptr);
    QTest::keyClicks(view.emailField(), email);
    QTest::keyClick(view.emailField(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownState() == ProfileState::linkSent; }, faultDeadlineMs));

    const auto link = standIn->latestLink(email);
    ASSERT_TRUE(link.has_value()) << "the link was requested";
    const QString callback = follow(*link).toString(QUrl::FullyEncoded);
    ASSERT_TRUE(callback.startsWith(QStringLiteral("quillnest://auth/callback")));
    a.controller->handleSignInURL(callback);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.shownState() == ProfileState::signedIn; }, faultDeadlineMs));
    auto *address = view.findChild<QLabel *>(QStringLiteral("accountEmail"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), email.toLower());
}

}  // namespace
