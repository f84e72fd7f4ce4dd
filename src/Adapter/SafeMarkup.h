#pragma once

// Site markup made safe to show. A chapter's text, a book's description or anything else a site writes goes through
// here before a window renders it: what comes back names no resource (no picture, style sheet, script or link
// address survives), holds only text elements without attributes, nests them at most MAX_DEPTH deep and is at most
// MAX_OUTPUT_CHARS long. Rich-text layout then stays linear in the text, and a page can neither make the window read
// a file or the network nor freeze it with deep tables.
//
// - Kept, without attributes: p, div, center (as div), h1-h6, blockquote, pre, b, strong, i, em, u, s, strike,
//   del, ins, sub, sup, small, big, span, font (as span) and br.
// - Gone with everything inside: scripts, styles, the head, frames, embedded objects, forms' controls, media,
//   vector graphics, comments.
// - A picture becomes PICTURE_PLACEHOLDER; table rows, list items and definition entries end with a line break,
//   table cells with a blank.
// - Every other element (tables, lists, links, sections, ...) gives way to its contents, as does a kept element
//   that would nest deeper than MAX_DEPTH.
// - Input beyond MAX_INPUT_CHARS is not read; output stops at MAX_OUTPUT_CHARS and ends with "……".

#include <QString>

struct SafeMarkup {
    static constexpr int MAX_DEPTH = 4;
    static constexpr int MAX_INPUT_CHARS = 2 * 1024 * 1024;
    static constexpr int MAX_OUTPUT_CHARS = 1024 * 1024;
    static const QString PICTURE_PLACEHOLDER;

    QString markup;   // what a window renders
    int pictures = 0; // the pictures the site's markup named, each shown as the placeholder
    bool cut = false; // the text was longer than the bounds
};

SafeMarkup safe_markup(const QString& site_markup);
