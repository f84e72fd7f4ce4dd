/*
 * Runs HTML strings through Page::parse and Page::parse_plain and checks the tree that results by
 * reading it back. Data takes the same path throughout: a string becomes a Page, matchers built
 * with id, cls, tag or Match narrow it to a Node or NodeList, and the markup, text or attribute
 * read from there is compared. A first() that finds nothing gives a node whose reads throw
 * LookupError, and lookup_error turns that exception into a string that can be compared as well.
 * Each test parses its own pages and the shared tables are constant, so the tests may run in any
 * order.
 */
#include "Adapter/Page.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <ostream>

// Failures show texts, not code units.

namespace {

// Built from code points because both characters look like ordinary blanks in an editor. They have
// to stay above markup_cases: namespace-scope objects of one source file are initialised in the
// order they are defined, and that table concatenates nbsp while it is being built.
const QString nbsp = QString(QChar(0x00A0));
const QString ideographic_space = QString(QChar(0x3000));

using Parser = std::function<Page(const QString&)>;

// Pairs a parser with a label, so that a failure inside a loop over both parsers says which of
// them gave the wrong result.
struct NamedParser {
    const char* name;
    Parser parse;
};

// A test that loops over this table demands the same result from both parsers. Input on which they
// differ, such as a div inside a p, belongs in the PageTolerant or PagePlain tests, where the
// expected tree is written for one parser.
const NamedParser both_parsers[] = {
    {"tolerant", [](const QString& html) { return Page::parse(html); }},
    {"plain", [](const QString& html) { return Page::parse_plain(html); }},
};

// The text of a LookupError thrown by `read`, or empty when nothing is thrown.
QString lookup_error(const std::function<void()>& read) {
    // Only LookupError is caught, so an exception of another type leaves the helper and fails the
    // calling test instead of passing for a lookup message. The value that the callback reads is
    // dropped; what counts is whether reading it throws.
    try {
        read();
    } catch (const LookupError& error) {
        // fromStdString decodes UTF-8, which lets the Chinese messages be compared with plain
        // literals.
        return QString::fromStdString(error.what());
    }
    return QString();
}

// ---- The markup writer ------------------------------------------------------------------------------------

struct MarkupCase {
    // The element with id "t" must exist in each case: the test calls markup() on the lookup
    // result directly, and a missing element would throw there and end the whole loop, not just
    // fail its own row.
    const char* name;
    QString html;     // holds one element with id "t"
    QString expected; // the markup of that element
};

// Each row has to give the same output from both parsers, so the nesting here is well formed and
// only the spelling varies. The expected side shows the fixed form: lower-case names, double
// quotes, "/>" on void elements, an empty value for an attribute written without one, and entities
// decoded on reading with only the necessary characters escaped again on writing.
const MarkupCase markup_cases[] = {
    {"line breaks in every spelling", "<div id=\"t\">a<br>b<br/>c<br />d<BR>e</div>",
     "<div id=\"t\">a<br/>b<br/>c<br/>d<br/>e</div>"},
    {"other void elements", "<div id=\"t\"><hr><img src=\"a.jpg\" alt=\"封面\"><input type=\"text\" name=\"q\"></div>",
     "<div id=\"t\"><hr/><img src=\"a.jpg\" alt=\"封面\"/><input type=\"text\" name=\"q\"/></div>"},
    {"empty elements keep both tags", "<div id=\"t\"><div></div><span></span><a href=\"/x\"></a></div>",
     "<div id=\"t\"><div></div><span></span><a href=\"/x\"></a></div>"},
    {"empty paragraph", "<p id=\"t\"></p>", "<p id=\"t\"></p>"},
    {"nested inline elements", "<p id=\"t\">一<b>二<i>三</i></b>四<a href=\"/5\"><span>五</span></a></p>",
     "<p id=\"t\">一<b>二<i>三</i></b>四<a href=\"/5\"><span>五</span></a></p>"},
    {"attributes in source order, double-quoted",
     "<a id=\"t\" title='他说\"好\"' href=\"/a?x=1&amp;y=2\" class=intro data-x=\"a<b>c\" alt=\"it's\">x</a>",
     "<a id=\"t\" title=\"他说&quot;好&quot;\" href=\"/a?x=1&amp;y=2\" class=\"intro\" data-x=\"a&lt;b&gt;c\" "
     "alt=\"it's\">x</a>"},
    {"attribute without a value", "<input id=\"t\" disabled type=\"checkbox\" checked>",
     "<input id=\"t\" disabled=\"\" type=\"checkbox\" checked=\"\"/>"},
    {"upper-case names are written in lower case", "<DIV ID=\"t\" CLASS=\"Intro\">a</DIV>",
     "<div id=\"t\" class=\"Intro\">a</div>"},
    {"no-break spaces written as themselves", "<p id=\"t\">&nbsp;&nbsp;正文" + nbsp + "续</p>",
     "<p id=\"t\">" + nbsp + nbsp + "正文" + nbsp + "续</p>"},
    {"only &, < and > escaped in text", "<p id=\"t\">a &amp; b &lt; c &gt; d \"q\" 'a' &quot;</p>",
     "<p id=\"t\">a &amp; b &lt; c &gt; d \"q\" 'a' \"</p>"},
    {"script contents kept raw", "<div id=\"t\"><script>if (a < b && c > 0) { s = \"<p>&nbsp;</p>\"; }</script></div>",
     "<div id=\"t\"><script>if (a < b && c > 0) { s = \"<p>&nbsp;</p>\"; }</script></div>"},
    {"style contents kept raw", "<div id=\"t\"><style>p > b { content: \"&\"; }</style></div>",
     "<div id=\"t\"><style>p > b { content: \"&\"; }</style></div>"},
    {"comments", "<div id=\"t\">前<!-- 广告 <b> -->后</div>", "<div id=\"t\">前<!-- 广告 <b> -->后</div>"},
    {"following siblings are not written", "<div><p id=\"t\">一</p><p>二</p>尾<br></div>", "<p id=\"t\">一</p>"},
    {"void element followed by text", "<div><img id=\"t\" src=\"c.jpg\">说明文字</div>",
     "<img id=\"t\" src=\"c.jpg\"/>"},
    {"numeric entities become characters", "<p id=\"t\">&#x4e00;&#20108;三&#X56DB;</p>", "<p id=\"t\">一二三四</p>"},
    {"CJK text and punctuation", "<h1 id=\"t\">第一章　风起《青萍》——“开始”</h1>",
     "<h1 id=\"t\">第一章　风起《青萍》——“开始”</h1>"},
};

TEST(PageMarkup, WritesTrickyFragmentsInTheOneFixedForm) {
    for (const NamedParser& parser : both_parsers) {
        for (const MarkupCase& c : markup_cases) {
            const Page page = parser.parse(c.html);
            // The lookup starts at the page, so the same call works whether the element stands at
            // the top, as most rows have it, or inside a wrapping div, as in the two rows about
            // siblings and following text.
            EXPECT_EQ(page.first(id("t")).markup(), c.expected) << parser.name << ": " << c.name;
        }
    }
}

TEST(PageMarkup, XhtmlPagesStillWriteVoidElementsWithoutABlank) {
    // The XML declaration, the XHTML doctype and the namespace must not switch the writer to
    // another style: "<br />" still comes back as "<br/>". The line break between the two br
    // elements is text of its own and has to survive, as the expected string shows.
    const QString html = "<?xml version=\"1.0\" encoding=\"gbk\"?>\n"
                         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
                         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>第一章</title></head>"
                         "<body><div id=\"content\">&nbsp;&nbsp;&nbsp;&nbsp;第一段<br />\n<br />"
                         "&nbsp;&nbsp;&nbsp;&nbsp;第二段<br /></div><div class=\"bottem1\">下一章</div></body></html>";
    const Page page = Page::parse(html);
    const QString four = nbsp + nbsp + nbsp + nbsp;
    EXPECT_EQ(page.first(id("content")).markup(),
              "<div id=\"content\">" + four + "第一段<br/>\n<br/>" + four + "第二段<br/></div>");
}

TEST(PageMarkup, InnerMarkupIsBetweenTheFirstCloseAndTheLastOpenBracket) {
    const Page page =
        Page::parse("<div id=\"c\" title=\"a&gt;b\"><p>一</p><br/>二</div><br id=\"b\"><span id=\"e\"></span>");
    // The title holds a decoded ">", which the writer escapes again as "&gt;". That is why the
    // first ">" in the markup ends the opening tag and not the attribute value, and the last "<"
    // begins "</div>"; what lies between is "<p>一</p><br/>二".
    EXPECT_EQ(page.first(id("c")).inner_markup(), "<p>一</p><br/>二");
    // A void element is written as one tag, here <br id="b"/>, so its last "<" stands before its
    // first ">". The result has to be empty in that case too, just as for the span, where the two
    // brackets are neighbours.
    EXPECT_EQ(page.first(id("b")).inner_markup(), "");
    EXPECT_EQ(page.first(id("e")).inner_markup(), "");
}

// A chapter page as such sites serve it, and the clean-up its site applies: each "<p>" indented, the inline ad
// script removed, the inner markup taken, everything from the last "<script>" cut.
TEST(PageMarkup, SupportsTheCutAndReplaceCleanUpOfAChapterPage) {
    const QString html = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>第1章 山门_傲世</title>"
                         "<script src=\"/js/common.js\"></script></head><body>"
                         "<div class=\"book-title text-center py-4 mb-3\"><h1>第1章 山门</h1></div>"
                         "<div class=\"chapter-content px-3\" id=\"cc\"><p>　　山门前，少年抬头。</p>"
                         "<script>show(pc_c)</script><p>　　“到了。”&nbsp;他说。</p>"
                         "<script>var ad = 1 < 2 && true;</script></div>"
                         "<div class=\"col-auto text-gray\"><a href=\"/12/11.html\">上一章</a></div>"
                         "<div class=\"col-auto text-gray\"><a href=\"/12/13.html\"> 下一章 </a></div></body></html>";
    const Page page = Page::parse(html);
    // A one-word class finds the element although its attribute reads "chapter-content px-3". The
    // steps below work on plain text, so they depend on the exact form the writer gives: "<p>"
    // without blanks and script contents unescaped.
    QString text = page.first(cls("chapter-content")).markup();
    // This inserts the six characters "&nbsp;" into a string that is not parsed again, so they
    // stay as they are. The "&nbsp;" in the page itself was decoded by the parser and is written
    // as U+00A0, which is why the expected text contains both forms.
    text.replace("<p>", "<p>&nbsp;&nbsp;");
    // Must come before the cut at the last "<script>": that cut drops only the final script, and
    // this one, between the two paragraphs, would otherwise remain in the text.
    text.remove("<script>show(pc_c)</script>");
    // Takes the text after the first ">" up to the last "<", which removes the div's own tags. The
    // positions are computed from the unchanged string, because both indexOf calls and lastIndexOf
    // are evaluated before the assignment.
    text = text.mid(text.indexOf('>') + 1, text.lastIndexOf('<') - text.indexOf('>') - 1);
    text = text.left(text.lastIndexOf("<script>"));
    EXPECT_EQ(text, "<p>&nbsp;&nbsp;　　山门前，少年抬头。</p><p>&nbsp;&nbsp;　　“到了。”" + nbsp + "他说。</p>");
    EXPECT_EQ(page.first(cls("book-title text-center py-4 mb-3")).first(tag("h1")).text(), "第1章 山门");
    const NodeList cells = page.all(cls("col-auto text-gray"));
    // The second of the two cells is the next-chapter link. Its text has a blank on either side in
    // the source, which stripped() takes off in the check that follows.
    EXPECT_EQ(cells.second().link().href().trimmed(), "/12/13.html");
    EXPECT_EQ(cells.second().stripped(), "下一章");
}

// ---- Lookups ----------------------------------------------------------------------------------------------

const QString search_page =
    "<html><head><meta property=\"og:title\" content=\"按属性\"><meta name=\"og:title\" content=\"按名字\">"
    "<meta name=\"keywords\" content=\"青萍,作者\"><meta property=\"og:image\"></head><body>"
    "<div class=\"col-4 search_book p-2\"><h2><a href=\"/book/1.html\">《青萍》</a></h2>"
    "<div class=\"small\">第十章风起</div><span class=\"nowrap\">类型</span>"
    "<span class=\"nowrap author\"><a href=\"/a/1\">张三</a></span><span class=\"nowrap\">更新：2024-01-02</span></div>"
    "<div class=\"col-4 search_book p-2\"><h2><a href=\"/book/2.html\">《长河》</a></h2>"
    "<div class=\"small\">第二章</div><span class=\"nowrap\">类型</span>"
    "<span class=\"nowrap\"><a href=\"/a/2\">李四</a></span><span class=\"nowrap\">2024-02-03</span></div>"
    "<div class=\"search_book p-2 col-4\"><h2><a href=\"/book/3.html\">《别序》</a></h2></div>"
    "<div class=\"col-4  search_book p-2\" id=\"spaced\"></div>"
    "</body></html>";

// Counts matches in search_page, whose four result blocks differ just in their class text: two are
// identical, the third has the words in another order and the fourth has two blanks after "col-4".
// All four contain the word "search_book", but the exact text "col-4 search_book p-2" fits the
// first two alone.
TEST(PageLookup, ClassWithOneWordIsAmongTheClassesAndWithSeveralIsTheExactText) {
    const Page page = Page::parse(search_page);
    struct Case {
        QString value;
        int count;
    };
    // "nowrap" gives 6 because the first two blocks have three such spans each, and the one with
    // class "nowrap author" counts as well. Asking for "nowrap author" compares the whole
    // attribute and leaves 1.
    const Case cases[] = {
        {"search_book", 4},           // one word: every element that has it
        {"col-4", 4},                 //
        {"search", 0},                // a part of a word is no word
        {"col-4 search_book p-2", 2}, // several words: the attribute text exactly
        {"search_book p-2", 0},       // a part of the text is not enough
        {"p-2 col-4 search_book", 0}, // nor the same words in another order
        {"nowrap", 6},
        {"nowrap author", 1},
        {"author", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page.all(cls(c.value)).size(), c.count) << c.value.toStdString();
    // Conditions chained on one matcher must hold together: all six "nowrap" elements are spans,
    // so adding the tag span keeps them and adding div leaves none.
    EXPECT_EQ(page.all(tag("span").cls("nowrap")).size(), 6);
    EXPECT_EQ(page.all(tag("div").cls("nowrap")).size(), 0);
}

TEST(PageLookup, LookupsInsideAResultAreRelativeToThatResult) {
    const Page page = Page::parse(search_page);
    QStringList rows;
    // The exact class text matters here. It keeps out the third and fourth blocks, which have no
    // "small" element, so reading its text for them would throw.
    for (const Node& result : page.all(cls("col-4 search_book p-2"))) {
        const Node link = result.first(tag("h2")).link();
        const NodeList nowrap = result.all(cls("nowrap"));
        // Author and date are found by position among the "nowrap" spans of this one result. For
        // the first result the second span holds the link "张三" and the third the date; if the
        // lookups ran over the whole page, the second result would repeat the values of the first.
        rows << link.href() + "|" + link.text() + "|" + result.first(cls("small")).text() + "|" +
                    nowrap.second().link().text() + "|" + nowrap.third().text();
    }
    EXPECT_EQ(rows, QStringList({"/book/1.html|《青萍》|第十章风起|张三|更新：2024-01-02",
                                 "/book/2.html|《长河》|第二章|李四|2024-02-03"}));
}

TEST(PageLookup, LookupsLookOnlyBelowTheElementInDocumentOrder) {
    const Page page = Page::parse("<div class=\"x\" id=\"outer\"><a href=\"/self\" id=\"a0\">0</a>"
                                  "<div class=\"x\" id=\"inner\"><p><a href=\"/deep\">1</a></p></div>"
                                  "<a href=\"/later\">2</a></div><a href=\"/outside\">3</a>");
    const Node outer = page.first(id("outer"));
    // The outer div has class "x" too, so a search that included its starting element would return
    // "outer" here.
    EXPECT_EQ(outer.first(cls("x")).attr("id"), "inner"); // itself never counts
    EXPECT_EQ(outer.link().href(), "/self");
    // The link sits inside a p, which shows that link() searches at any depth and not only among
    // direct children.
    EXPECT_EQ(page.first(id("inner")).link().href(), "/deep");
    EXPECT_EQ(page.first(id("a0")).all(tag("a")).size(), 0);
    // "/later" follows the inner div in the page but is not inside it, so a search has to stop at
    // the end of the element it started from.
    EXPECT_FALSE(page.first(id("inner")).first(Match().attr("href", "/later")).exists());
    QStringList hrefs;
    for (const Node& a : outer.all(tag("a")))
        hrefs << a.href();
    // "/deep" stands between the other two although it is nested deeper: the order is that of the
    // opening tags in the source, not level by level. "/outside" lies after the outer div and is
    // left out.
    EXPECT_EQ(hrefs, QStringList({"/self", "/deep", "/later"}));
}

TEST(PageLookup, OrdinalsCountFromOneAndTooShortListsGiveMissingElements) {
    const Page page =
        Page::parse("<ul><li>一</li><li>二</li><li>三</li><li>四</li></ul><ol><li id=\"only\">甲</li></ol>");
    // Starting from the ul keeps the li of the ol out; a search over the whole page would find
    // five.
    const NodeList four = page.first(tag("ul")).all(tag("li"));
    EXPECT_EQ(four.first().text(), "一");
    EXPECT_EQ(four.second().text(), "二");
    EXPECT_EQ(four.third().text(), "三");
    EXPECT_EQ(four.second_to_last().text(), "三");
    EXPECT_EQ(four.last().text(), "四");
    // at() counts from zero while the named positions count from one, so at(3) and last() both
    // give the fourth entry.
    EXPECT_EQ(four.at(3).text(), "四");

    // With a single entry, last() is that entry but second_to_last() is missing; it must not wrap
    // round or fall back to the first.
    const NodeList one = page.first(tag("ol")).all(tag("li"));
    EXPECT_EQ(one.last().text(), "甲");
    EXPECT_FALSE(one.second().exists());
    EXPECT_FALSE(one.second_to_last().exists());
    // The message states the position asked for and the number of entries found, which tells a
    // short list from one that was not found at all.
    EXPECT_EQ(lookup_error([&] { one.second_to_last().text(); }), "页面缺少元素：ol 内的 li（倒数第二个，共 1 个）");
    // A missing element can be searched further without throwing. Each step appends its own part
    // to the description, and the exception comes with href(), naming the whole chain down to the
    // "a".
    EXPECT_EQ(lookup_error([&] { one.third().link().href(); }), "页面缺少元素：ol 内的 li（第 3 个，共 1 个） 内的 a");

    const NodeList none = page.all(tag("dd"));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.first().exists());
    EXPECT_FALSE(none.last().exists());
}

TEST(PageLookup, ReadingFromAMissingElementThrowsAndNamesWhatWasLookedFor) {
    const Page page = Page::parse("<div class=\"intro\"><p>简介</p></div><a id=\"bare\">无链接</a>");
    // The div exists and the img does not, so the message has to name both: what was looked for
    // and where.
    const Node missing = page.first(tag("div").cls("intro")).first(tag("img"));
    EXPECT_FALSE(missing.exists()); // looking is no failure yet
    EXPECT_FALSE(missing.first(tag("span")).exists());

    struct Case {
        const char* name;
        std::function<void()> read;
        QString error;
    };
    // The callbacks capture page and missing by reference, so both must be declared before the
    // table and outlive it. Note the difference between the two kinds of search: first() on a
    // missing element gives another missing one, while all() throws at once, and its message
    // therefore names the img and not the "a". For id "bare" the element is there and only the
    // attribute is absent, which gives a different opening to the message.
    const Case cases[] = {
        {"src", [&] { missing.src(); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"text", [&] { missing.text(); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"stripped", [&] { missing.stripped(); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"markup", [&] { missing.markup(); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"inner markup", [&] { missing.inner_markup(); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"tag name", [&] { missing.tag_name(); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"has attr", [&] { missing.has_attr("src"); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"all below", [&] { missing.all(tag("a")); }, "页面缺少元素：div class=\"intro\" 内的 img"},
        {"deeper", [&] { missing.first(tag("span")).text(); }, "页面缺少元素：div class=\"intro\" 内的 img 内的 span"},
        {"by id", [&] { page.first(id("list")).text(); }, "页面缺少元素：id=\"list\""},
        {"attribute", [&] { page.first(id("bare")).href(); }, "页面元素缺少属性：id=\"bare\" 的 href"},
        {"meta", [&] { page.meta("og:title"); }, "页面缺少元素：meta property=\"og:title\""},
        {"meta name", [&] { page.meta_name("keywords"); }, "页面缺少元素：meta name=\"keywords\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup_error(c.read), c.error) << c.name;
    // The same element that lacks an href can still be read for its text. The empty string means
    // that nothing was thrown.
    EXPECT_EQ(lookup_error([&] { page.first(id("bare")).text(); }), "");
}

TEST(PageLookup, MetaReadsTheContentByPropertyOrByName) {
    const Page page = Page::parse(search_page);
    // Two meta elements carry "og:title", one as property and one as name, with different
    // contents. Mixing up the two attributes would give the other text instead of a plain failure.
    EXPECT_EQ(page.meta("og:title"), "按属性");
    EXPECT_EQ(page.meta_name("og:title"), "按名字");
    EXPECT_EQ(page.meta_name("keywords"), "青萍,作者");
    // "keywords" exists as a name only, so the property lookup must fail and not fall back to the
    // name.
    EXPECT_FALSE(lookup_error([&] { page.meta("keywords"); }).isEmpty());
    // Here the element is found but has no content attribute, so the message reports a missing
    // attribute and not a missing element.
    EXPECT_EQ(lookup_error([&] { page.meta("og:image"); }), "页面元素缺少属性：meta property=\"og:image\" 的 content");
}

TEST(PageLookup, AttributesAndIdsAreMatchedExactly) {
    const Page page =
        Page::parse("<div style=\"width: 100%; text-align: center; line-height: 50px;\">第三章</div>"
                    "<div style=\"width: 100%;\">别的</div><div id=\"list2\"></div><div id=\"list\"><dd>甲</dd></div>");
    // The style value is compared as a whole, blanks and semicolons included. The second div
    // shares its beginning, "width: 100%;", and must not match.
    EXPECT_EQ(page.first(Match().attr("style", "width: 100%; text-align: center; line-height: 50px;")).text(),
              "第三章");
    // "list2" comes first in the page and begins with "list". A prefix comparison would count 2
    // here and make the next lookup start in the empty div.
    EXPECT_EQ(page.all(id("list")).size(), 1);
    EXPECT_EQ(page.first(id("list")).first(tag("dd")).text(), "甲");
    EXPECT_EQ(page.first(tag("div").id("list2")).tag_name(), "div");
    EXPECT_FALSE(page.first(tag("span").id("list")).exists());
}

TEST(PageText, JoinsEveryPieceOfTextAndStripsUnicodeWhiteSpace) {
    // Mixes white space of several kinds with a comment, a br and a script. The comment and the br
    // add nothing to the text, while the script's contents do count as text, and text() keeps all
    // white space as it stands.
    const QString html = "<div id=\"t\">" + ideographic_space + nbsp + " \n第一章<b> 开始</b><!-- 注释 -->" + "<br>" +
                         nbsp + "<script>var a = 1;</script>\t" + ideographic_space + "</div>";
    for (const NamedParser& parser : both_parsers) {
        const Page page = parser.parse(html);
        const Node node = page.first(id("t"));
        EXPECT_EQ(node.text(), ideographic_space + nbsp + " \n第一章 开始" + nbsp + "var a = 1;\t" + ideographic_space)
            << parser.name;
        EXPECT_EQ(page.first(tag("b")).stripped(), "开始") << parser.name;
        // Trimming works at the ends only: U+3000, U+00A0, the line break and U+2003 go, while the
        // blank between the two words stays.
        EXPECT_EQ(
            parser.parse("<p>" + ideographic_space + nbsp + "\r\n正文 内容\u2003" + "</p>").first(tag("p")).stripped(),
            "正文 内容")
            << parser.name;
    }
}

TEST(PageText, TextOfTheWholePageAndOfEmptyElements) {
    const Page page = Page::parse("<html><body><h1>标题</h1><p></p><br id=\"b\"></body></html>");
    EXPECT_EQ(page.root().text(), "标题");
    EXPECT_EQ(page.first(tag("p")).text(), "");
    EXPECT_EQ(page.first(id("b")).stripped(), "");
    // The root stands for the page itself and not for the html element, so its tag name is empty;
    // asking for it does not throw as it would on a missing element.
    EXPECT_EQ(page.root().tag_name(), "");
}

// ---- Tolerant parsing -------------------------------------------------------------------------------------

TEST(PageTolerant, RepairsBrokenMarkup) {
    // The first dd is never closed, the second "</div>" and the "</span>" after the list have
    // nothing to close, the p elements are left open and the page ends inside one. None of this
    // may lose an entry or pull the part after the list into it.
    const QString html =
        "<div id=\"list\"><dl><dt>正文</dt><dd><a href=\"1.html\">第一章</a><dd><a href=\"2.html\">第二章"
        "</a></dl></div></div></span><div id=\"after\"><p>一<p>二</div><p class=\"x\">未闭合";
    const Page page = Page::parse(html);
    const NodeList entries = page.first(id("list")).all(tag("dd"));
    // An assertion that ends the test, since the reads below would throw on a shorter list and
    // hide the count.
    ASSERT_EQ(entries.size(), 2);
    // The link of the first entry and the text of the last are the values that hold even if the
    // second dd ends up inside the first: link() takes the first "a" below, whereas the text of
    // the first entry would then run on into the second.
    EXPECT_EQ(entries.first().link().href(), "1.html");
    EXPECT_EQ(entries.last().stripped(), "第二章");
    EXPECT_EQ(page.first(id("after")).all(tag("p")).size(), 2);
    EXPECT_EQ(page.first(cls("x")).text(), "未闭合");
    EXPECT_EQ(page.all(tag("body")).size(), 1); // implied
}

// Unclosed entries nest one level each in this parser; a long list must still be read to its end and past it.
TEST(PageTolerant, ReadsDeeplyNestedListsToTheEnd) {
    // arg(i) fills both "%1" marks, so entry 12 becomes <dd><a href="/12/12.html">第12章</a>. With
    // no "</dd>" anywhere, the depth grows with the number of entries, and the paragraph after the
    // list checks that parsing went on beyond it.
    QString html = "<html><body><div class=\"novel-list\"><dl>";
    for (int i = 1; i <= 3000; ++i)
        html += QString("<dd><a href=\"/12/%1.html\">第%1章</a>\n").arg(i);
    html += "</dl></div><p id=\"after\">尾</p></body></html>";
    const Page page = Page::parse(html);
    const NodeList entries = page.first(cls("novel-list")).all(tag("dd"));
    ASSERT_EQ(entries.size(), 3000);
    EXPECT_EQ(entries.last().link().href(), "/12/3000.html");
    EXPECT_EQ(page.first(id("after")).text(), "尾");
}

TEST(PageTolerant, APageThatNamesAnotherCharsetIsReadAsTheTextItIs) {
    // The heading contains 𠀀, which lies outside the Basic Multilingual Plane and takes two UTF-16
    // units in a QString, so damage from a second decoding would show at once.
    const QString body = "<body><h1 id=\"t\">第一章 𠀀镕</h1><p>正文</p></body></html>";
    // A QString is already decoded text, so a charset named in the markup must have no effect. The
    // rows name it in an http-equiv meta, in a charset meta, and in an XML declaration that
    // contradicts the meta beside it.
    const QString pages[] = {
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"><title>书</title></head>" +
            body,
        "<html><head><meta charset=\"gb2312\"></head>" + body,
        "<?xml version=\"1.0\" encoding=\"big5\"?><html><head><meta charset=\"iso-8859-1\"></head>" + body,
    };
    for (const QString& html : pages) {
        const Page page = Page::parse(html);
        EXPECT_EQ(page.first(id("t")).text(), "第一章 𠀀镕") << html.toStdString();
    }
}

TEST(PageTolerant, EmptyAndTextOnlyPagesGiveMissingElements) {
    // Null, blank and text-only input must all still give a page that can be searched; lookups on
    // it find nothing but do not throw.
    for (const QString& html : {QString(), QString("  "), QString("抱歉，搜索没有结果！")}) {
        const Page page = Page::parse(html);
        EXPECT_FALSE(page.first(tag("div")).exists());
        EXPECT_TRUE(page.all(tag("div")).empty());
    }
    EXPECT_EQ(Page::parse("抱歉，搜索没有结果！").root().stripped(), "抱歉，搜索没有结果！");
}

// ---- Plain parsing ----------------------------------------------------------------------------------------

TEST(PagePlain, KeepsElementsWhereTheTolerantParserMovesThem) {
    // Both nestings are ones that HTML rules do not allow: a div inside a p and a div directly
    // inside a table.
    const QString html = "<p id=\"a\"><div id=\"b\">块</div></p><table id=\"t\"><div id=\"c\">表中</div></table>";
    const Page plain = Page::parse_plain(html);
    EXPECT_EQ(plain.first(id("a")).markup(), "<p id=\"a\"><div id=\"b\">块</div></p>");
    EXPECT_TRUE(plain.first(id("a")).first(id("b")).exists());
    EXPECT_FALSE(plain.first(tag("body")).exists()); // nothing implied
    EXPECT_FALSE(plain.first(tag("html")).exists());
    // The input is already in the writer's fixed form, lower case, double-quoted and fully closed,
    // so the output equals it character for character if nothing was moved or added.
    EXPECT_EQ(plain.root().markup(), html);

    const Page tolerant = Page::parse(html);
    EXPECT_FALSE(tolerant.first(id("a")).first(id("b")).exists()); // the p was closed where the div starts
    EXPECT_TRUE(tolerant.first(tag("body")).exists());
}

TEST(PagePlain, EndTagsCloseTheNearestOpenElementOfTheirName) {
    struct Case {
        QString html;
        QString expected; // markup of the whole page
    };
    // An end tag searches outwards for an open element of its name; if there is one, everything
    // opened inside it closes too, otherwise the tag is dropped. In "<i><b><i>x</b>y</i>z" the
    // "</b>" closes the inner i and the b, so y falls into the outer i, which "</i>" then closes.
    // In the row of entities, "&amp" without a semicolon stays text and is written "&amp;amp",
    // while "&#x4e00" is decoded without one; code 0 and codes above 0x10FFFF become U+FFFD.
    const Case cases[] = {
        {"<div>x</span>y</div>", "<div>xy</div>"},                  // no open span: ignored
        {"<div><b>x</div>y", "<div><b>x</b></div>y"},               // closes what was opened inside
        {"<div><div>a</div>b</div>c", "<div><div>a</div>b</div>c"}, // the nearest of two
        {"<ul><li>1<li>2</ul>", "<ul><li>1<li>2</li></li></ul>"},   // nothing closed early
        {"<div/>x<span />y", "<div></div>x<span></span>y"},         // written self-closed
        {"<p>a<br>b</br>c</p>", "<p>a<br/>bc</p>"},                 // void elements hold nothing
        {"</div><p>open", "<p>open</p>"},                           // open at the end
        {"<!DOCTYPE html><?php x ?><![CDATA[c]]>t", "t"},           // declarations dropped
        {"a < b <3 </ c> d", "a &lt; b &lt;3 &lt;/ c&gt; d"},       // a "<" that starts no tag
        {"<!-- 未闭合的注释 <p>", "<!-- 未闭合的注释 <p>-->"},      //
        {"<a href=x&amp;y title = 'q' b=\"1\" b=\"2\" c>t</a>", "<a href=\"x&amp;y\" title=\"q\" b=\"1\" c=\"\">t</a>"},
        {"<p>&lt;&amp&nosuch;&#;&#x4e00&#0;&#x110000;&copy;</p>",
         "<p>&lt;&amp;amp&amp;nosuch;&amp;#;一\uFFFD\uFFFD©</p>"},
        {"<SCRIPT>if (a</b) x = '</p>';</Script ><p>x", "<script>if (a</b) x = '</p>';</script><p>x</p>"},
        {"<style>p>b{}", "<style>p>b{}</style>"},
        {"<i><b><i>x</b>y</i>z", "<i><b><i>x</i></b>y</i>z"}, // what was opened inside closes with it
        {"<div><p><span></p><span>y</span></span>z</div>", "<div><p><span></span></p><span>y</span>z</div>"},
        {"<div><x/></x>y</div>", "<div><x></x>y</div>"}, // a self-closed element was never open
        {"<div><br></br>y</div>", "<div><br/>y</div>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Page::parse_plain(c.html).root().markup(), c.expected) << c.html.toStdString();
}

// The tree holds C strings, so a NUL character must not cut a name, a value or a text short: it reads as U+FFFD,
// and the written markup reads back to the same markup (a NUL once left an attribute without a name, written as
// ` ="x"`, which read back as another attribute).
TEST(PagePlain, NulCharactersReadAsReplacementCharacters) {
    struct Case {
        QString html; // "~" stands for a NUL character
        QString expected;
    };
    // In the second row the NUL follows "<" directly, so no tag begins and the whole of it, end
    // tag included, is text with its brackets escaped. In the others it stands inside a name, a
    // value or raw script text and is replaced in place.
    const Case cases[] = {
        {"<div ~~class=\"a\">x</div>", "<div \uFFFD\uFFFDclass=\"a\">x</div>"},
        {"<~p>x</~p>", "&lt;\uFFFDp&gt;x&lt;/\uFFFDp&gt;"}, // a tag starts with a letter
        {"<a title=\"a~b\">c~d</a>", "<a title=\"a\uFFFDb\">c\uFFFDd</a>"},
        {"<script>a~b</script>", "<script>a\uFFFDb</script>"},
    };
    for (const Case& c : cases) {
        // The NUL is put in after the QString exists, because one inside a literal would end the C
        // string it is built from. The replacement works on a copy, as the table is constant.
        const QString html = QString(c.html).replace(QLatin1Char('~'), QChar(0));
        const QString written = Page::parse_plain(html).root().markup();
        EXPECT_EQ(written, c.expected) << c.html.toStdString();
        // Parses the written markup once more: output that reads back to a different tree would
        // show here even where the first comparison passes.
        EXPECT_EQ(Page::parse_plain(written).root().markup(), written) << c.html.toStdString();
    }
}

// Many open elements, then as many end tags of a name none of them has: every one of those is ignored, and an end
// tag of the open name still closes the nearest of them.
TEST(PagePlain, StrayEndTagsAmongManyOpenElementsChangeNothing) {
    const int n = 2000;
    const QString html = QString("<a>").repeated(n) + QString("</b>").repeated(n) + "x</a>y";
    const Page page = Page::parse_plain(html);
    EXPECT_EQ(page.all(tag("a")).size(), n);
    // The x lands in the innermost "a", the one "</a>" closes just that element, and y goes into
    // the next one out. The other n - 1 are closed at the end of the page. With n = 2 the result
    // would be <a><a>x</a>y</a>.
    EXPECT_EQ(page.root().markup(), QString("<a>").repeated(n) + "x</a>y" + QString("</a>").repeated(n - 1));
}

// A tag with thousands of attributes, some names given twice: all are kept in the order written, the first of a
// repeated name counts, and the last one is found as easily as the first.
TEST(PagePlain, ATagWithManyAttributesKeepsThemInOrder) {
    const int n = 3000;
    QString tag_text = "<a ";
    QString expected = "<a";
    for (int i = 0; i < n; ++i) {
        tag_text += QString("n%1=\"%1\" ").arg(i);
        expected += QString(" n%1=\"%1\"").arg(i);
        // Every hundredth name is written a second time with the value "again", right after the
        // first. These 30 repeats are left out of the expected text, so a repeat that replaced or
        // followed the first value would fail the comparison.
        if (i % 100 == 0)
            tag_text += QString("n%1=\"again\" ").arg(i);
    }
    const Page page = Page::parse_plain(tag_text + ">x</a>");
    EXPECT_EQ(page.root().markup(), expected + ">x</a>");
    const Node a = page.first(tag("a"));
    EXPECT_EQ(a.attr("n0"), "0");
    EXPECT_EQ(a.attr(QString("n%1").arg(n - 1)), QString::number(n - 1));
    // The names run from n0 to n2999, so n3000 was never written.
    EXPECT_FALSE(a.has_attr(QString("n%1").arg(n)));
}

// The page whose download link sits in its twelfth script: scripts are counted in the order written, wherever
// they stand, and read raw.
TEST(PagePlain, CountsScriptsInTheOrderWritten) {
    // Four scripts in the head, seven in the body and one after "</html>" make twelve. Those with
    // only a src count like the others, and the "</p>" that also closes the open div must not
    // disturb the order.
    QString html = "<html><head>";
    for (int i = 1; i <= 4; ++i)
        html += QString("<script src=\"/js/%1.js\"></script>").arg(i);
    html += "</head><body><div class=\"inner\"><p>说明<div>";
    for (int i = 5; i <= 11; ++i)
        html += QString("<script>var s%1 = 1 < 2;</script>").arg(i);
    html += "</p></div></body></html><script>get_down_url('1','/down/txt/8.txt?a=1&b=2','x');</script>";
    const Page page = Page::parse_plain(html);
    const NodeList scripts = page.all(tag("script"));
    ASSERT_EQ(scripts.size(), 12);
    // Counted from zero, so 11 is the twelfth script, the one after "</html>". Its "&" is written
    // unescaped because script contents are raw text.
    EXPECT_EQ(scripts.at(11).markup(), "<script>get_down_url('1','/down/txt/8.txt?a=1&b=2','x');</script>");
    EXPECT_EQ(scripts.at(6).markup(), "<script>var s7 = 1 < 2;</script>");
}

} // namespace
