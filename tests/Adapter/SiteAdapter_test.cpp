#include "Adapter/SiteAdapter.h"

#include "Adapter/GbkTextWriter.h"
#include "Adapter/SafeFileName.h"
#include "support/FixtureServer.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using test_support::Answer;
using test_support::FixtureServer;

namespace {

TEST(SafeFileName, ReplacesWhatFileSystemsReserve) {
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("星河尽头"), QStringLiteral("星河尽头")},
        {QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")},
        {QStringLiteral("问:答*?\"<>|"), QStringLiteral("问_答______")},
        {QStringLiteral("tab\there\nline"), QStringLiteral("tab_here_line")},
        {QStringLiteral("../up"), QStringLiteral(".._up")},
    };
    for (const auto& [title, safe] : cases)
        EXPECT_EQ(safe_file_name(title), safe) << title.toStdString();
    EXPECT_EQ(latest_file_path(QStringLiteral("/d"), QStringLiteral("星/河"), 20),
              QStringLiteral("/d/星_河最新20章.txt"));
    EXPECT_EQ(whole_book_file_path(QStringLiteral("/d"), QStringLiteral("星河")), QStringLiteral("/d/星河.txt"));
}

TEST(MarkupRules, SavedTextTurnsNoBreakSpacesIntoBlanks) {
    // The markup writer keeps no-break spaces as themselves, so the "&nbsp;" rule alone would let them through.
    EXPECT_EQ(markup_rules::saved_text(QStringLiteral("<p>\u00A0\u00A0一</p><p>二&nbsp;三<br/>四</p>")),
              QStringLiteral("     一\n\n   二 三\n四\n\n"));
}

TEST(MarkupRules, CutsAndInnerParts) {
    EXPECT_EQ(markup_rules::cut_from_last(QStringLiteral("a<script>1</script>b<script>2"), QStringLiteral("<script>")),
              QStringLiteral("a<script>1</script>b"));
    EXPECT_EQ(markup_rules::cut_from_last(QStringLiteral("abc"), QStringLiteral("<script>")), QStringLiteral("abc"));
    EXPECT_EQ(markup_rules::inner(QStringLiteral("<div id=\"x\"><p>a</p></div>")), QStringLiteral("<p>a</p>"));
    EXPECT_EQ(markup_rules::strip(QStringLiteral("\u3000\u00A0 上一章 \n")), QStringLiteral("上一章"));
    EXPECT_EQ(SiteAdapter::host_of(QStringLiteral("https://www.example.com:8080/a/b")),
              QStringLiteral("www.example.com:8080"));
}

// A member stating only where it differs: its whole book is received whole, then written as GBK text.
class TinySite : public SiteAdapter {
public:
    explicit TinySite(AdapterSinks sinks) : SiteAdapter(std::move(sinks), traits()) {}
    static SiteTraits traits() {
        return {"TinySite", "小站", Accept::B, SearchCode::Sent, Reading::Online, {}, WholeBook::GbkText};
    }

protected:
    void run_search(const QString& name, int, const ExtendParam& extend_param, SearchAnswer& answer,
                    OperationContext& ctx) override {
        const Page page = parse(get(QStringLiteral("/s?k=") + name, ctx.headers));
        for (const Node& row : page.all(tag(QStringLiteral("li"))))
            add_hit(answer, {row.link().href(), class_name(), row.stripped(), {}, {}, {}, {}, {}});
        answer.extras = ExtendParam{{search_code(), extend_param.value(search_code()) + 1}};
    }
    ChapterSelection select_newest(const BookRef&, int, OperationContext&) override { return {}; }
    SavedChapter saved_chapter(const Page&, const TakenChapter&) override { return {}; }
    BookFile prepare_download(const BookRef& values, OperationContext& ctx) override {
        HttpRequest file;
        file.url = values.book_url;
        file.headers = ctx.headers;
        return BookFile::received_whole(file);
    }
};

class TinySiteTest : public ::testing::Test {
protected:
    // The adapter reads its address when it is made.
    TinySite make_site() {
        test_support::point_source(QStringLiteral("TinySite"), QStringLiteral("url"), server.base_url());
        return TinySite(AdapterSinks{[this](const QString& text) { errors << text; },
                                     [this](double mb) { numbers << mb; }, nullptr});
    }
    FixtureServer server;
    QStringList errors;
    QList<double> numbers;
};

TEST_F(TinySiteTest, SearchWithASearchCodeAlwaysAnswersItsMapAndSendsAcceptB) {
    server.route(QStringLiteral("/s"),
                 Answer::bytes(QStringLiteral("<ul><li><a href=\"/b/1\">一个关于星海的故事</a></li></ul>").toUtf8()));
    TinySite site = make_site();
    const SearchAnswer found = site.search(QStringLiteral("x"), 2, {{QStringLiteral("TinySite_search_id"), 41}});
    ASSERT_TRUE(found.has_hits());
    ASSERT_EQ(found.hits().size(), 1);
    EXPECT_EQ(found.hits().first().title, QStringLiteral("一个关于星海的故事"));
    EXPECT_EQ(found.extras, (ExtendParam{{QStringLiteral("TinySite_search_id"), 42}}));
    EXPECT_FALSE(server.last_request()->header(QStringLiteral("Accept")).contains(QStringLiteral("avif")));

    server.route(QStringLiteral("/s"), Answer::status(500));
    const SearchAnswer failed = site.search(QStringLiteral("x"), 0, {});
    EXPECT_EQ(failed.extras, (ExtendParam{{QStringLiteral("TinySite_search_id"), 0}}));
}

TEST_F(TinySiteTest, AWholeBodyIsWrittenInPiecesAsGbk) {
    QByteArray body;
    for (int i = 0; i < 700; ++i)
        body += QByteArray("\xD0\xC7\xBA\xD3", 4); // 星河, 2800 bytes
    body += '\xFF';                                // not GBK: dropped
    server.route(QStringLiteral("/book.txt"), Answer::bytes(body, QStringLiteral("text/plain")));
    QTemporaryDir folder;
    TinySite site = make_site();
    const DownloadResult result =
        site.download(folder.path(), {server.base_url() + QStringLiteral("/book.txt"), QStringLiteral("书"), {}, {}});

    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(result.charset, QStringLiteral("gbk"));
    EXPECT_EQ(numbers.size(), 3); // 1024 + 1024 + 753 bytes
    QFile file(folder.path() + QStringLiteral("/书.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body.left(2800));
}

} // namespace
