#pragma once

// A chapter's reader markup as the book file gets it: paragraphs as three blanks, the text and a blank line; line
// breaks as line feeds; every other tag dropped and character references resolved.

#include <QString>

QString saved_text_of_markup(const QString& markup);
