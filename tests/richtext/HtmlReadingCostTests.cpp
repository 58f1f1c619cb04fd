// What reading pasted HTML costs grows with its size and no faster, whatever shape the page has:
// syntax-coloured code (a span for every token), style sheets, tags left open, tags within tags. Each
// reading runs in a child process of its own, whose CPU time is measured; a child that works far
// longer than plain HTML of its size takes is stopped.

#include "Inkbay/RichText/Html.h"

#include "ChildCost.h"

#include <QLoggingCategory>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace Inkbay::RichText;
using ChildCost::Cost;
using ChildCost::measure;
using ChildCost::measureWork;
using ChildCost::require;

namespace {

// Pieces until the page holds about `size` bytes.
QString page(const QString &head, const std::function<QString(int)> &piece, const QString &tail, qsizetype size)
{
    QString out = head;
    out.reserve(size + tail.size() + 256);
    for (int i = 0; out.size() + tail.size() < size; ++i)
        out += piece(i);
    return out + tail;
}

const char *const Tokens[] = {"int", "count", "=", "0;", "return", "value", "+", "1;", "if", "(ready)", "{", "}"};
const char *const Colours[] = {"#c41a16", "#1c00cf", "#aa0d91", "#5c2699", "#3f6e74", "#000000"};

// Code as editors and web pages copy it: one <pre>, a coloured span for every token, a line break
// every 40 tokens.
QString colouredCode(qsizetype size)
{
    return page(QStringLiteral("<html><body><pre>"), [](int i) {
        return QStringLiteral("<span style=\"color:%1\">%2</span> ").arg(QLatin1String(Colours[i % 6]), QLatin1String(Tokens[i % 12]))
            + (i % 40 == 39 ? QStringLiteral("<br>") : QString());
    }, QStringLiteral("</pre></body></html>"), size);
}

QString plainHtml(qsizetype size)
{
    return page(QStringLiteral("<html><body><p>"), [](int i) {
        return i % 40 == 39 ? QStringLiteral("plain words</p><p>") : QStringLiteral("plain words ");
    }, QStringLiteral("</p></body></html>"), size);
}

// The least of two readings of the work done on memory the child already holds (a busy machine only
// adds to one), or -1 when it was stopped.
double seconds(const std::function<void()> &work, int stoppedAfter, int *outcome = nullptr)
{
    const Cost cost = measure(work, {}, stoppedAfter);
    if (!cost.finished)
        return -1;
    if (outcome)
        *outcome = cost.outcome;
    double least = -1;
    for (int k = 0; k < 2; ++k) {
        const Cost again = measureWork(work, cost, stoppedAfter);
        if (!again.finished)
            return -1;
        least = least < 0 ? again.seconds : std::min(least, again.seconds);
    }
    return least;
}

constexpr int Stopped = 20;  // seconds of processor time; plain HTML of these sizes takes well under one

// In the child: the toolkit warns of every font size below zero, and a page may have thousands.
void quiet()
{
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
}

std::function<void()> reading(const QString &html)
{
    return [html] {
        quiet();
        require(!readHtml(html).isEmpty());
    };
}

// The toolkit's own import of the page, which reading it starts with.
std::function<void()> importing(const QString &html)
{
    return [html] {
        quiet();
        QTextDocument document;
        document.setHtml(html);
        require(!document.isEmpty());
    };
}

}  // namespace

// Syntax-coloured code at two sizes reads within twice the time the toolkit's own import of it takes
// (and a tenth of a second) and within a bound of plain HTML of its size, and four times the code takes about four times the time.
TEST(HtmlReadingCost, ColouredCodeReadsInTimeProportionalToItsSize)
{
    constexpr qsizetype Sizes[] = {270 * 1024, 1024 * 1024};
    double plain[2] = {}, code[2] = {};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(Sizes[k]);
        plain[k] = seconds(reading(plainHtml(Sizes[k])), Stopped);
        EXPECT_GT(plain[k], 0.0) << "plain HTML did not finish in time";
        const QString html = colouredCode(Sizes[k]);
        const double toolkit = seconds(importing(html), Stopped);
        int outcome = 0;
        code[k] = seconds(reading(html), Stopped, &outcome);
        std::printf("coloured code %5.2f MB: read %.3f s, the toolkit's import %.3f s, plain HTML %.3f s\n", html.size() / 1e6, code[k],
                    toolkit, plain[k]);
        std::fflush(stdout);
        EXPECT_GT(code[k], 0.0) << "stopped after " << Stopped << " s of work";
        if (code[k] <= 0 || plain[k] <= 0)
            continue;
        EXPECT_EQ(outcome, 0);
        EXPECT_LE(code[k], 2 * toolkit + 0.1);
        // A span for every token makes a piece of text for every token, where plain HTML has one for
        // every paragraph: far more work, but a constant times more.
        EXPECT_LE(code[k], 25 * plain[k]);
    }
    const double growth = double(Sizes[1]) / double(Sizes[0]);
    if (std::min({code[0], code[1], plain[0]}) > 0) {
        EXPECT_LE(code[1], 2 * growth * std::max(code[0], plain[0])) << "grows faster than its size";
    }
}

// Pages with many style sheets, with lists in lists and with tags left open read within twice the
// time of the toolkit's own import of them (which here grows faster than the page: it matches every element against every
// rule, and every open tag against those around it).
TEST(HtmlReadingCost, StyleSheetsAndOpenTagsReadWithinTheToolkitsImport)
{
    const struct Shape {
        const char *name;
        QString html;
    } shapes[] = {
        // A sheet for every word, all in one paragraph.
        {"2,000 style sheets", page(QStringLiteral("<html><body><p>"), [](int i) {
             return QStringLiteral("<style>.k%1 { color: %2 }</style><span class=\"k%1\">styled</span> ")
                 .arg(i % 2000)
                 .arg(QLatin1String(Colours[i % 6]));
         }, QStringLiteral("</p></body></html>"), 120 * 1024)},
        // Lists 0 to 5 deep, one item each, between paragraphs.
        {"nested lists", page(QStringLiteral("<html><body>"), [](int i) {
             QString piece = QStringLiteral("<p>Paragraph %1 between the lists.</p>").arg(i);
             for (int level = 0; level < i % 6; ++level)
                 piece += level % 2 ? QStringLiteral("<ol><li>") : QStringLiteral("<ul><li>");
             if (i % 6 > 0)
                 piece += QStringLiteral("Item %1").arg(i);
             for (int level = i % 6 - 1; level >= 0; --level)
                 piece += level % 2 ? QStringLiteral("</li></ol>") : QStringLiteral("</li></ul>");
             return piece;
         }, QStringLiteral("</body></html>"), 2 * 1024 * 1024)},
        {"spans left open", page(QStringLiteral("<html><body><p>"), [](int) {
             return QStringLiteral("<span style=\"font-size:-5px\">open <i>words</i> ");
         }, QStringLiteral("</p></body></html>"), 93 * 1024)},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        const double baseline = seconds(reading(plainHtml(shape.html.size())), Stopped);
        const double toolkit = seconds(importing(shape.html), Stopped);
        const double taken = seconds(reading(shape.html), Stopped);
        std::printf("%-20s %5.2f MB: read %.3f s, the toolkit's import %.3f s, plain HTML %.3f s\n", shape.name, shape.html.size() / 1e6,
                    taken, toolkit, baseline);
        std::fflush(stdout);
        EXPECT_GT(taken, 0.0) << "stopped after " << Stopped << " s of work";
        if (taken > 0) {
            EXPECT_LE(taken, 2 * toolkit + 0.1);
        }
    }
}
