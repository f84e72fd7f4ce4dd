// Every site's page readers on an arbitrary page: whatever a site (or something pretending to be one) answers, a
// reader either reads it or fails with the failure the operation's edge turns into its failure value; it never
// crashes. Each page is read the way the sites read theirs: tolerantly parsed from the decoded text.
#include "FuzzInput.h"

#include "DownSource/Aoshi.h"
#include "DownSource/Biquge.h"
#include "DownSource/Caimoge.h"
#include "DownSource/IBiquge.h"
#include "DownSource/Laiqi.h"
#include "DownSource/Qibaxs.h"
#include "DownSource/Shuben.h"
#include "DownSource/TXTxiazai.h"
#include "DownSource/XQishu.h"
#include "DownSource/Xiashu.h"
#include "DownSource/Xslou.h"
#include "DownSource/Xuanshu.h"
#include "DownSource/ZhaiNan.h"
#include "OnLineSource/Biquwoo.h"
#include "OnLineSource/Bxwx.h"
#include "OnLineSource/Cxs.h"
#include "OnLineSource/Dstiejuan.h"
#include "OnLineSource/Fanqianxs.h"
#include "OnLineSource/Hben.h"
#include "OnLineSource/Jiutao.h"
#include "OnLineSource/Piaotian.h"
#include "OnLineSource/Qingzhi.h"
#include "OnLineSource/Shencou.h"
#include "OnLineSource/Shuhai.h"
#include "OnLineSource/Tongrenquan.h"
#include "OnLineSource/Wudi.h"
#include "OnLineSource/Wuwu.h"
#include "OnLineSource/XiBiquge.h"
#include "OnLineSource/Yongs.h"

#include <exception>

