/*
 * Builds titles, links, words and template fills for numbered chapters from a list of names and a
 * base path. Chapter numbers start at 1 and must not exceed chapters(), since title_of reads
 * names_ at n - 1.
 */
#include "support/SampleBook.h"

#include <utility>

namespace test_support {

SampleBook::SampleBook(QStringList names, QString list) : names_(std::move(names)), list_(std::move(list)) {}

QString SampleBook::title_of(int n) const {
    return QStringLiteral("第%1章 %2").arg(n).arg(names_.at(n - 1));
}

QString SampleBook::link_of(int n) const {
    return QStringLiteral("%1%2.html").arg(list_).arg(n);
}

QString SampleBook::words_of(int n) {
    return QStringLiteral("第%1章的文字").arg(n);
}

Fills SampleBook::chapter_fills(int n, const QString& previous_label, const QString& next_label) const {
    // With three names and the default list, chapter 3 gets "/book/1234/2.html" as {prev} and
    // "/book/1234/" as {next}.
    return {{QStringLiteral("{heading}"), title_of(n)},
            {QStringLiteral("{words}"), words_of(n)},
            {QStringLiteral("{prev_text}"), previous_label},
            {QStringLiteral("{prev}"), n > 1 ? link_of(n - 1) : list_},
            {QStringLiteral("{next_text}"), next_label},
            {QStringLiteral("{next}"), n < chapters() ? link_of(n + 1) : list_}};
}

} // namespace test_support
