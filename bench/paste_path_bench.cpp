// A paste from the clipboard to the stored note, without a widget: the clipboard's item read and made
// the note's content as a paste on a worker makes it, put into the note's document a piece at a time
// in place of its placeholder, as a large paste arrives, and the note's stored form made and written
// as the store writes it. Three shapes at 100 KB, 1 MB and 2 MB of clipboard data:
//   - coloured code copied from a web page (HTML, a span of its own colour for every token),
//   - coloured code copied from a code editor as RTF, a run for every token,
//   - HTML of nested lists, 0 to 5 deep, one item each,
//   - HTML tables, a row of four cells a line of figures,
//   - HTML links that run from one paragraph into the next, between paragraphs of other styles,
//   - text with a web or mail address in every line, linked as it arrives.
// Prints each case's processor time (the least of the rounds: other work on a busy machine only adds
// to a round), the growth from 1 MB to 2 MB against
// linear and its exponent, and the 2 MB coloured HTML against the toolkit's own
// QTextDocument::setHtml of the same HTML, measured in the same run:
//   growth 1 MB -> 2 MB  <= 1.3x linear
//   2 MB coloured HTML   <= 3x setHtml
//
//   paste_path_bench [ROUNDS [SHAPE]]   (3 rounds by default; SHAPE html, rtf, lists, tables, links or
//                                        addresses for one shape only)

#include "Inkbay/Editor/Core/DocumentText.h"
#include "Inkbay/Editor/Core/EditorImages.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/PasteTypes.h"
#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Editor/Core/StoredFormPieces.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "Inkbay/RichText/Rtfd.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

using namespace Inkbay;
using RichText::AttributedString;
using RichText::Range;

namespace {

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The tokens of a line of code and the colour a highlighter gives each.
struct Token {
    const char *text;
    int colour;
};
const Token lineTokens[] = {{"    ", 0}, {"if", 1}, {" (", 0}, {"count", 2}, {" > ", 0}, {"42", 3}, {") ", 0}, {"{", 0},
                            {" ", 0}, {"result", 2}, {".", 0}, {"append", 4}, {"(", 0}, {"\"word\"", 5}, {");", 0},
                            {" ", 0}, {"// why", 6}, {" }", 0}};
const char *const htmlColours[] = {"#1f1f24", "#9b2393", "#326d74", "#1c00cf", "#3900a0", "#c41a16", "#5d6c79"};

QString colouredHtml(qsizetype bytes)
{
    QString html = QStringLiteral("<html><body><pre style=\"font-family: Menlo; font-size: 12px\">");
    for (int line = 0; html.size() < bytes; ++line) {
        for (const Token &token : lineTokens)
            html += QStringLiteral("<span style=\"color: %1;\">%2</span>")
                        .arg(QLatin1String(htmlColours[token.colour]), QString::fromLatin1(token.text).toHtmlEscaped());
        html += QStringLiteral("<span style=\"color: %1;\"> %2</span>\n").arg(QLatin1String(htmlColours[3])).arg(line);
    }
    return html + QStringLiteral("</pre></body></html>");
}

QByteArray tokenRtf(qsizetype bytes)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2761\n{\\fonttbl\\f0\\fmodern\\fcharset0 Menlo-Regular;}\n"
                     "{\\colortbl;\\red31\\green31\\blue36;\\red155\\green35\\blue147;\\red50\\green109\\blue116;"
                     "\\red28\\green0\\blue207;\\red57\\green0\\blue160;\\red196\\green26\\blue22;\\red93\\green108\\blue121;}\n"
                     "\\pard\\tx560\\tx1120\\pardirnatural\\partightenfactor0\n\\f0\\fs24 ";
    for (int line = 0; rtf.size() < bytes; ++line) {
        for (const Token &token : lineTokens)
            rtf += "\\cf" + QByteArray::number(token.colour + 1) + ' ' + QByteArray(token.text).replace("{", "\\{").replace("}", "\\}");
        rtf += "\\cf4  " + QByteArray::number(line) + "\\\n";
    }
    return rtf + "}";
}

QString nestedListsHtml(qsizetype bytes)
{
    QString html = QStringLiteral("<html><body>");
    for (int item = 0; html.size() < bytes; ++item) {
        const int depth = item % 6;
        html += QStringLiteral("<p>Paragraph %1 between the lists.</p>").arg(item);
        for (int level = 0; level < depth; ++level)
            html += level % 2 ? QStringLiteral("<ol><li>") : QStringLiteral("<ul><li>");
        if (depth > 0)
            html += QStringLiteral("Item %1 at depth %2").arg(item).arg(depth);
        for (int level = depth - 1; level >= 0; --level)
            html += level % 2 ? QStringLiteral("</li></ol>") : QStringLiteral("</li></ul>");
    }
    return html + QStringLiteral("</body></html>");
}

