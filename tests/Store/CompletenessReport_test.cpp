/*
 * Checks how a book's rows are sorted into failed, empty, short and repeated chapters, how the
 * report words them, and what plain text a chapter's markup gives. The report tests build rows in
 * memory and hand them straight to CompletenessReport::of, then read its lists and lines. The
 * markup cases are independent of the rows and share one parameterised test.
 */
#include "Store/ChapterText.h"
#include "Store/CompletenessReport.h"

#include <gtest/gtest.h>

namespace {

ChapterRow saved(int number, int length, const QString& hash) {
    ChapterRow row;
    row.entry = {number, QStringLiteral("/%1.html").arg(number), QStringLiteral("第%1章").arg(number)};
    row.stored = true;
    row.length = length;
    row.text_hash = hash;
    row.status = 200;
    row.fetched_at = QStringLiteral("2026-01-01 00:00:00");
    return row;
}

// Starts from a saved row with length 0 and a null hash; fetched_at stays set, unlike in a row
// that was never asked for.
ChapterRow failed(int number, int status, const QString& failure) {
    ChapterRow row = saved(number, 0, QString());
    row.stored = false;
    row.status = status;
    row.failure = failure;
    return row;
}

QList<int> numbers(const QList<ChapterRow>& rows) {
    QList<int> out;
    for (const ChapterRow& row : rows)
        out << row.entry.number;
    return out;
}

TEST(CompletenessReport, SortsEachChapterIntoItsKind) {
    // The seven non-empty lengths are 120, 120, 200, 2900, 3000, 3050 and 3100, so the middle one
    // is 2900 and the limit 290. Chapters 3 and 5 are under it too, but their shared hash puts
    // them in repeated, not in short_.
    const CompletenessReport report = CompletenessReport::of({
        saved(1, 3000, QStringLiteral("a")),
        saved(2, 3100, QStringLiteral("b")),
        saved(3, 120, QStringLiteral("placeholder")), // a site's anti-copy page, twice
        saved(4, 2900, QStringLiteral("c")),
        saved(5, 120, QStringLiteral("placeholder")),
        saved(6, 0, QStringLiteral("empty")),
        saved(7, 200, QStringLiteral("d")), // under a tenth of the median (2900)
        failed(8, 503, QStringLiteral("服务不可用")),
        failed(9, 0, QStringLiteral("连接超时")),
        saved(10, 3050, QStringLiteral("e")),
    });
    EXPECT_EQ(report.total, 10);
    // Eight rows are stored, but the empty one does not count as fetched: 7 + 2 failed + 1 empty =
    // 10. Short and repeated chapters stay within the 7.
    EXPECT_EQ(report.fetched, 7);
    EXPECT_EQ(numbers(report.failed), (QList<int>{8, 9}));
    EXPECT_EQ(numbers(report.empty), (QList<int>{6}));
    EXPECT_EQ(numbers(report.short_), (QList<int>{7}));
    EXPECT_EQ(numbers(report.repeated), (QList<int>{3, 5}));
    EXPECT_FALSE(report.complete());
    const QStringList lines = report.lines();
    EXPECT_EQ(lines.first(), QStringLiteral("章节完整性：共10章，已下载7章，失败2章，空白1章，过短1章，重复2章"));
    // A non-zero status is printed in place of the failure text; chapter 9 has status 0, so its
    // text is shown.
    EXPECT_TRUE(lines.contains(QStringLiteral("失败：8. 第8章（status_code=503）")));
    EXPECT_TRUE(lines.contains(QStringLiteral("失败：9. 第9章（连接超时）")));
    EXPECT_TRUE(lines.contains(QStringLiteral("过短：7. 第7章（200字）")));
}

TEST(CompletenessReport, AChapterNeverAskedForIsNamedSo) {
    ChapterRow missing;
    missing.entry = {1, QStringLiteral("/1.html"), QStringLiteral("第1章")};
    const CompletenessReport report = CompletenessReport::of({missing});
    EXPECT_EQ(report.lines().last(), QStringLiteral("失败：1. 第1章（未下载）"));
}

TEST(CompletenessReport, AWholeBookIsComplete) {
    EXPECT_TRUE(
        CompletenessReport::of({saved(1, 10, QStringLiteral("a")), saved(2, 12, QStringLiteral("b"))}).complete());
}

struct MarkupCase {
    const char* name;
    QString markup;
    QString text;
};

class SavedTextOfMarkup : public ::testing::TestWithParam<MarkupCase> {};

TEST_P(SavedTextOfMarkup, GivesTheFileText) {
    EXPECT_EQ(saved_text_of_markup(GetParam().markup), GetParam().text);
}

// A paragraph gets an indent and a blank line after it, a break just one newline. Script content
// goes with its tag, while the text inside b stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, SavedTextOfMarkup,
    ::testing::Values(MarkupCase{"paragraphs", QStringLiteral("<p>一</p><p class=\"x\">二</p>"),
                                 QStringLiteral("   一\n\n   二\n\n")},
                      MarkupCase{"breaks", QStringLiteral("一<br/>二<BR>三"), QStringLiteral("一\n二\n三")},
                      MarkupCase{"references", QStringLiteral("&lt;甲&gt; &amp; &#20057;&#x4E19;&nbsp;"),
                                 QStringLiteral("<甲> & 乙丙 ")},
                      MarkupCase{"tags and scripts dropped",
                                 QStringLiteral("<div>正<b>文</b><script>x()</script></div>"), QStringLiteral("正文")},
                      MarkupCase{"no-break space", QStringLiteral("\u00A0\u00A0文"), QStringLiteral("  文")}),
    [](const ::testing::TestParamInfo<MarkupCase>& info) {
        std::string name = info.param.name;
        // googletest takes only letters, digits and underscores here, so "no-break space" becomes
        // no_break_space.
        for (char& c : name)
            if (c == ' ' || c == '-')
                c = '_';
        return name;
    });

} // namespace
