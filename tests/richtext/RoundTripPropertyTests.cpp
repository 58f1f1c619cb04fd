// read(write(x)) == x over a few hundred seeded random texts, for RTF, RTFD and the document
// bridge; and the second write of what was read gives the bytes of the first.

#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/Rtfd.h"

#include "RandomText.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace Inkbay::RichText;

namespace {

// Each test walks seeds 1 to 300, both included, and builds a new generator for each, so a failure
// can be replayed from the seed in its message alone.
constexpr unsigned Seeds = 300;

// The first run that differs, for a readable failure.
std::string difference(const AttributedString &actual, const AttributedString &expected)
{
    // The strings are compared first because run ranges are positions in them: past this check, a
    // location means the same character in both texts.
    if (actual.string() != expected.string())
        return "text differs: «" + actual.string().toStdString() + "» instead of «" + expected.string().toStdString() + "»";
    // The smaller count keeps the index inside both lists. If 3 runs are read back where 5 were
    // expected and those 3 match, the loop ends quietly and the last line reports "run count 3
    // instead of 5".
    for (qsizetype i = 0; i < std::min(actual.runs().size(), expected.runs().size()); ++i) {
        const auto &a = actual.runs().at(i);
        const auto &e = expected.runs().at(i);
        // The run's own equality decides; the checks below only name the causes, and they add up,
        // so one run can report " font link". A new attribute needs a line of its own here, or its
        // difference prints nothing after "differs:".
        if (!(a == e)) {
            std::string what;
            const Attributes &x = a.attributes, &y = e.attributes;
            // This is the range read back, as location+length: "range(4+2)" covers characters 4
            // and 5. The expected location and text are in the returned message.
            if (a.range != e.range) what += " range(" + std::to_string(a.range.location) + "+" + std::to_string(a.range.length) + ")";
            if (x.font != y.font) what += " font";
            if (x.foregroundColor != y.foregroundColor) what += " foreground";
            if (x.backgroundColor != y.backgroundColor) what += " background";
            if (x.kern != y.kern) what += " kern";
            if (x.underlineStyle != y.underlineStyle || x.underlineColor != y.underlineColor) what += " underline";
            if (x.strikethroughStyle != y.strikethroughStyle || x.strikethroughColor != y.strikethroughColor) what += " strike";
            if (x.strokeWidth != y.strokeWidth || x.strokeColor != y.strokeColor) what += " stroke";
            if (x.baselineOffset != y.baselineOffset) what += " baseline";
            if (x.link != y.link) what += " link";
            if (x.paragraphStyle != y.paragraphStyle) what += " paragraph";
            if (x.attachment != y.attachment) what += " attachment";
            if (x.display != y.display) what += " display";
            return "run " + std::to_string(i) + " at " + std::to_string(e.range.location) + " «"
                + expected.string().mid(e.range.location, e.range.length).toStdString() + "» differs:" + what;
        }
    }
    return "run count " + std::to_string(actual.runs().size()) + " instead of " + std::to_string(expected.runs().size());
}

}  // namespace

TEST(RoundTripProperty, RtfReadsBackWhatItWrote)
{
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        // Empty braces leave the generator's options at their defaults.
        const AttributedString x = RandomText::Generator(seed, {}).text();
        const QByteArray rtf = writeRtf(x);
        const AttributedString back = readRtf(rtf);
        // The streamed message is evaluated only when the assertion fails, so passing seeds never
        // pay for the comparison by runs. A failure ends the whole test at that seed.
        ASSERT_TRUE(back == x) << "seed " << seed << ": " << difference(back, x) << "\n" << rtf.constData();
        // Reached only when the texts are equal, so this asks more: equal texts must give equal
        // bytes, whether generated or read back.
        ASSERT_EQ(writeRtf(back), rtf) << "seed " << seed;
    }
}

TEST(RoundTripProperty, RtfdReadsBackWhatItWrote)
{
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        // The option values are given by position, so they depend on the order in which Options
        // takes them.
        const AttributedString x = RandomText::Generator(seed, {true, false}).text();
        const QByteArray rtfd = writeRtfd(x);
        const AttributedString back = readRtfd(rtfd);
        ASSERT_TRUE(back == x) << "seed " << seed << ": " << difference(back, x);
        ASSERT_EQ(writeRtfd(back), rtfd) << "seed " << seed;
    }
}

// Notes whose last paragraph has no paragraph end after it and a link running into it from an
// earlier paragraph keep every paragraph's style, in RTF and in RTFD.
TEST(RoundTripProperty, LinksIntoAnOpenLastParagraphReadBackWhatWasWritten)
{
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        RandomText::Options options;
        options.linkIntoOpenLastParagraph = true;
        const AttributedString x = RandomText::Generator(seed, options).text();
        const QByteArray rtf = writeRtf(x);
        const AttributedString back = readRtf(rtf);
        ASSERT_TRUE(back == x) << "seed " << seed << ", RTF: " << difference(back, x) << "\n" << rtf.constData();
        ASSERT_EQ(writeRtf(back), rtf) << "seed " << seed;

        // The link option stays set, so the RTFD half covers such links together with attachments.
        // The same seed is used again with different options.
        options.attachments = true;
        const AttributedString withFiles = RandomText::Generator(seed, options).text();
        const QByteArray rtfd = writeRtfd(withFiles);
        const AttributedString fromRtfd = readRtfd(rtfd);
        ASSERT_TRUE(fromRtfd == withFiles) << "seed " << seed << ", RTFD: " << difference(fromRtfd, withFiles);
        ASSERT_EQ(writeRtfd(fromRtfd), rtfd) << "seed " << seed;
    }
}

TEST(RoundTripProperty, DocumentBridgeGivesBackWhatItWasGiven)
{
    for (unsigned seed = 1; seed <= Seeds; ++seed) {
        const AttributedString x = RandomText::Generator(seed, {true, true}).text();
        // A new document for every seed keeps content and formats of the previous text out of this
        // one.
        QTextDocument document;
        DocumentBridge::setDocumentText(document, x);
        const AttributedString back = DocumentBridge::attributedString(document);
        ASSERT_TRUE(back == x) << "seed " << seed << ": " << difference(back, x);
    }
}
