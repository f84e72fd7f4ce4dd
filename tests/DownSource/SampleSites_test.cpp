// Every sample site of the demo (tests/fixtures/sites/<Class>/demo, its folder and routes served as the sample-sites
// program serves them) carries its adapter, made through the registry in its family, through search, book information,
// a chapter, the newest chapters and the whole book (the reading family has none). One row per site says what its
// pages hold.

#include "Adapter/Charset.h"
#include "Adapter/SafeFileName.h"
#include "ConvertFile/StrictCodec.h"
#include "Sources/Registry.h"
#include "support/Printers.h"
#include "support/SampleSite.h"
#include "support/SiteTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

namespace {

using test_support::read_bytes;

// The search the other steps start from.
struct SearchStep {
    const char* query;
    int hits = 0;                       // 0: at least one
    bool one_result_page = false;       // the answer names a single result page
    const char* second_title = nullptr; // the second hit's title, where the page has one to check
    const char* other_query = nullptr;  // sites that answer any name with the same book
    int other_page = 0;                 // ... asked for this result page
};

// Book information and one chapter of the first hit.
struct ReadStep {
    int chapters = 0; // 0: the site is not read in this sample
    bool cover = false;
    int chapter_index = 0;
    const char* chapter_label = nullptr; // the ChapterRef label; nullptr: empty
    const char* title = nullptr;
    const char* text = nullptr;
    int line_breaks = -1; // "</br>" in the text of a chapter joined from several pages; -1: unchecked
    bool no_previous = false;
    const char* next = nullptr;
    bool next_on_site = false; // the next link is the site's address followed by next
};

// The newest chapters of the first hit.
struct NewestStep {
    int count = 0; // 0: not downloaded in this sample
    const char* starts = nullptr;
    std::vector<const char*> contains;
    const char* absent = nullptr;
};

enum class Charset { Unchecked, Utf8, Gbk };

// The whole books of the first hits, one served file each.
struct WholeStep {
    std::vector<const char*> served; // empty: no whole book in this sample
    Charset charset = Charset::Unchecked;
    bool size_reported = false;         // the result's byte count is the served file's
    const char* removed_line = nullptr; // a GBK site's own line the saved file no longer has ...
    const char* kept_text = nullptr;    // ... while the book's text stays; otherwise the bytes stay as served
};

struct SampleCase {
    const char* name; // the class: registry name and fixture folder
    SearchStep search;
    ReadStep read;
    NewestStep newest;
    WholeStep whole;
};

// Test names show the site alone.
void PrintTo(const SampleCase& sample, std::ostream* out) {
    *out << sample.name;
}

const char* const kBookTitle = "星河尽头";

std::vector<SampleCase> sample_sites() {
    return {
        {"Aoshi",
         {"星河", 0, false, "星河/归:途"},
         {40, true, 0, "第1章 标题1", "第1章 标题1", "少年站在港口的尽头", -1, false, "/1234/2.html"},
         // The window's default count: ten on the last list page, ten more on the one before.
         {20, "\n第21章 标题21\n\n", {"\n第40章 标题40\n\n"}, "第20章"},
         {{"down/1234.txt", "down/88.txt"}, Charset::Unchecked, true}},
        {"Biquge",
         {"星河", 0, false, nullptr, "沧海", 2},
         {30, true, 0, "第1章 启程", "第1章 启程", nullptr, -1, true, "/10_1234/2.html"},
         {20, "\n第11章 尘埃\n\n", {"\n第30章 归途\n\n"}},
         {{"down/1234.txt"}, Charset::Gbk}},
        {"Caimoge",
         {"星河", 1},
         {5, true, 0, "第1章 标题1", "第1章 标题1", "星河在港口的尽头闪烁", -1, false, "/read/1234/2.html"},
         {20, "\n\n第1章 标题1\n", {"第5章 标题5"}},
         {{"down/1234.txt"}, Charset::Gbk}},
        {"IBiquge",
         {"星河"},
         {4, false, 1, "第2章 星门", nullptr, nullptr, 3, false, "/8848/3.html"},
         {20, "\n第1章 出发\n\n", {"“别回头。”老船长说。", "\n第4章 归途\n\n"}},
         {{"down/8848.txt", "down/9527.txt"}, Charset::Gbk}},
        {"Laiqi",
         {"星河"},
         {5, true, 0, "第1章 标题1", "第1章 标题1", "星河在港口的尽头闪烁", -1, false, "/shu/1234/2.html"},
         {20, "\n第1章 标题1\n\n    ", {"第5章 标题5"}},
         {{"down/txt/1234.txt"}}},
        {"NewBiquge",
         {"星河", 0, false, nullptr, "沧海", 2},
         {30, true, 0, "第1章 启程", "第1章 启程", nullptr, -1, true, "/book/1234/2.html"},
         {20, "\n第11章 尘埃\n\n", {"\n第30章 归途\n\n"}},
         {{"down/1234.txt"}, Charset::Gbk}},
        {"Qibaxs",
         {"星河"},
         {5, false, 0, "第一章", "第一章 港口的清晨", "港口的灯一盏接一盏熄灭", -1, true, "/x/2046/2.htm"},
         {20, "\n第一章 港口的清晨\n\n", {"\n第五章 星海归途\n\n"}},
         {{"txt/2046.txt"}, Charset::Utf8}},
        {"Shuben",
         {"星河", 1},
         {5, true, 2, "第3章 标题3", "第3章 标题3", "第3章第2页", -1, false, "/shu/1234/4.html"},
         {20, "\n第1章 标题1\n", {"第3章第2页", "第5章 标题5"}},
         {{"down/1234.txt"}, Charset::Gbk}},
        {"TXTxiazai",
         {"星河", 1},
         {5, true, 2, "第3章 标题3", "第3章 标题3", "第3章第2页", -1, false, "/book/1234/4.html"},
         {20, "\n\n第1章 标题1\n", {"第3章第2页", "第5章 标题5"}},
         {{"down/1234.txt"}, Charset::Gbk}},
        {"XQishu",
         {"星河", 1, true},
         {},
         {20, "\n第1章 标题1\n", {"第5章 标题5"}},
         {{"down/1234.txt"}, Charset::Gbk, false, "新奇书网", "第5章 标题5"}},
        {"ZhaiNan", {"星河", 1, true}, {}, {}, {{"down/1234.txt"}, Charset::Gbk}},
        {"Xiashu",
         {"任何书名"},
         {12, true, 0, nullptr, "第1章 标题1", nullptr, -1, false, "/read/1234/2.html"},
         {5, "\n第8章 标题8\n", {"第12章"}},
         {}},
        // The site answers the search with the book's own page.
        {"Xslou",
         {"吴小舟", 1},
         {3, true, 0, nullptr, nullptr, nullptr, -1, false, "/shu/1234/2.html"},
         {20, "\n第1章 标题1\n"},
         {{"down/1234.txt"}, Charset::Gbk}},
        // Reading sites: no whole book.
        {"Shuhai",
         {"星河", 3, false, "星河&归途"},
         {3, true, 0, "第1章 出发", "第1章 标题1", "少年站在港口的尽头", -1, true, "/book/1234/2.html"},
         {20, "\n第1章 标题1\n\n", {"\n第3章 标题3\n\n"}},
         {}},
        {"Tongrenquan",
         {"星河", 2, false, "星河&归途"},
         {3, true, 2, "第3章 星门", "第3章", "少年站在港口的尽头", -1, false, ""},
         {2, "\n第2章\n\n", {"\n第3章\n\n"}, "第1章"},
         {}},
        // The chapter lists of these two open with twelve of the newest chapters again.
        {"Biquwoo",
         {"星河", 2, true, "星河/归:途"},
         {14, false, 0, "第1章 启程", "第1章 启程", "第1章的文字", -1, true, "/book/1234/2.html"},
         {20, "\n 第1章 启程 \n\n", {"\n 第14章 归途 \n\n"}},
         {}},
        {"Dstiejuan",
         {"星河", 2, true, "星河/归:途"},
         {14, false, 0, "第1章 启程", " 第1章 启程", "第1章的文字", -1, true, "/book/1234/2.html"},
         {20, "\n 第1章 启程\n\n", {"\n 第14章 归途\n\n"}},
         {}},
        // The reading family: no whole book.
        {"Bxwx",
         {"星河", 1, true},
         {5, true, 2, "第3章 标题3", "第3章 标题3", "第3章第2页", 2, false, "/book/1234/4.html"},
         {20, "\n\n第1章 标题1\n", {"第3章第2页", "第5章 标题5"}},
         {}},
        {"Cxs",
         {"星河", 1, true},
         {5, true, 2, "第3章 标题3", "第3章 标题3", "老船长说", 2, false, "/book/1234/4.html", true},
         {20, "\n第1章 标题1\n\n", {"第3章第2页", "\n第5章 标题5\n\n"}},
         {}},
        // Its list opens with fifteen of the newest chapters again; its search leaves out a row that links nowhere.
        {"Fanqianxs",
         {"星河", 2, true, "星河/归:途"},
         {5, true, 0, "第1章 标题1", "第1章 标题1", "第1章，少年背起行囊", -1, true, "/book/1234/2.html"},
         {20, "\n第1章 标题1\n\n", {"\n第5章 标题5\n\n"}},
         {}},
        // Chapter 3 runs over two pages, joined without a separator.
        {"Hben",
         {"星河", 2, true, "星河/归:途"},
         {5, true, 2, "第3章 标题3", "第3章 标题3", "第3章第2页", 0, false, "/book/1234/4.html"},
         {20, "\n第1章 标题1\n\n", {"第3章第1页", "第3章第2页", "\n第5章 标题5\n\n"}},
         {}},
        {"Xuanshu",
         {"星河", 1},
         {5, true, 0, "第1章 标题1", "第1章 标题1", "星河在港口的尽头闪烁", -1, false, "/read/1234_2.html"},
         {20, "\n第1章 标题1\n", {"第5章 标题5"}},
         {{"down/1234.txt"}, Charset::Utf8}},
        // Reading sites: no whole book.
        {"Qingzhi",
         {"星河", 2, true, "星河归途"},
         {5, true, 0, "第1章 港口", "第1章 港口", "港口的灯一盏接一盏熄灭", -1, true, "/novel/1234/2.html"},
         {20, "\n第1章 港口\n\n", {"\n第5章 归途\n\n"}},
         {}},
        // Chapter 4 is pictures only.
        {"Shencou",
         {"星河", 2, true, "星河归途"},
         {5, true, 0, "第1章 港口", "第1章 港口", "港口的灯一盏接一盏熄灭", -1, true,
          "/files/article/html/1/1234/2.html"},
         {20, "\n第1章 港口\n\n", {"\n第4章 尘埃\n\n\n\n\n第5章 归途\n\n"}},
         {}},
        // Its list and chapters come in shuffled, numbered fragments; its cover names no scheme, so there is none.
        {"Wudi",
         {"星河", 2, true, "星河/归:途"},
         {5, false, 0, "第1章 港口", "第1章 港口", "第一段，港口的灯熄灭。", -1, true, "/list/1234/2.html", true},
         {20, "\n第1章 港口\n\n  第一段", {"\n第5章 归途\n\n"}, "无敌小说网"},
         {}},
        {"Wuwu",
         {"星河", 2, true, "星河/归:途"},
         {5, true, 0, "第1章 港口", "第1章 港口", "港口的灯一盏接一盏熄灭", -1, true, "/list/1234/2.html"},
         {20, "\n 第1章 港口 \n\n", {"\n 第5章 归途 \n\n"}},
         {}},
        // The book's running state is the class of the badge on its cover.
        {"XiBiquge",
         {"星河", 1, true},
         {5, true, 0, "第1章 启程", "第1章 启程", "第1章的文字", -1, true, "/book/1234/2.html"},
         {20, "\n第1章 启程\n\n", {"\n第5章 归途\n\n"}},
         {}},
        // The chapter list and the chapters' text are shuffled into numbered fragments; one is the site's own line.
        {"Yongs",
         {"星河", 2, true, "星河&归途"},
         {5, true, 0, "第1章 启程", "第1章 启程", "第1章的文字", -1, true, "/read/1234/2.html", true},
         {20, "\n第1章 启程\n\n   第1章的文字", {"\n第5章 归途\n\n"}, "舞文小说网"},
         {}},
        // Built like 丹书铁卷, with covers; the site's own lines leave the chapters.
        {"Jiutao",
         {"星河", 2, true, "星河/归:途"},
         {14, true, 0, "第1章 启程", " 第1章 启程", "第1章的文字", -1, true, "/book/1234/2.html"},
         {20, "\n 第1章 启程\n\n", {"\n 第14章 归途\n\n"}, "九桃小说"},
         {}},
        {"Piaotian",
         {"星河", 3, false, "星河/归:途"},
         {5, true, 0, "第1章 标题1", "第1章 标题1", "第1章的文字", -1, true, "/html/1/1234/2.html"},
         {20, "\n 第1章 标题1 \n\n", {"\n 第5章 标题5 \n\n"}, "最新章节！"},
         {}},
    };
}

QString text_of(const char* utf8) {
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

class SampleSites : public ::testing::TestWithParam<SampleCase> {
protected:
    void SetUp() override {
        site.emplace(QString::fromUtf8(GetParam().name));
        ASSERT_TRUE(site->ready());
        ASSERT_TRUE(folder.isValid());
        // Made after the addresses point at the demo server: adapters read their addresses when made.
        adapter = make_adapter(family(), QString::fromUtf8(GetParam().name));
        ASSERT_NE(adapter, nullptr);
    }

    // The sample's family: a class the download family lacks is a reading site.
    static QString family() {
        const QString name = QString::fromUtf8(GetParam().name);
        return registered_classes(DOWN_SOURCE).contains(name) ? DOWN_SOURCE : ONLINE_SOURCE;
    }
    // The hits of a search; a failed expectation when there are none.
    SearchHits search(const QString& query, int page) {
        const SearchAnswer answer = adapter->search(query, page, {});
        EXPECT_TRUE(answer.has_hits() && !answer.hits().isEmpty()) << query.toStdString();
        if (GetParam().search.one_result_page) {
            EXPECT_EQ(answer.last, 1);
        }
        return answer.has_hits() ? answer.hits() : SearchHits{};
    }
    BookRef found(int index) {
        const SearchStep& step = GetParam().search;
        const SearchHits hits = search(QString::fromUtf8(step.query), 0);
        if (step.hits > 0) {
            EXPECT_EQ(hits.size(), step.hits);
        }
        return BookRef::from_hit(hits.value(index));
    }
    QString newest_text(const BookRef& book, int count) const {
        return QString::fromUtf8(read_bytes(latest_file_path(folder.path(), book.title, count)));
    }

    std::optional<test_support::SampleSite> site;
    QTemporaryDir folder;
    std::unique_ptr<SourceAdapter> adapter;
};

TEST_P(SampleSites, SearchFindsTheBook) {
    const SearchStep& step = GetParam().search;
    EXPECT_EQ(found(0).title, QString::fromUtf8(kBookTitle));
    if (step.second_title) {
        EXPECT_EQ(found(1).title, QString::fromUtf8(step.second_title));
    }
    if (step.other_query) {
        EXPECT_EQ(search(QString::fromUtf8(step.other_query), step.other_page).value(0).title,
                  QString::fromUtf8(kBookTitle));
    }
}

TEST_P(SampleSites, TheBookReadsOnline) {
    const ReadStep& step = GetParam().read;
    if (step.chapters == 0)
        GTEST_SKIP() << "this sample is not read online";
    const BookRef book = found(0);
    const std::optional<BookAnswer> answer = adapter->read_online(book);
    ASSERT_TRUE(answer && answer->info.ok()) << (answer ? answer->info.error().toStdString() : "no answer");
    ASSERT_EQ(answer->info->chapters.size(), step.chapters);
    if (step.cover) {
        EXPECT_TRUE(answer->cover.has_value());
    }

    const std::optional<Result<ChapterPage>> chapter = adapter->read_content(
        {book.source, answer->info->chapters.at(step.chapter_index).href, text_of(step.chapter_label)});
    ASSERT_TRUE(chapter && chapter->ok()) << (chapter ? chapter->error().toStdString() : "no answer");
    const ChapterPage& page = chapter->value();
    if (step.title) {
        EXPECT_EQ(page.title, QString::fromUtf8(step.title));
    }
    if (step.text) {
        EXPECT_TRUE(page.text.contains(QString::fromUtf8(step.text))) << ::testing::PrintToString(page);
    }
    if (step.line_breaks >= 0) {
        EXPECT_EQ(page.text.count(QStringLiteral("</br>")), step.line_breaks);
    }
    if (step.no_previous) {
        EXPECT_EQ(page.previous, QString());
    }
    EXPECT_EQ(page.next, (step.next_on_site ? site->server().base_url() : QString()) + QString::fromUtf8(step.next));
}

TEST_P(SampleSites, NewestChaptersComeOldestFirst) {
    const NewestStep& step = GetParam().newest;
    if (step.count == 0)
        GTEST_SKIP() << "this sample downloads no newest chapters";
    const BookRef book = found(0);
    ASSERT_TRUE(adapter->latest_download(folder.path(), book, step.count).ok);
    const QString text = newest_text(book, step.count);
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(step.starts))) << text.left(40).toStdString();
    for (const char* part : step.contains)
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    if (step.absent) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(step.absent)));
    }
    // The saved text converts to every offered encoding: the no-break spaces some sites keep in their chapter text
    // (笔趣阁, T笔趣阁) are saved as blanks, since GBK has none.
    EXPECT_FALSE(text.contains(QChar(0x00A0)));
    const Result<QByteArray> gbk = strict_encode(text, QStringLiteral("gbk"));
    EXPECT_TRUE(gbk.ok()) << (gbk.ok() ? std::string() : gbk.error().toStdString());
}

