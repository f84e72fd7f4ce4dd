#pragma once

// The book the reading sites' fixtures serve, "星河尽头" by 吴小舟: chapter n is titled "第n章 <its name>", reads
// "第n章的文字" and sits at "<list>n.html"; the first and the last chapter link back to the chapter list.

#include "support/GbkFixture.h"

#include <QString>
#include <QStringList>

namespace test_support {

class SampleBook {
public:
    explicit SampleBook(QStringList names, QString list = QStringLiteral("/book/1234/"));

    int chapters() const { return static_cast<int>(names_.size()); }
    QString title_of(int n) const;
    QString link_of(int n) const;
    static QString words_of(int n);
    // What a chapter page template takes for chapter n: {heading}, {words}, and the way back and on ({prev_text},
    // {prev}, {next_text}, {next}).
    Fills chapter_fills(int n, const QString& previous_label = QStringLiteral("上一章"),
                        const QString& next_label = QStringLiteral("下一章")) const;

private:
    QStringList names_;
    QString list_;
};

} // namespace test_support
