/*
 * Accepts blanks around the number, but "0", "51", "5x" and a number too big for int give none.
 */
#include "Util/LatestCount.h"

std::optional<int> latest_chapter_count(const QString& text) {
    bool whole = false;
    const int count = text.trimmed().toInt(&whole);
    if (!whole || count < 1 || count > MOST_LATEST_CHAPTERS)
        return std::nullopt;
    return count;
}

QString latest_count_pattern() {
    // The 50 is spelled out, so it must change together with MOST_LATEST_CHAPTERS.
    return QStringLiteral("[1-9]|[1-4][0-9]|50");
}
