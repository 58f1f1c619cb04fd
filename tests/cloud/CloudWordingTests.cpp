/*
 * Pins the exact sentences that users see for sync failures, and the rules for choosing between an
 * error's own sentence, a network sentence and the caller's fallback. The tests also fix how
 * feedback tones are classified, converted to raw values and compared.
 */
#include "Inkbay/Cloud/AppFeedback.h"
#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Json.h"

#include <gtest/gtest.h>

using namespace Inkbay;

TEST(CloudWordingTest, ErrorSentences)
{
    using C = CloudSyncError::Case;
    // The sentences contain typographic apostrophes, so they are decoded as UTF-8 before
    // comparing.
    const std::pair<C, const char *> rows[] = {
        {C::notConfigured, "Cloud sync is not configured in this build yet. Your notes are saved locally."},
        {C::invalidData, "The cloud library could not be read safely. Your local notes have been kept."},
        {C::localSaveFailed, "Save your local changes before syncing."},
        {C::accountMismatch, "This computer’s library is connected to another account. Sign in to that account to sync these notes."},
        {C::changedDuringSync, "Your notes changed during sync. The next sync will include them."},
        {C::stopped, "Cloud sync was paused. Your notes remain on this computer."},
    };
    for (const auto &[c, sentence] : rows) {
        const CloudSyncError error(c);
        EXPECT_EQ(error.description(), QString::fromUtf8(sentence));
        // A sync error keeps its own sentence here; the word "fallback" must not surface.
        EXPECT_EQ(AppErrorMessage::description(error, "fallback"), QString::fromUtf8(sentence));
    }
}

TEST(CloudWordingTest, AppErrorMessageRules)
{
    const QString domain = AppErrorMessage::urlLoadingDomain;
    const QString fallback = QStringLiteral("Sync failed.");
    // Domain and code must both match: -1009 gives the offline sentence in the URL loading domain
    // but the fallback in "Other". An unmapped code such as -1011 also falls back, and the error's
    // own message is not shown.
    struct Row {
        Error error;
        const char *sentence;
    } rows[] = {
        {Error(domain, -1009, "offline"), "You’re offline. Connect to the internet and try again."},
        {Error(domain, -1001, "slow"), "The connection timed out. Please try again."},
        {Error(domain, -1005, "lost"), "The connection was interrupted. Please try again."},
        {Error(domain, -1003, "x"), "The service couldn’t be reached. Please try again shortly."},
        {Error(domain, -1004, "x"), "The service couldn’t be reached. Please try again shortly."},
        {Error(domain, -1006, "x"), "The service couldn’t be reached. Please try again shortly."},
        {Error(domain, -1011, "bad server response"), "Sync failed."},
        {Error("Other", -1009, "not a network error"), "Sync failed."},
        {JsonDecodeError(JsonDecodeError::Malformed, "", "x"), "Sync failed."},
    };
    for (const Row &row : rows)
        EXPECT_EQ(AppErrorMessage::description(row.error, fallback), QString::fromUtf8(row.sentence)) << row.error.code();
    // A mapped code wins even with an empty message and a different fallback.
    EXPECT_EQ(AppErrorMessage::description(Error(domain, -1001, ""), "other fallback"),
              "The connection timed out. Please try again.");
    // An ordinary standard exception gives the fallback, so "boom" stays hidden.
    EXPECT_EQ(AppErrorMessage::description(std::runtime_error("boom"), fallback), fallback);
}

TEST(CloudWordingTest, Feedback)
{
    EXPECT_FALSE(FeedbackTones::needsAttention(FeedbackTone::information));
    EXPECT_FALSE(FeedbackTones::needsAttention(FeedbackTone::success));
    EXPECT_TRUE(FeedbackTones::needsAttention(FeedbackTone::warning));
    EXPECT_TRUE(FeedbackTones::needsAttention(FeedbackTone::error));
    // The round trip alone would pass with any consistent spelling, so the check after it pins one
    // literal value.
    for (FeedbackTone tone : {FeedbackTone::information, FeedbackTone::success, FeedbackTone::warning, FeedbackTone::error})
        EXPECT_EQ(FeedbackTones::fromRawValue(FeedbackTones::rawValue(tone)), tone);
    EXPECT_EQ(FeedbackTones::rawValue(FeedbackTone::warning), "warning");
    // Equal messages with different tones are unequal. The extra parentheses keep the macro from
    // splitting its argument at the commas inside the braces.
    EXPECT_FALSE((AppFeedback{"Synced.", FeedbackTone::success} == AppFeedback{"Synced.", FeedbackTone::information}));
    EXPECT_TRUE((AppFeedback{"Synced.", FeedbackTone::success} == AppFeedback{"Synced.", FeedbackTone::success}));
}