namespace {

// The book handed to readers that need one beside the page. It is fixed, so only the page changes
// from one input to the next and a saved input brings back the same calls with the same arguments.
const BookRef kBook{"/book/1234/", "星河尽头", "吴小舟", "站"};
// A chapter of kBook: its address is kBook's address, /book/1234/, with 2.html added. The title
// 第2章 is repeated as a literal in the saved-chapter calls below, so change them together to keep
// one title throughout.
const ChapterRef kChapter{"站", "/book/1234/2.html", "第2章"};

// A reader failing on a page that lacks what it reads is what readers do; only a crash is a finding.
template <typename Read> void attempt(Read read) {
    // One reader per try block, so a failure in one does not keep the readers after it from
    // running. Something thrown that is not a std::exception passes through; neither the entry
    // function nor the replay program's main catches it, so it ends the process and counts as a
    // finding.
    try {
        // The result is dropped: the test is whether the reader comes back, not what it read.
        read();
    } catch (const std::exception&) {
    }
}

// Rows of a result page, each made a hit.
template <typename Rows, typename MakeHit> void each_row(const Rows& rows, MakeHit make_hit) {
    // Each row gets its own attempt: if the second of three rows throws, the first and third are
    // still made into hits. The rows themselves are read by the caller before this loop starts, so
    // a failure there has to be caught by an attempt around the whole each_row call.
    for (const Node& row : rows)
        attempt([&] { make_hit(row); });
}

// Runs the readers site by site on the one parsed page. No result is passed from one call to the
// next, so the blocks can be reordered, and a new site needs only its own block of attempts.
void download_sources(const Page& page) {
    // Built on the first input and kept until the process ends, like the other static sites here,
    // so later inputs do not pay for the construction. Whatever a reader stores in such an object
    // is still there for the next input. The construction is outside attempt, so an exception from
    // it is not caught.
    static Aoshi aoshi;
    // Two levels of attempt: the outer one catches result_rows failing on the page, the one inside
    // each_row catches result_hit failing on a single row.
    attempt([&] { each_row(Aoshi::result_rows(page), [&](const Node& row) { aoshi.result_hit(row); }); });
    attempt([&] { aoshi.book_info(page, kBook); });
    attempt([&] { Aoshi::list_pages(page); });
    attempt([&] { Aoshi::chapter_entries(page); });
    attempt([&] { Aoshi::newest_entries(page); });
    attempt([&] { aoshi.chapter_page(page, kChapter); });
    attempt([&] { Aoshi::saved_chapter_of(page, "第2章"); });

    static Biquge biquge;
    // The answer is made inside the attempt, so every input starts with a fresh one, and a
    // half-filled answer is destroyed when the reader throws.
    attempt([&] {
        SearchAnswer answer;
        // The searched word 星河 is the first half of kBook's name 星河尽头, and the address is a fixed
        // path, so neither depends on the input.
        biquge.read_search_page(page, "星河", "/modules/article/search.php", answer);
    });
    attempt([&] { biquge.book_info(page, kBook); });
    attempt([&] { biquge.chapter_page(page, kChapter); });

    static Caimoge caimoge;
    attempt([&] { each_row(Caimoge::result_rows(page), [&](const Node& row) { caimoge.result_hit(row); }); });
    attempt([&] { caimoge.book_info(page, kBook); });
    attempt([&] { caimoge.chapter_list_address(page); });
    attempt([&] { Caimoge::chapter_entries(page); });
    attempt([&] { Caimoge::newest_entries(page); });
    attempt([&] { caimoge.chapter_page(page, kChapter); });
    attempt([&] { Caimoge::saved_chapter_of(page, "第2章"); });

    // These readers are called on the class, so no object is built and none carries anything over
    // between inputs. The empty braces pass a default value of the reader's own parameter type.
    attempt([&] { IBiquge::book_info(page, {}); });
    // The address is the loopback host, so it points to no real site.
    attempt([&] { IBiquge::reading_page(page, "http://127.0.0.1"); });
    attempt([&] { IBiquge::keywords_title(page); });
    attempt([&] { IBiquge::reader_title(page); });
    attempt([&] { IBiquge::saved_text(page); });

    static Laiqi laiqi;
    attempt([&] {
        SearchAnswer answer;
        laiqi.read_results(page, answer);
    });
    attempt([&] { laiqi.book_info(page, kBook); });
    attempt([&] { laiqi.chapter_page(page, kChapter); });
    attempt([&] { Laiqi::index_entries(page); });
    // The braces make the chapter entry from an address and a title, here the same title as
    // kChapter's.
    attempt([&] { laiqi.saved_chapter(page, {"/2.html", "第2章"}); });
    attempt([&] { Laiqi::download_link(page); });

    static Qibaxs qibaxs;
    attempt([&] {
        SearchAnswer answer;
        qibaxs.read_results(page, answer);
    });
    attempt([&] { qibaxs.book_info(page, kBook); });
    attempt([&] { Qibaxs::listed_chapters(page); });
    attempt([&] { qibaxs.chapter_page(page, kChapter); });
    attempt([&] { qibaxs.saved_chapter(page, {"/2.html", "第2章"}); });
    attempt([&] { Qibaxs::download_key(page); });

    attempt([&] { Shuben::found_books(page, "星河"); });
    attempt([&] { Shuben::book_info(page, {}); });
    attempt([&] { Shuben::reading_page(page, "http://127.0.0.1"); });
    attempt([&] { Shuben::saved_text(page); });

    // book_page_hit runs only on pages that is_book_page accepts, so an input has to pass that
    // check before the hit reader is reached. The empty SearchHit only gives the conditional a
    // value for the other pages.
    attempt([&] { TXTxiazai::is_book_page(page) ? TXTxiazai::book_page_hit(page, {}) : SearchHit(); });
    attempt([&] { each_row(TXTxiazai::result_rows(page), [](const Node& row) { TXTxiazai::found_book(row, {}); }); });
    attempt([&] { TXTxiazai::last_page(page); });
    attempt([&] { TXTxiazai::book_info(page, {}); });
    attempt([&] { TXTxiazai::chapter_list(page); });
    attempt([&] { TXTxiazai::reading_page(page); });
    attempt([&] { TXTxiazai::saved_text(page); });

    static XQishu xqishu;
    // result_hits takes the whole page, so there is no each_row here, and an exception that leaves
    // it ends the search reading for this page.
    attempt([&] { xqishu.result_hits(page); });
    attempt([&] { xqishu.page_links(page); });
    attempt([&] { xqishu.catalog_entries(page); });
    attempt([&] { xqishu.saved_chapter_of(page, "第2章"); });
    static ZhaiNan zhainan;
    attempt([&] { zhainan.result_hits(page); });
    attempt([&] { zhainan.page_links(page); });

    attempt([&] { Xiashu::book_info(page, {}); });
    attempt([&] { Xiashu::listed_chapters(page); });
    attempt([&] { Xiashu::reading_page(page, "http://127.0.0.1"); });
    attempt([&] { Xiashu::page_heading(page); });
    attempt([&] { Xiashu::saved_text(page); });

    static Xslou xslou;
    attempt([&] {
        SearchAnswer answer;
        xslou.read_search_page(page, "星河", "/modules/article/search.php", answer);
    });
    attempt([&] { xslou.book_info(page, kBook); });
    attempt([&] { xslou.chapter_page(page, kChapter); });

    static Xuanshu xuanshu;
    attempt([&] {
        SearchAnswer answer;
        xuanshu.read_results(page, answer);
    });
    attempt([&] { xuanshu.book_info(page, kBook); });
    attempt([&] { Xuanshu::reading_list_address(page); });
    // The name is the one kBook carries; a page that should get past a comparison with it has to
    // contain 星河尽头.
    attempt([&] { Xuanshu::reading_list(page, "星河尽头"); });
    attempt([&] { Xuanshu::reading_entries(page); });
    attempt([&] { xuanshu.chapter_page(page, kChapter); });
    attempt([&] { xuanshu.saved_chapter(page, {"/2.html", "第2章"}); });
}

// Works as download_sources does, on the same page and with the same rules for static objects and
// attempts, for the second group of sites.
void reading_sources(const Page& page) {
    static Biquwoo biquwoo;
    attempt([&] { each_row(biquwoo.search_rows(page), [&](const Node& row) { biquwoo.search_hit(row); }); });
    attempt([&] { biquwoo.last_search_page(page); });
    attempt([&] { biquwoo.book_info(page, kBook); });
    attempt([&] { biquwoo.chapters_listed(page); });
    attempt([&] { biquwoo.chapter_page(page, kChapter); });
    attempt([&] { Biquwoo::saved_chapter_of(page, "第2章"); });

    static Bxwx bxwx;
    attempt([&] { Bxwx::is_book_page(page) ? Bxwx::book_page_hit(page, {}) : SearchHit(); });
    attempt([&] { each_row(Bxwx::result_rows(page), [](const Node& row) { Bxwx::found_book(row, {}); }); });
    attempt([&] { Bxwx::last_page(page); });
    // The address is kBook's path on the loopback host. newest_entries below gets the same one, so
    // both readers see the page as coming from one place.
    attempt([&] { Bxwx::book_info(page, "http://127.0.0.1/book/1234/", {}); });
    attempt([&] { Bxwx::chapter_list(page); });
    attempt([&] { Bxwx::newest_entries(page, "http://127.0.0.1/book/1234/"); });
    attempt([&] { bxwx.reading_page(page); });
    attempt([&] { bxwx.saved_text(page); });
    attempt([&] { Bxwx::next_saved_page(page); });

    static Cxs cxs;
    attempt([&] { each_row(Cxs::result_rows(page), [](const Node& row) { Cxs::found_book(row, {}); }); });
    attempt([&] { Cxs::book_info(page, {}); });
    attempt([&] { Cxs::listed_chapters(page); });
    attempt([&] { Cxs::chapter_title(page); });
    attempt([&] { Cxs::page_markup(page); });
    attempt([&] { cxs.reading_page(page); });
    // The address found is dropped and not followed: one input is one page, and a following page
    // needs an input of its own.
    attempt([&] { cxs.next_page_address(page); });

    static Dstiejuan dstiejuan;
    attempt([&] { each_row(Dstiejuan::result_rows(page), [&](const Node& row) { dstiejuan.result_hit(row); }); });
    attempt([&] { Dstiejuan::result_pages(page); });
    attempt([&] { dstiejuan.book_info(page, kBook); });
    attempt([&] { Dstiejuan::list_link(page); });
    attempt([&] { Dstiejuan::list_of(page); });
    attempt([&] { dstiejuan.chapter_page(page, kChapter); });
    attempt([&] { Dstiejuan::saved_chapter_of(page); });

    // Built like 丹书铁卷: only its chapter text differs.
    static Jiutao jiutao;
    // The search, book and list readers run for dstiejuan above are not repeated for jiutao; if it
    // gets its own, they need attempts here.
    attempt([&] { Jiutao::paragraphs(page); });
    attempt([&] { jiutao.chapter_page(page, kChapter); });
    attempt([&] { Jiutao::saved_chapter_of(page); });

    attempt([&] { Piaotian::is_book_page(page) ? Piaotian::book_page_hit(page, {}) : SearchHit(); });
    attempt([&] { each_row(Piaotian::result_rows(page), [](const Node& row) { Piaotian::found_book(row, {}); }); });
    attempt([&] { Piaotian::last_page(page); });
    attempt([&] { Piaotian::book_info(page, {}); });
    // The list lies at /html/1/1234/ and the chapter passed to saved_chapter_of below at
    // /html/1/1234/2.html, so the chapter is directly inside the list's folder.
    attempt([&] { Piaotian::listed_chapters(page, "http://127.0.0.1/html/1/1234/"); });
    attempt([&] { Piaotian::chapter_page(page, {}); });
    attempt([&] { Piaotian::saved_chapter_of(page, {"http://127.0.0.1/html/1/1234/2.html", "第2章"}); });

    static Qingzhi qingzhi;
    attempt([&] { each_row(qingzhi.search_rows(page), [&](const Node& row) { qingzhi.search_hit(row); }); });
    attempt([&] { qingzhi.book_info(page, kBook); });
    attempt([&] { qingzhi.chapters_listed(page); });
    attempt([&] { Qingzhi::article_markup(page); });
    attempt([&] { qingzhi.chapter_page(page, kChapter); });
    attempt([&] { Qingzhi::saved_chapter_of(page); });

    static Shencou shencou;
    attempt([&] { each_row(Shencou::result_rows(page), [](const Node& row) { Shencou::result_hit(row, {}); }); });
    attempt([&] { shencou.book_info(page, kBook); });
    attempt([&] { Shencou::chapter_list_address(page); });
    // The final slash matters wherever links are resolved by the usual rules: 2.html then becomes
    // /list/2.html, and without the slash it would become /2.html.
    attempt([&] { Shencou::chapter_list(page, "http://127.0.0.1/list/"); });
    attempt([&] { Shencou::chapter_markup(page); });
    attempt([&] { shencou.chapter_page(page, kChapter); });
    attempt([&] { Shencou::saved_chapter_of(page); });

    static Shuhai shuhai;
    attempt([&] { each_row(Shuhai::result_rows(page), [&](const Node& row) { shuhai.result_hit(row); }); });
    attempt([&] { Shuhai::result_pages(page); });
    attempt([&] { shuhai.book_info(page, kBook); });
    attempt([&] { Shuhai::chapter_list(page); });
    attempt([&] { shuhai.chapter_page(page, kChapter); });
    attempt([&] { Shuhai::saved_chapter_of(page); });

    static Tongrenquan tongrenquan;
    attempt([&] { each_row(Tongrenquan::result_rows(page), [&](const Node& row) { tongrenquan.result_hit(row); }); });
    attempt([&] { Tongrenquan::result_pages(page); });
    attempt([&] { tongrenquan.book_info(page, kBook); });
    attempt([&] { Tongrenquan::chapter_list(page); });
    // The last argument is kChapter's address written out in full on the loopback host; keep the
    // two in step.
    attempt([&] { tongrenquan.chapter_page(page, kChapter, "http://127.0.0.1/book/1234/2.html"); });
    attempt([&] { Tongrenquan::saved_chapter_of(page); });
    static Wudi wudi;
    attempt([&] { each_row(Wudi::result_rows(page), [&](const Node& row) { wudi.result_hit(row); }); });
    attempt([&] { wudi.book_info(page, kBook); });
    attempt([&] { Wudi::list_link(page); });
    attempt([&] { Wudi::list_of(page, "http://127.0.0.1/list/"); });
    attempt([&] { Wudi::fragment_markup(page); });
    attempt([&] { wudi.chapter_page(page, kChapter); });
    attempt([&] { Wudi::saved_chapter_of(page); });

    static Wuwu wuwu;
    attempt([&] { Wuwu::is_book_page(page) ? wuwu.book_page_hit(page, "http://127.0.0.1/book/1/") : SearchHit(); });
    attempt([&] { Wuwu::book_size(page); });
    attempt([&] { each_row(Wuwu::result_rows(page), [&](const Node& row) { wuwu.result_hit(row); }); });
    attempt([&] { Wuwu::last_page(page); });
    attempt([&] { wuwu.book_info(page, kBook); });
    attempt([&] { Wuwu::list_address(page); });
    attempt([&] { Wuwu::list_of(page, "http://127.0.0.1/list/"); });
    attempt([&] { wuwu.chapter_page(page, kChapter); });
    attempt([&] { Wuwu::saved_chapter_of(page, "第2章"); });

    static XiBiquge xibiquge;
    attempt([&] { each_row(xibiquge.search_rows(page), [&](const Node& row) { xibiquge.search_hit(row); }); });
    attempt([&] { XiBiquge::status_of(page); });
    attempt([&] { xibiquge.book_info(page, kBook); });
    attempt([&] { xibiquge.chapters_listed(page); });
    attempt([&] { XiBiquge::chapter_markup(page); });
    attempt([&] { XiBiquge::chapter_title(page); });
    attempt([&] { xibiquge.chapter_page(page, kChapter); });
    attempt([&] { XiBiquge::saved_chapter_of(page, "第2章"); });

    static Yongs yongs;
    attempt([&] { each_row(Yongs::result_rows(page), [&](const Node& row) { yongs.result_hit(row); }); });
    attempt([&] { yongs.book_info(page, kBook); });
    attempt([&] { yongs.chapter_list_address(page); });
    attempt([&] { yongs.chapter_list(page, "http://127.0.0.1/list/"); });
    // Only this one opening tag is tried in the direct call; it does not vary with the input.
    attempt([&] { yongs.chapter_markup(page, "<p>"); });
    attempt([&] { yongs.chapter_page(page, kChapter); });
    attempt([&] { yongs.saved_chapter_of(page); });

    static Fanqianxs fanqianxs;
    attempt([&] { each_row(fanqianxs.search_rows(page), [&](const Node& row) { fanqianxs.search_hit(row); }); });
    attempt([&] { fanqianxs.book_info(page, kBook); });
    attempt([&] { fanqianxs.chapters_listed(page); });
    attempt([&] { fanqianxs.chapter_page(page, kChapter); });
    attempt([&] { Fanqianxs::saved_chapter_of(page, "第2章"); });

    static Hben hben;
    attempt([&] { each_row(Hben::result_rows(page), [&](const Node& row) { hben.result_hit(row); }); });
    attempt([&] { hben.book_info(page, kBook); });
    attempt([&] { Hben::list_of(page); });
    attempt([&] { hben.reading_page(page); });
    attempt([&] { Hben::saved_page(page); });
    attempt([&] { hben.next_page_address(page); });
}

} // namespace

// Outside the unnamed namespace and with C linkage, so that libFuzzer or the replay program can
// link to it by name. It is called many times in one process, and data is valid only during the
// call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An input of exactly LARGEST_INPUT bytes is still read. The bound matters because one page is
    // walked by all the readers of both groups.
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    // Parsed once and shared as const by all readers. This line is outside attempt: an exception
    // from decoding or parsing is not an expected reader failure and ends the run.
    const Page page = Page::parse(fuzz::text_of(data, size));
    // The two groups do not depend on each other, but a crash in this one hides whatever the
    // second would have shown for the same input.
    download_sources(page);
    reading_sources(page);
    return 0;
}