QString tablesHtml(qsizetype bytes)
{
    QString html = QStringLiteral("<html><body>");
    for (int table = 0; html.size() < bytes; ++table) {
        html += QStringLiteral("<p>Table %1</p><table border=\"1\"><tr><th>Name</th><th>Count</th><th>Share</th><th>Note</th></tr>").arg(table);
        for (int row = 0; row < 20; ++row)
            html += QStringLiteral("<tr><td>row %1</td><td align=\"right\">%2</td><td><b>%3 %</b></td><td><i>seen</i></td></tr>")
                        .arg(row)
                        .arg(table * 20 + row)
                        .arg(row * 5);
        html += QStringLiteral("</table>");
    }
    return html + QStringLiteral("</body></html>");
}

// A link from the end of a paragraph into the start of the next, the next one centred or indented.
QString linksAcrossParagraphsHtml(qsizetype bytes)
{
    QString html = QStringLiteral("<html><body>");
    for (int item = 0; html.size() < bytes; ++item) {
        html += QStringLiteral("<p>Words before the link %1 <a href=\"https://example.org/page/%2\">that starts here</a></p>"
                               "<p style=\"%3\"><a href=\"https://example.org/page/%2\">and goes on</a> in the paragraph after.</p>")
                    .arg(item)
                    .arg(item % 5)
                    .arg(item % 2 ? QStringLiteral("text-align: center") : QStringLiteral("margin-left: 40px"));
    }
    return html + QStringLiteral("</body></html>");
}

// Text copied from a page of references: an address written out in every line, web or mail.
QString addressesHtml(qsizetype bytes)
{
    QString html = QStringLiteral("<html><body>");
    for (int line = 0; html.size() < bytes; ++line)
        html += line % 3 ? QStringLiteral("<p>Reference %1: see https://example.org/notes/%1 and its notes.</p>").arg(line)
                         : QStringLiteral("<p>Reference %1: write to editor%1@example.org about it.</p>").arg(line);
    return html + QStringLiteral("</body></html>");
}

enum class Shape { colouredHtml, tokenRtf, nestedLists, tables, linksAcrossParagraphs, addresses };
const char *shapeName(Shape shape)
{
    switch (shape) {
    case Shape::colouredHtml: return "coloured code, HTML";
    case Shape::tokenRtf: return "code, RTF run per token";
    case Shape::nestedLists: return "nested lists, HTML";
    case Shape::tables: return "tables, HTML";
    case Shape::linksAcrossParagraphs: return "links across paragraphs";
    case Shape::addresses: return "addresses in text, HTML";
    }
    return "";
}
const char *shapeKey(Shape shape)
{
    switch (shape) {
    case Shape::colouredHtml: return "html";
    case Shape::tokenRtf: return "rtf";
    case Shape::nestedLists: return "lists";
    case Shape::tables: return "tables";
    case Shape::linksAcrossParagraphs: return "links";
    case Shape::addresses: return "addresses";
    }
    return "";
}

std::unique_ptr<QMimeData> clipboard(Shape shape, qsizetype bytes)
{
    auto data = std::make_unique<QMimeData>();
    switch (shape) {
    case Shape::colouredHtml: data->setHtml(colouredHtml(bytes)); break;
    case Shape::tokenRtf: data->setData(QStringLiteral("text/rtf"), tokenRtf(bytes)); break;
    case Shape::nestedLists: data->setHtml(nestedListsHtml(bytes)); break;
    case Shape::tables: data->setHtml(tablesHtml(bytes)); break;
    case Shape::linksAcrossParagraphs: data->setHtml(linksAcrossParagraphsHtml(bytes)); break;
    case Shape::addresses: data->setHtml(addressesHtml(bytes)); break;
    }
    return data;
}

qsizetype clipboardSize(const QMimeData &data)
{
    return data.hasHtml() ? data.html().toUtf8().size() : data.data(QStringLiteral("text/rtf")).size();
}

