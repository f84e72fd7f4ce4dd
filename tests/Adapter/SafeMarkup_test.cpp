// Site markup made safe to show: a table of hostile markup and the safe markup it becomes, the bounds on depth and
// length, and the hostile chapters of the fixtures, none of which keeps a resource address or a table.
#include "Adapter/SafeMarkup.h"

#include "support/SiteTest.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using test_support::ByName;

// One row of the table: the markup of a site, the exact markup expected from it and the number of
// pictures replaced. pictures is 0 unless stated, so rows without pictures leave it out.
struct MarkupCase {
    std::string name;
    QString site;
    QString safe;
    int pictures = 0;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages instead of
// the bytes of the struct.
void PrintTo(const MarkupCase& markup, std::ostream* out) {
    *out << markup.name;
}

class SafeMarkupTable : public testing::TestWithParam<MarkupCase> {};

// The whole output is compared, not parts of it, so stray blanks or breaks fail as well. No row
// may be long enough to be cut.
TEST_P(SafeMarkupTable, BecomesItsSafeForm) {
    const SafeMarkup safe = safe_markup(GetParam().site);
    EXPECT_EQ(safe.markup, GetParam().safe);
    EXPECT_EQ(safe.pictures, GetParam().pictures);
    EXPECT_FALSE(safe.cut);
}

// Wraps the inside in depth pairs of tags: "<div>", "</div>", 2 and "x" give
// "<div><div>x</div></div>".
QString nested(const QString& open, const QString& close, int depth, const QString& inside) {
    return open.repeated(depth) + inside + close.repeated(depth);
}

// In the table rows a cell with text ends in a blank and its row in "<br/>", while an empty row
// adds nothing and a paragraph, which ends its own line, gets neither. The row of 40 nested divs
// expects MAX_DEPTH of them, so it holds only while MAX_DEPTH is at most 40. The NUL is joined on
// as QChar(0) because a plain character literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SafeMarkupTable,
    testing::Values(
        MarkupCase{"plain_chapter_stays", "<p>&nbsp;&nbsp;第1章。</p><p>风从海面吹来</p>",
                   "<p>\u00a0\u00a0第1章。</p><p>风从海面吹来</p>"},
        MarkupCase{"line_breaks_and_emphasis_stay", "星河<br/>尽头<br><b>粗</b><i>斜</i><h3>标题</h3>",
                   "星河<br/>尽头<br/><b>粗</b><i>斜</i><h3>标题</h3>"},
        MarkupCase{"text_is_escaped", "a &lt;script&gt; &amp; b", "a &lt;script&gt; &amp; b"},
        MarkupCase{"attributes_go", "<p style=\"font-size:900px\" class=\"x\" onclick=\"y()\">正文</p>", "<p>正文</p>"},
        MarkupCase{"font_becomes_span", "<font color=red size=7>红</font>", "<span>红</span>"},
        MarkupCase{"scripts_and_styles_go_whole",
                   "<p>正文</p><script>alert(1)</script><style>p{font-size:999px}</style><noscript>x</noscript>",
                   "<p>正文</p>"},
        MarkupCase{"pictures_become_placeholders",
                   "<p>正文</p><img src=\"/dev/zero\"><img src=\"/dev//zero\"><img src=\"file:///dev/zero\">",
                   "<p>正文</p>[图片][图片][图片]", 3},
        MarkupCase{"data_picture_becomes_a_placeholder", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">", "[图片]",
                   1},
        MarkupCase{"local_files_and_style_sheets_go",
                   "<p>正文一</p><img src=\"/tmp/quillora-secret.png\" width=\"200\"><link rel=\"stylesheet\" "
                   "href=\"file:///etc/hostname\"><a href=\"file:///etc/passwd\">link</a>",
                   "<p>正文一</p>[图片]link", 1},
        MarkupCase{"tables_give_way_to_rows_and_cells",
                   "<table><tr><td>甲</td><td>乙</td></tr><tr><td>丙</td></tr></table>", "甲 乙 <br/>丙 <br/>"},
        MarkupCase{"lists_end_their_items_with_breaks", "<ul><li>一</li><li>二</li></ul>", "一<br/>二<br/>"},
        MarkupCase{"frames_objects_and_forms_go",
                   "正文<iframe src=\"/etc/passwd\">i</iframe><object data=\"x\">o</object><embed src=\"y\">"
                   "<textarea>t</textarea><svg><image href=\"/etc/passwd\"/></svg>",
                   "正文"},
        MarkupCase{"a_whole_page_gives_its_body",
                   "<html><head><title>标题</title></head><body><p>正文</p></body></html>", "<p>正文</p>"},
        MarkupCase{"deep_nesting_is_flattened", nested("<div>", "</div>", 40, QStringLiteral("深")),
                   nested("<div>", "</div>", SafeMarkup::MAX_DEPTH, QStringLiteral("深"))},
        MarkupCase{"thirty_nested_tables_become_text",
                   nested("<table><tr><td>", "</td></tr></table>", 30, QStringLiteral("内")), "内 <br/>"},
        MarkupCase{"rows_of_paragraphs_add_no_empty_lines",
                   "<table><tr><td><p>甲</p></td></tr><tr><td></td></tr><tr><td>乙</td><td></td></tr></table>",
                   "<p>甲</p>乙 <br/>"},
        MarkupCase{"nul_becomes_a_blank", QStringLiteral("甲") + QChar(0) + QStringLiteral("乙"), "甲 乙"},
        MarkupCase{"empty_stays_empty", "", ""}),
    ByName());

