#pragma once

// The count of newest chapters a download takes: a whole number from 1 to 50, in the window and in the client.

#include <QString>

#include <optional>

constexpr int MOST_LATEST_CHAPTERS = 50;

// The count a text gives, or none when it is no whole number from 1 to MOST_LATEST_CHAPTERS.
std::optional<int> latest_chapter_count(const QString& text);
// What the count field lets the user type: 1 to 50 without leading zeros (an empty field is still being typed).
QString latest_count_pattern();