// The whole paste, as the editor makes it of a large item: the stored bytes of the note.
QByteArray pasteToStored(const QMimeData &data, const NoteAppearance &appearance)
{
    PastedContent::Request request;
    request.appearance = appearance;
    request.typing = RichTextSizing::typingAttributes(appearance);
    request.attributes = request.typing;
    request.undecoded = PasteTypes::plainText(data);
    const QString richType = PasteTypes::firstRichType(data);
    using Kind = PastedContent::Request::Kind;
    request.kind = richType == EditorImages::rtfdType ? Kind::rtfd : richType == QLatin1String("text/html") ? Kind::html : Kind::rtf;
    if (request.kind == Kind::html)
        request.text = data.html();
    else
        request.bytes = data.data(richType);
    const PastedContent::Content content = PastedContent::prepare(request);

    // The note with the placeholder the paste arrives behind, then the pieces in its place.
    AttributedString note(QStringLiteral("Before the paste\n"), request.typing);
    RichText::Attributes placeholder = request.typing;
    placeholder.attachment = PastedContent::placeholder(QStringLiteral("bench"));
    note.append(AttributedString::fromAttachment(*placeholder.attachment, placeholder));
    note.append(AttributedString(QStringLiteral("\nAfter the paste"), request.typing));
    QTextDocument document;
    RichText::DocumentBridge::setDocumentText(document, note);
    DocumentText text(document);
    text.adoptFilledText(note);
    qsizetype at = QStringLiteral("Before the paste\n").size();
    const qsizetype start = at;
    text.makeRoom(note.length() + content.text.length(), note.runs().size() + content.text.runs().size());
    for (qsizetype filled = 0; filled < content.text.length();) {
        const qsizetype end = RichText::DocumentBridge::pieceEnd(content.text.string(), filled, 4 * 1024);
        text.replaceCharacters(Range{at, 0}, content.text.substring(Range{filled, end - filled}));
        at += end - filled;
        filled = end;
    }
    text.replaceCharacters(Range{at, 1}, AttributedString());
    NoteLinkPresentation::detect(text, Range{start, 0});
    NoteLinkPresentation::detect(text, Range{at, 0});

    StoredFormPieces pieces(appearance);
    return RichText::writeRtfd(pieces.storedForm(text.value()));
}


double measure(int rounds, const std::function<void()> &work)
{
    double least = -1;
    for (int round = 0; round < rounds; ++round) {
        const double begin = threadSeconds();
        work();
        const double taken = threadSeconds() - begin;
        least = least < 0 ? taken : std::min(least, taken);
    }
    return least;
}

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const NoteAppearance appearance;
    const qsizetype sizes[] = {100 * 1024, 1024 * 1024, 2 * 1024 * 1024};
    bool over = false;
    std::printf("paste path, clipboard to stored note (thread processor time, least of %d rounds)\n", rounds);
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    for (const Shape shape : {Shape::colouredHtml, Shape::tokenRtf, Shape::nestedLists, Shape::tables, Shape::linksAcrossParagraphs,
                              Shape::addresses}) {
        if (!only.isEmpty() && only != shapeKey(shape))
            continue;
        double seconds[3] = {};
        for (int i = 0; i < 3; ++i) {
            const auto data = clipboard(shape, sizes[i]);
            qsizetype stored = 0;
            seconds[i] = measure(rounds, [&] { stored = pasteToStored(*data, appearance).size(); });
            std::printf("  %-26s %8lld bytes  %9.3f s  (stored %lld bytes)\n", shapeName(shape), static_cast<long long>(clipboardSize(*data)),
                        seconds[i], static_cast<long long>(stored));
            std::fflush(stdout);
        }
        const double growth = seconds[2] / (2 * seconds[1]);
        const double exponent = std::log(seconds[2] / seconds[1]) / std::log(2.0);
        over = over || growth > 1.3;
        std::printf("growth 1 MB -> 2 MB, %s: %.2fx linear, exponent %.2f (target <= 1.3x) %s\n", shapeName(shape), growth, exponent,
                    growth <= 1.3 ? "ok" : "OVER");
        if (shape == Shape::colouredHtml) {
            const auto setHtml = [rounds](const QString &html) {
                return measure(rounds, [&] {
                    QTextDocument document;
                    document.setHtml(html);
                });
            };
            const double half = setHtml(clipboard(shape, sizes[1])->html());
            const double baseline = setHtml(clipboard(shape, sizes[2])->html());
            std::printf("  (the toolkit's setHtml of the same HTML: %.3f s at 1 MB, %.3f s at 2 MB, %.2fx linear)\n", half, baseline,
                        baseline / (2 * half));
            const double ratio = seconds[2] / baseline;
            over = over || ratio > 3;
            std::printf("coloured HTML 2 MB stored, against setHtml: %.3f s / %.3f s = %.2fx (target <= 3x) %s\n", seconds[2], baseline,
                        ratio, ratio <= 3 ? "ok" : "OVER");
        }
        std::fflush(stdout);
    }
    return over ? 1 : 0;
}