// The text alone has MAX_OUTPUT_CHARS characters, so the seven characters of "<p>" and "</p>" push
// the whole over the bound.
TEST(SafeMarkup, ALongTextIsCutAtItsBound) {
    const QString long_text =
        QStringLiteral("<p>%1</p>").arg(QStringLiteral("字").repeated(SafeMarkup::MAX_OUTPUT_CHARS));
    const SafeMarkup safe = safe_markup(long_text);
    EXPECT_TRUE(safe.cut);
    // The bound applies to the text before it is finished off: the closing "</p>" and the two
    // characters of "……" may come on top, six in all, and 16 leaves room for them.
    EXPECT_LE(safe.markup.size(), SafeMarkup::MAX_OUTPUT_CHARS + 16);
    // An element still open at the cut is closed first and the mark of the cut follows it, so the
    // shortened markup stays well formed.
    EXPECT_TRUE(safe.markup.endsWith(QStringLiteral("</p>……")));
}

// 200000 spans are opened and none is closed. A reader that called itself once for each level
// could run out of stack here, which would end the whole test program and not just fail this test.
TEST(SafeMarkup, NestingThatNeverEndsIsReadWithoutRecursion) {
    const SafeMarkup safe = safe_markup(QStringLiteral("<span>").repeated(200000) + QStringLiteral("底"));
    EXPECT_TRUE(safe.markup.contains(QStringLiteral("底")));
    // Exactly MAX_DEPTH spans remain, though the text inside the deepest one is kept: levels past
    // the bound lose their tags, not their content.
    EXPECT_EQ(safe.markup.count(QStringLiteral("<span>")), SafeMarkup::MAX_DEPTH);
}

// The parameter is the name of a file in the hostile folder of the fixtures.
class HostileChapters : public testing::TestWithParam<const char*> {};

TEST_P(HostileChapters, KeepTheirTextAndNoResourceOrTable) {
    QFile file(test_support::fixture_path(QStringLiteral("hostile/") + QString::fromUtf8(GetParam())));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const SafeMarkup safe = safe_markup(QString::fromUtf8(file.readAll()));
    // The fixtures do not share one text, so either of the two marks shows that the chapter's
    // words survived; without this check an empty result would pass the loop below.
    EXPECT_TRUE(safe.markup.contains(QStringLiteral("正文")) || safe.markup.contains(QStringLiteral("第1章")));
    // Tags are looked for without their closing bracket, so "<table" is also found when attributes
    // follow it, and "src=" and "href=" are found on whatever element carries them.
    for (const char* gone : {"<img", "src=", "href=", "<link", "<table", "<td", "<script", "data:", "/dev/"})
        EXPECT_FALSE(safe.markup.contains(QString::fromUtf8(gone))) << gone;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileChapters,
                         testing::Values("read-chapter-nested-tables-30.html", "read-chapter-img-dev-zero.html",
                                         "read-chapter-local-files.html", "read-chapter-fifo.html",
                                         "read-chapter-data-png-bomb.html"));

} // namespace
