#pragma once

// The long notes the typing benchmarks write into, `length` characters or a little more, in their
// stored (RTFD) form: one with headings, lists, checklists, 30 code blocks spread over the whole note,
// quotes and link chips, and 50 small images unless told otherwise; and one of every block kind, as
// users' notes hold them.

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Library/LegacyImageNormalization.h"
#include "Inkbay/RichText/Rtfd.h"

#include "BenchImages.h"

inline QByteArray benchNoteImage(int seed)
{
    return benchPng(seed, 32, 24);
}

struct BenchNoteStyles {
    Inkbay::RichText::Attributes body;
    Inkbay::RichText::Attributes heading;
    Inkbay::RichText::Attributes code;
    Inkbay::RichText::Attributes quote;
};

inline BenchNoteStyles benchNoteStyles()
{
    Inkbay::RichText::Attributes body;
    body.font = Inkbay::RichText::Font::system(15);
    body.foregroundColor = Inkbay::RichText::Color::named(QStringLiteral("labelColor"), 0, 0, 0, 0.84706);
    Inkbay::RichText::Attributes heading = body;
    heading.font = Inkbay::RichText::Font::system(19, Inkbay::RichText::Font::Bold);
    Inkbay::RichText::Attributes code;
    code.font = Inkbay::RichText::Font::systemMonospaced(13.2);
    code.backgroundColor = Inkbay::NoteCodeBlockPresentation::storageMarkerColor();
    Inkbay::RichText::ParagraphStyle quoteStyle;
    quoteStyle.firstLineHeadIndent = 12;
    quoteStyle.headIndent = 12;
    Inkbay::RichText::Attributes quote = body;
    quote.paragraphStyle = quoteStyle;
    return {body, heading, code, quote};
}

inline QByteArray makeBenchNote(int length, bool pictures = true)
{
    const auto [body, heading, code, quote] = benchNoteStyles();
    Inkbay::RichText::AttributedString s;
    // About 420 sections make the note: every 13th holds a code block, so the 30 blocks spread over
    // the whole note, the caret's neighbourhood included.
    int codeBlocks = 0;
    for (int section = 0; s.length() < length; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), heading);
        s.append(QStringLiteral("Plain words of a paragraph that goes on for a while to make the note long enough.\n"), body);
        s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body);
        if (section % 13 == 6 && codeBlocks < 30) {
            ++codeBlocks;
            s.append(QStringLiteral("let a = 1\nlet b = 2\nlet c = 3\nlet d = 4\nlet e = 5\nlet f = 6\n"), code);
        }
        s.append(QStringLiteral("A quoted thought\n"), quote);
        Inkbay::RichText::Attributes link = body;
        link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
        s.append(*link.link, link);
        s.append(QStringLiteral("\n"), body);
        if (pictures && section < 50) {
            Inkbay::RichText::Attributes image = body;
            image.attachment = Inkbay::RichText::Attachment{Inkbay::LegacyImageMigration::imageFilePrefix + QStringLiteral("%1.png").arg(section), benchNoteImage(section), {}};
            s.append(QString(QChar(Inkbay::RichText::AttachmentCharacter)), image);
            s.append(QStringLiteral("\n"), body);
        }
    }
    return Inkbay::RichText::writeRtfd(s);
}


// Sections of a 19 pt bold heading, a 15 pt paragraph, a bullet item, a tab-indented open task, a done
// task, two numbered items and a 12 pt-indented quote line; every tenth section a link paragraph, every
// 130th a six-line code block; no pictures and, as a note opens, no folds. About 3,150 paragraphs at
// 100,000 characters. `codeBlocks` receives how many code blocks it holds.
inline QByteArray makeEveryBlockKindNote(int length, int *codeBlocks = nullptr)
{
    const auto [body, heading, code, quote] = benchNoteStyles();
    Inkbay::RichText::AttributedString s;
    int blocks = 0;
    for (int section = 0; s.length() < length; ++section) {
        s.append(QStringLiteral("Section %1\n").arg(section), heading);
        s.append(QStringLiteral("Plain words of a paragraph that goes on for a while, as notes do, with a thought or two "
                                "written down in passing and a second sentence after it to end it.\n"),
                 body);
        s.append(QStringLiteral("• a bullet item\n\t☐ an open task\n☑ a done task\n1. first\n2. second\n"), body);
        s.append(QStringLiteral("A quoted thought\n"), quote);
        if (section % 10 == 9) {
            Inkbay::RichText::Attributes link = body;
            link.link = QStringLiteral("https://example.org/a/long/path/%1/to/compact").arg(section);
            s.append(*link.link, link);
            s.append(QStringLiteral("\n"), body);
        }
        if (section % 130 == 129) {
            ++blocks;
            s.append(QStringLiteral("let a = 1\nlet b = 2\nlet c = 3\nlet d = 4\nlet e = 5\nlet f = 6\n"), code);
        }
    }
    if (codeBlocks)
        *codeBlocks = blocks;
    return Inkbay::RichText::writeRtfd(s);
}
