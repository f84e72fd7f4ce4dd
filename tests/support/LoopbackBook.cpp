/*
 * Provides a made-up book whose chapters are served by a loopback server and read through a source
 * adapter. The constructor sets one route per chapter and registers a factory for the adapter; the
 * book's details and chapter list are built in memory, and only chapter text travels over HTTP.
 * The server's request record then tells which chapters were fetched.
 */
#include "support/LoopbackBook.h"

#include "Adapter/Http.h"
#include "Sources/Registry.h"

namespace test_support {

namespace {

// Search and latest-download return empty answers; only reading the book and its chapters is
// implemented.
class LoopbackAdapter : public SourceAdapter {
public:
    LoopbackAdapter(QString address, int chapters) : address_(std::move(address)), chapters_(chapters) {}

    QString class_name() const override { return LoopbackBook::display_name(); }
    SearchAnswer search(const QString&, int, const ExtendParam&) override { return {}; }
    LatestDownloadResult latest_download(const QString&, const BookRef&, int) override { return {}; }

    // Echoes the title, author and address it was given and numbers chapters from 1, so a count of
    // 3 lists chapters 1, 2 and 3, and 0 gives an empty list.
    std::optional<BookAnswer> read_online(const BookRef& values) override {
        BookInfo info;
        info.source = class_name();
        info.title = values.title;
        info.author = values.author;
        info.book_url = values.book_url;
        for (int n = 1; n <= chapters_; ++n)
            info.chapters.append({LoopbackBook::href_of(n), LoopbackBook::title_of(n)});
        return BookAnswer{info, std::nullopt};
    }

    std::optional<Result<ChapterPage>> read_content(const ChapterRef& values) override {
        const Result<HttpResponse> answer = client_.get(address_ + values.link, HeaderSet{}, true, 5);
        // Noted before the early returns below, so failed requests are reported too, with status 0
        // when no response came.
        note_answer(answer ? answer->status : 0, answer ? answer->header(QStringLiteral("Retry-After")) : QString());
        if (!answer)
            return Result<ChapterPage>(Failure{answer.error()});
        if (answer->status != 200)
            return Result<ChapterPage>(Failure{QStringLiteral("没有找到正文")});
        ChapterPage page;
        page.source = class_name();
        page.title = values.label;
        page.text = QString::fromUtf8(answer->body);
        page.link = values.link;
        return Result<ChapterPage>(page);
    }

private:
    QString address_;
    int chapters_;
    HttpClient client_;
};

} // namespace

LoopbackBook::LoopbackBook(int chapters, int delay_ms, int text_repeats) : chapters_(chapters) {
    for (int n = 1; n <= chapters; ++n) {
        Answer page = Answer::bytes(QStringLiteral("<p>%1</p>").arg(text_of(n, text_repeats)).toUtf8());
        if (delay_ms > 0)
            page.with_delay(delay_ms);
        server_.route(href_of(n), page);
    }
    const QString address = server_.base_url();
    // The lambda captures the address and count by value, so adapters it makes hold no reference
    // to this object.
    register_adapter_for_tests(family(), class_name(), [address, chapters](AdapterSinks) {
        return std::make_unique<LoopbackAdapter>(address, chapters);
    });
}

LoopbackBook::~LoopbackBook() {
    // Swaps in an empty factory under the same key, because the registered one points at a server
    // that stops with this object.
    register_adapter_for_tests(family(), class_name(), {});
}

BookRef LoopbackBook::book() const {
    return BookRef{QStringLiteral("/book/"), QStringLiteral("回环之书"), QStringLiteral("测试作者"), display_name()};
}

// The sentence is repeated without a separator: n = 2 with text_repeats = 3 gives "第2章的文字，" three
// times in a row.
QString LoopbackBook::text_of(int n, int text_repeats) {
    return QStringLiteral("第%1章的文字，").arg(n).repeated(text_repeats);
}

std::unique_ptr<SourceAdapter> LoopbackBook::adapter() const {
    return std::make_unique<LoopbackAdapter>(server_.base_url(), chapters_);
}

int LoopbackBook::chapter_requests() const {
    return static_cast<int>(chapter_targets().size());
}

// Keeps arrival order and repeats, so a chapter fetched twice appears twice and counts twice in
// chapter_requests().
QStringList LoopbackBook::chapter_targets() const {
    QStringList targets;
    for (const RecordedRequest& request : server_.requests()) {
        if (request.path.startsWith(QLatin1String("/c/")))
            targets << request.target();
    }
    return targets;
}

} // namespace test_support
