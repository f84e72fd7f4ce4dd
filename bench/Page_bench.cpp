// Parsing and reading a chapter-list page of n entries and a long chapter page, for growing n: the figures per
// entry should stay flat (lookups, text and markup are linear in the page). The plain parser also reads a page of
// deeply nested open elements followed by as many end tags that close nothing, at 140, 280 and 560 KB: its time
// should grow with the size (ratio to the linear expectation near 1); so should its time on one tag with 20000 to
// 80000 attributes.

#include "Adapter/Page.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

QString list_page(int entries) {
    QString html = "<!DOCTYPE html><html><head><meta charset=\"gbk\"><title>目录</title></head><body>"
                   "<div class=\"novel-list\"><dl><dt>正文</dt>";
    for (int i = 1; i <= entries; ++i)
        html += QString("<dd><a href=\"/12/%1.html\" title=\"第%1章\">第%1章 风起&nbsp;云涌</a></dd>\n").arg(i);
    return html + "</dl></div></body></html>";
}

QString chapter_page(int paragraphs) {
    QString html = "<html><body><div class=\"chapter-content\" id=\"content\">";
    for (int i = 0; i < paragraphs; ++i)
        html += "<p>　　山门前，少年抬头望去，云雾缭绕，石阶一直通到看不见的地方。&nbsp;</p><br />";
    return html + "<script>show(pc_c)</script></div></body></html>";
}

double milliseconds(const QElapsedTimer& timer) {
    return timer.nsecsElapsed() / 1e6;
}

void measure_list(int entries) {
    const QString html = list_page(entries);
    QElapsedTimer timer;
    timer.start();
    const Page page = Page::parse(html);
    const double parse_ms = milliseconds(timer);
    timer.restart();
    int characters = 0;
    for (const Node& entry : page.all(cls("novel-list")).last().all(tag("dd")))
        characters += entry.link().href().size() + entry.stripped().size();
    const double read_ms = milliseconds(timer);
    timer.restart();
    const int markup_size = page.first(cls("novel-list")).markup().size();
    const double markup_ms = milliseconds(timer);
    timer.restart();
    const Page plain = Page::parse_plain(html);
    const double plain_ms = milliseconds(timer);
    std::printf("list  %6d entries: parse %7.1f ms, all+href+stripped %7.1f ms, markup %6.1f ms (%d chars), "
                "plain parse %7.1f ms [%d]\n",
                entries, parse_ms, read_ms, markup_ms, markup_size, plain_ms, characters + plain.all(tag("dd")).size());
}

void measure_chapter(int paragraphs) {
    const QString html = chapter_page(paragraphs);
    QElapsedTimer timer;
    timer.start();
    const Page page = Page::parse(html);
    const Node content = page.first(id("content"));
    const int text_size = content.text().size();
    const double text_ms = milliseconds(timer);
    timer.restart();
    const int inner_size = content.inner_markup().size();
    const double inner_ms = milliseconds(timer);
    std::printf("chapter %5d paragraphs: parse+text %7.1f ms (%d chars), inner markup %6.1f ms (%d chars)\n",
                paragraphs, text_ms, text_size, inner_ms, inner_size);
}

// n open elements, then n end tags of a name that is never open: 140 KB for n = 20000.
QString unmatched_end_tags_page(int n) {
    return QString("<a>").repeated(n) + QString("</b>").repeated(n);
}

// One tag with n attributes, every tenth name repeated: about 210 KB for n = 20000.
QString many_attributes_page(int n) {
    QString html = "<html><body><a ";
    for (int i = 0; i < n; ++i)
        html += QString("n%1=\"v\" ").arg(i % 10 == 9 ? i - 1 : i);
    return html + ">x</a></body></html>";
}

// The plain parser's time on pages of n = 20000, 40000 and 80000 units against a time linear in the page's size.
void measure_growth(const char* what, QString (*page_of)(int)) {
    double first_ms = 0;
    double first_kb = 0;
    for (int n : {20000, 40000, 80000}) {
        const QString html = page_of(n);
        const double kb = html.size() / 1000.0;
        double ms = 0;
        int found = 0;
        for (int run = 0; run < 3; ++run) { // the best of three, so a busy machine blurs the figures less
            QElapsedTimer timer;
            timer.start();
            found = Page::parse_plain(html).all(tag("a")).size();
            ms = run == 0 ? milliseconds(timer) : std::min(ms, milliseconds(timer));
        }
        if (first_ms == 0) {
            first_ms = ms;
            first_kb = kb;
        }
        const double linear_ms = first_ms * kb / first_kb;
        std::printf("plain, %s %4.0f KB: parse %8.1f ms, %6.3f ms per KB, %.2f times the linear expectation [%d]\n",
                    what, kb, ms, ms / kb, ms / linear_ms, found);
    }
}

} // namespace

int main() {
    for (int entries : {300, 3000, 30000})
        measure_list(entries);
    for (int paragraphs : {100, 1000, 10000})
        measure_chapter(paragraphs);
    measure_growth("unmatched end tags", unmatched_end_tags_page);
    measure_growth("one tag's attributes", many_attributes_page);
    return 0;
}
