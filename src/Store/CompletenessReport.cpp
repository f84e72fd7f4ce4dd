/*
 * Sorts a book's chapter rows into failed, empty, repeated and short ones and puts the result into
 * words. Before a row can be judged, the whole list is read twice, once to count the text hashes
 * and once for the median length, because repeated and short only have a meaning against the other
 * chapters.
 */
#include "Store/CompletenessReport.h"

#include <QHash>

#include <algorithm>

namespace {

int median_length(const QList<ChapterRow>& rows) {
    std::vector<int> lengths;
    for (const ChapterRow& row : rows) {
        if (row.stored && row.length > 0)
            lengths.push_back(row.length);
    }
    if (lengths.empty())
        return 0;
    // An even count takes the upper of the two middle values: for 10, 20, 30 and 40 the index is 2
    // and the result 30. nth_element puts that one value in place without sorting the rest.
    const auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
    std::nth_element(lengths.begin(), middle, lengths.end());
    return *middle;
}

QString chapter_words(const ChapterRow& row) {
    return QStringLiteral("%1. %2").arg(row.entry.number).arg(row.entry.title.trimmed());
}

} // namespace

CompletenessReport CompletenessReport::of(const QList<ChapterRow>& rows) {
    CompletenessReport report;
    report.total = static_cast<int>(rows.size());
    QHash<QString, int> seen;
    for (const ChapterRow& row : rows) {
        if (row.stored && row.length > 0)
            ++seen[row.text_hash];
    }
    const int median = median_length(rows);
    for (const ChapterRow& row : rows) {
        if (!row.stored) {
            report.failed.append(row);
            continue;
        }
        if (row.length == 0) {
            report.empty.append(row);
            continue;
        }
        ++report.fetched;
        // The repeat test comes first, so a short placeholder is listed once, as repeated. With a
        // median of 3000, a length of 299 is short (2990 < 3000) and 300 is not.
        if (seen.value(row.text_hash) > 1)
            report.repeated.append(row);
        else if (row.length * 10 < median)
            report.short_.append(row);
    }
    return report;
}

QStringList CompletenessReport::lines() const {
    QStringList lines;
    lines << QStringLiteral("章节完整性：共%1章，已下载%2章，失败%3章，空白%4章，过短%5章，重复%6章")
                 .arg(total)
                 .arg(fetched)
                 .arg(failed.size())
                 .arg(empty.size())
                 .arg(short_.size())
                 .arg(repeated.size());
    for (const ChapterRow& row : failed) {
        // A row without a fetch time was not tried; after that a positive status is shown before
        // the failure text.
        const QString why = row.fetched_at.isEmpty() ? QStringLiteral("未下载")
                            : row.status > 0         ? QStringLiteral("status_code=%1").arg(row.status)
                                                     : row.failure;
        lines << QStringLiteral("失败：%1（%2）").arg(chapter_words(row), why);
    }
    for (const ChapterRow& row : empty)
        lines << QStringLiteral("空白：%1").arg(chapter_words(row));
    for (const ChapterRow& row : short_)
        lines << QStringLiteral("过短：%1（%2字）").arg(chapter_words(row)).arg(row.length);
    for (const ChapterRow& row : repeated)
        lines << QStringLiteral("重复：%1").arg(chapter_words(row));
    return lines;
}