TEST_P(SampleSites, WholeBooksAreSaved) {
    const WholeStep& step = GetParam().whole;
    if (step.served.empty())
        GTEST_SKIP() << "this sample downloads no whole book";
    for (int index = 0; index < int(step.served.size()); ++index) {
        const BookRef book = found(index);
        const DownloadResult result = adapter->download(folder.path(), book);
        ASSERT_TRUE(result.ok) << index;
        if (step.charset == Charset::Gbk) {
            EXPECT_EQ(result.charset, std::optional<QString>(QStringLiteral("gbk")));
        }
        if (step.charset == Charset::Utf8) {
            EXPECT_FALSE(result.charset.has_value());
        }

        const QByteArray served = read_bytes(site->file(QString::fromUtf8(step.served.at(index))));
        const QByteArray saved = read_bytes(whole_book_file_path(folder.path(), book.title));
        if (step.size_reported) {
            EXPECT_EQ(result.bytes, served.size());
        }
        if (!step.removed_line) {
            EXPECT_EQ(saved, served) << index; // the bytes as served, GBK text too
            continue;
        }
        const QString saved_text = decode_with(saved, QStringLiteral("gbk")).value();
        EXPECT_TRUE(decode_with(served, QStringLiteral("gbk")).value().contains(QString::fromUtf8(step.removed_line)));
        EXPECT_FALSE(saved_text.contains(QString::fromUtf8(step.removed_line)));
        EXPECT_TRUE(saved_text.contains(QString::fromUtf8(step.kept_text)));
    }
}

INSTANTIATE_TEST_SUITE_P(Demo, SampleSites, ::testing::ValuesIn(sample_sites()), test_support::ByName());

} // namespace
