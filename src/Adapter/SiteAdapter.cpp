/*
 * Carries out the work the book sites share: searching, reading a book's page and reading a
 * chapter, steered by each site's traits and the readers it gives. search, read_online and
 * read_content make a fresh context, clear last_status_, run their run_ method and turn its
 * exceptions into a trouble or failure in the answer. Page requests go through get or post, which
 * complete and check the address and leave the answer's status in last_status_ for the error text.
 * The context's headers are changed from step to step, above all the Referer, so the order of
 * requests matters.
 */
#include "Adapter/SiteAdapter.h"

#include "Adapter/Charset.h"
#include "Adapter/Markup.h"
#include "Adapter/PageTrail.h"
#include "Adapter/SafeFileName.h"
#include "Adapter/TextCuts.h"
#include "Util/Log.h"
#include "Util/NetworkText.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QUrl>

namespace {

const QString kUserAgent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                          "Gecko) Chrome/88.0.4324.182 Safari/537.36");
const QString kAcceptA = QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
                                        "image/apng,*/*;q=0.8,application/signed-exchange;v=b3;q=0.9");
const QString kAcceptB =
    QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8");
const QString kNoHits = QStringLiteral("抱歉，搜索没有结果！");

// Host is taken from the site's base address, whatever address a request later goes to;
// set_cover_headers can take it out for a picture.
HeaderSet default_headers(const QString& base, Accept accept) {
    return {{QStringLiteral("User-Agent"), kUserAgent},
            {QStringLiteral("Accept"), accept == Accept::A ? kAcceptA : kAcceptB},
            {QStringLiteral("Connection"), QStringLiteral("keep-alive")},
            {QStringLiteral("Host"), SiteAdapter::host_of(base)}};
}

// The fields a and b give ['a', 'b']. Quotes inside a field are not escaped, so the text cannot be
// reliably split back into its fields.
QString quoted_list_text(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << QLatin1Char('\'') + field + QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString extend_param_text(const ExtendParam& extend_param) {
    QStringList pairs;
    for (auto it = extend_param.begin(); it != extend_param.end(); ++it)
        pairs << QStringLiteral("'%1': %2").arg(it.key(), QString::number(it.value()));
    return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString what(const std::exception& error) {
    return QString::fromStdString(error.what());
}

QString strip_text(const QString& text) {
    return text.trimmed();
}

} // namespace

// ---- Construction and requests ------------------------------------------------------------------------------

SiteAdapter::SiteAdapter(AdapterSinks sinks, const SiteTraits& traits)
    : SourceAdapter(std::move(sinks)), url(source_setting(traits.class_key, QStringLiteral("url"))),
      down_url(source_setting(traits.class_key, QStringLiteral("down_url"))),
      read_url(source_setting(traits.class_key, QStringLiteral("read_url"))),
      header(default_headers(url, traits.accept)), traits_(traits) {}

QString SiteAdapter::search_code() const {
    return traits_.class_key + QStringLiteral("_search_id");
}

// The part between "//" and the next "/", with a port left in it. Without "//" the host is read
// from the first character, and an empty address gives an empty host.
QString SiteAdapter::host_of(const QString& address) {
    const int scheme_end = address.indexOf(QStringLiteral("//"));
    QString rest = scheme_end >= 0 ? address.mid(scheme_end + 2) : address;
    const int path_start = rest.indexOf(QLatin1Char('/'));
    return path_start >= 0 ? rest.left(path_start) : rest;
}

// A path is joined to url as it stands, with no slash added or removed, so "/book/1.html" needs a
// base without a slash at its end. An address with its own scheme does not use the base at all.
QString SiteAdapter::address(const QString& path_or_url) const {
    if (path_or_url.startsWith(QStringLiteral("http://")) || path_or_url.startsWith(QStringLiteral("https://")))
        return path_or_url;
    return url + path_or_url;
}

namespace {
// Runs on the completed address. With an unset base, "/book/1.html" has no host and is stopped
// here before a request is made, while a complete address passes even then.
void require_address(const QString& address, const QString& class_key) {
    const QUrl parsed(address);
    if (address.isEmpty() || !parsed.isValid() || parsed.host().isEmpty())
        throw SourceError(QStringLiteral("书源地址未设置或无效：sources/%1_url（%2）").arg(class_key, address),
                          SourceFailure::AddressNotSet);
}

SourceFailure source_failure(HttpFailure kind) {
    switch (kind) {
    case HttpFailure::Connection:
        return SourceFailure::Connection;
    case HttpFailure::TimeOut:
        return SourceFailure::TimeOut;
    default:
        return SourceFailure::Other;
    }
}

SearchTrouble::Kind trouble_kind(SourceFailure kind) {
    switch (kind) {
    case SourceFailure::AddressNotSet:
        return SearchTrouble::Kind::AddressNotSet;
    case SourceFailure::Connection:
        return SearchTrouble::Kind::Connection;
    case SourceFailure::TimeOut:
        return SearchTrouble::Kind::TimeOut;
    case SourceFailure::PageNotUnderstood:
        return SearchTrouble::Kind::PageNotUnderstood;
    default:
        return SearchTrouble::Kind::Other;
    }
}

// What the reader is told when reading a page failed: a page that answered an error status, and therefore lacks what
// was looked for (or cannot even be decoded), is told by its status; everything else by the failure's own words.
QString reader_text(const std::exception& error, int status) {
    const auto* source_error = dynamic_cast<const SourceError*>(&error);
    // A connection failure or time-out keeps its own words even when status is 400 or more:
    // fetched_from throws before it stores a status, so the stored one belongs to an earlier
    // answer of the same operation.
    const bool page_failed = dynamic_cast<const LookupError*>(&error) != nullptr ||
                             (source_error != nullptr && (source_error->kind() == SourceFailure::Other ||
                                                          source_error->kind() == SourceFailure::PageNotUnderstood));
    // With a LookupError, status 503 gives the text for 503, while status 200 gives the error's
    // own message.
    return status >= 400 && page_failed ? http_status_text(status) : what(error);
}

// The kind of failure that ended a search early: a page lookup that found nothing means the site's page changed.
SearchTrouble trouble_of(const std::exception& error) {
    // LookupError is tested first, so it counts as PageNotUnderstood without its kind being asked
    // for. An exception that is neither of the two types ends as Other.
    if (dynamic_cast<const LookupError*>(&error) != nullptr)
        return {SearchTrouble::Kind::PageNotUnderstood, what(error)};
    if (const auto* source_error = dynamic_cast<const SourceError*>(&error))
        return {trouble_kind(source_error->kind()), what(error)};
    return {SearchTrouble::Kind::Other, what(error)};
}
} // namespace

// The single way from a client's result to a Fetched, used by get and post. An HTTP error status
// is no exception here: a 404 page comes back like any other, and it is up to the caller to check
// the status or to fail on the page's contents.
Fetched SiteAdapter::fetched_from(const Result<HttpResponse>& answer) {
    // Comes before the throw so that a request without an answer is noted too, as status 0 with an
    // empty Retry-After.
    note_answer(answer ? answer->status : 0, answer ? answer->header(QStringLiteral("Retry-After")) : QString());
    // The message is in the result but the kind of failure is kept by the client, so it is read
    // here, before another request is made.
    if (!answer)
        throw SourceError(answer.error(), source_failure(http_.last_failure()));
    const HttpResponse& response = answer.value();
    last_status_ = response.status;
    return {response.status, response.body, response.final_url, response};
}

// Hands back the very reference it was given, so the argument must outlive the use of the result;
// a temporary string would leave it dangling.
const QString& SiteAdapter::required(const QString& address, const QString& field) const {
    if (address.isEmpty())
        throw SourceError(QStringLiteral("书源地址未设置：sources/%1_%2").arg(traits_.class_key, field),
                          SourceFailure::AddressNotSet);
    return address;
}

Fetched SiteAdapter::get(const QString& path_or_url, const HeaderSet& headers, bool follow_redirects) {
    const QString target = address(path_or_url);
    require_address(target, traits_.class_key);
    return fetched_from(http_.get(target, headers, follow_redirects, time_out_));
}

Fetched SiteAdapter::post(const QString& path_or_url, const HeaderSet& headers, const QByteArray& body,
                          bool follow_redirects) {
    const QString target = address(path_or_url);
    require_address(target, traits_.class_key);
    return fetched_from(http_.post(target, headers, body, follow_redirects, time_out_));
}

// Completes and checks the address as get does but bypasses fetched_from: neither note_answer nor
// last_status_ hears of this answer, so the caller has to judge the returned StreamResponse
// itself. The request's own time-out is overwritten with the adapter's.
StreamResponse SiteAdapter::http_stream(HttpRequest request, const HttpClient::HeadHandler& on_head,
                                        const HttpClient::PieceHandler& on_piece) {
    request.url = address(request.url);
    require_address(request.url, traits_.class_key);
    request.timeout_seconds = time_out_;
    return http_.stream(request, on_head, on_piece);
}

// The parameters are already in the address; the body is empty.
Fetched SiteAdapter::post_query(const QString& path_or_url, const HeaderSet& headers) {
    return post(path_or_url, headers, QByteArray());
}

Result<QString> SiteAdapter::decode_text(const Fetched& fetched) const {
    return decode_detected(fetched.body);
}

// Turns a failed decoding into an exception, so the parse methods can return a plain Page and the
// failure reaches the catch of the running operation.
QString SiteAdapter::decode(const Fetched& fetched) const {
    const Result<QString> text = decode_text(fetched);
    if (!text)
        throw SourceError(text.error());
    return text.value();
}

Page SiteAdapter::parse(const Fetched& fetched) const {
    return Page::parse(decode(fetched));
}

Page SiteAdapter::parse_plain(const Fetched& fetched) const {
    return Page::parse_plain(decode(fetched));
}

// Reads the page as UTF-8 when no charset is detected or when Windows-1254 is; every other
// detected charset is used as it is. The parse method goes through decode_text instead and has no
// such fallback.
Page SiteAdapter::parse_utf8_fallback(const Fetched& fetched) const {
    QString charset = detect_charset(fetched.body);
    if (charset.isEmpty() || same_charset(charset, QStringLiteral("Windows-1254")))
        charset = QStringLiteral("utf-8");
    const Result<QString> text = decode_with(fetched.body, charset);
    if (!text)
        throw SourceError(text.error());
    return Page::parse(text.value());
}

// Follows the cover rule step by step: each match is looked up inside the node the step before it
// found, starting at the root. The attribute's value may be a bare path, which get or
// cover_request completes.
QString SiteAdapter::cover_address(const Page& page) const {
    if (traits_.cover.image.isEmpty())
        throw SourceError(QStringLiteral("此书源没有封面"));
    Node image = page.root();
    for (const Match& step : traits_.cover.image)
        image = image.first(step);
    return image.attr(traits_.cover.attribute);
}

// Fetches the cover in the middle of an operation and changes the caller's headers on the way. The
// address is looked up first, so when that throws the headers are still as they were. A failed
// cover gives nullopt and does not end the reading of the book.
std::optional<QByteArray> SiteAdapter::get_img(HeaderSet& headers, const QString& page_url, const Page& page) {
    try {
        const QString image = cover_address(page);
        // The cover's Referer stays set for the requests after it; "Host" stays removed only where the rule says so.
        headers.set(QStringLiteral("Referer"), cover_referer(page_url));
        // A copy, so that a Host dropped for the picture is still there for the next page request
        // unless the rule below removes it from the caller's headers as well.
        HeaderSet image_headers = headers;
        set_cover_headers(image_headers, page_url);
        if (traits_.cover.host == CoverHost::Dropped && traits_.cover.host_after == HostAfterCover::StaysRemoved)
            headers.remove(QStringLiteral("Host"));
        return fetch_cover(image, image_headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString SiteAdapter::cover_referer(const QString& page_url) const {
    return traits_.cover.referer == CoverReferer::Base ? url + QStringLiteral("/") : page_url;
}

void SiteAdapter::set_cover_headers(HeaderSet& headers, const QString& page_url) const {
    headers.set(QStringLiteral("Referer"), cover_referer(page_url));
    if (traits_.cover.host == CoverHost::Dropped)
        headers.remove(QStringLiteral("Host"));
}

// Describes the cover's request without sending it, for a cover address that is already known. It
// starts from the site's fixed headers, not from a running context, and passes the JPEG rule on in
// only_jpeg because there is no answer to check yet. A blank address gives nullopt.
std::optional<CoverRequest> SiteAdapter::cover_request(const QString& cover_url, const QString& book_url) const {
    const QString image = cover_url.trimmed();
    if (image.isEmpty())
        return std::nullopt;
    CoverRequest cover;
    cover.request.url = address(image);
    cover.request.headers = header;
    set_cover_headers(cover.request.headers, address(book_url));
    cover.request.timeout_seconds = time_out_;
    cover.only_jpeg = traits_.cover.type == CoverType::JpegOnly;
    return cover;
}

std::optional<QByteArray> SiteAdapter::fetch_cover(const QString& image_url, const HeaderSet& headers) {
    const bool only_jpeg = traits_.cover.type == CoverType::JpegOnly;
    try {
        const Fetched answer = get(image_url, headers);
        // For JpegOnly the type must match exactly: "image/jpeg; charset=binary" is refused, as is
        // any status but 200. For the other cover types the body is returned whatever the status.
        if (only_jpeg && (answer.status != 200 ||
                          answer.response.header(QStringLiteral("Content-Type")) != QStringLiteral("image/jpeg")))
            return std::nullopt;
        return answer.body;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- Search -------------------------------------------------------------------------------------------------

void SiteAdapter::add_hit(SearchAnswer& answer, const SearchHit& hit) const {
    add_hit(answer, hit, record_text(hit));
}

void SiteAdapter::add_hit(SearchAnswer& answer, const SearchHit& hit, const QString& logged_as) const {
    // Counted before the hit is appended: with two hits in the answer the next line starts with
    // "3.".
    const int number = answer.has_hits() ? answer.hits().size() + 1 : 1;
    // logged_as is filled in last, so a "%1" in a book's title is not taken for a place to fill.
    add_hit_logged(answer, hit, QStringLiteral("%1.%2").arg(number).arg(logged_as));
}

// The first hit switches the answer's result over to a list of hits, replacing what it held;
// without that switch the std::get below would throw.
void SiteAdapter::add_hit_logged(SearchAnswer& answer, const SearchHit& hit, const QString& line) const {
    if (!answer.has_hits())
        answer.result = SearchHits{};
    std::get<SearchHits>(answer.result).append(hit);
    log_line(line);
}

// Does not throw for a failed search: the exception becomes answer.trouble, and hits added before
// it stay in the answer. A caller therefore has to look at the trouble even when there are hits.
SearchAnswer SiteAdapter::search(const QString& name, int page, const ExtendParam& extend_param) {
    if (traits_.search_code == SearchCode::Sent)
        log_line(QStringLiteral("--->书源：%1，搜索：%2，分页：%3，扩展参数：%4")
                     .arg(traits_.display_name, name, QString::number(page), extend_param_text(extend_param)));
    else
        log_line(
            QStringLiteral("--->书源：%1，搜索：%2，分页：%3").arg(traits_.display_name, name, QString::number(page)));
    SearchAnswer answer;
    if (traits_.search_code == SearchCode::Sent)
        answer.extras = ExtendParam{{search_code(), 0}};
    OperationContext ctx = new_context();
    // Cleared so that a search which gets no answer reports status 0 and not the status of an
    // earlier operation.
    last_status_ = 0;
    try {
        run_search(name, page, extend_param, answer, ctx);
        // An empty list of hits is replaced by the no-hits text; a result that already holds a
        // text is left alone.
        if (answer.has_hits() && answer.hits().isEmpty()) {
            log_line(kNoHits);
            answer.result = kNoHits;
        }
    } catch (const std::exception& error) {
        log_line(QStringLiteral("<---搜索小说异常：%1").arg(what(error)));
        answer.trouble = trouble_of(error);
    }
    answer.status = last_status_;
    return answer;
}

// The search the traits describe, read by the site's readers.
void SiteAdapter::run_search(const QString& name, int page, const ExtendParam&, SearchAnswer& answer,
                             OperationContext& ctx) {
    const Fetched fetched = request_search(name, page, ctx);
    const Page results = parse(fetched);
    // A page whose keywords contain the searched name is read as one book's own page: one hit,
    // built with the address the request ended at, and a single result page. An empty name is
    // contained in any keywords, so it would also take this branch.
    if (traits_.search.one_book == OneBookAnswer::KeywordsHoldName && results.meta_name("keywords").contains(name)) {
        add_hit(answer, one_book_hit(results, fetched.final_url));
        answer.last = 1;
        return;
    }
    for (const Node& row : search_rows(results))
        add_hit(answer, search_hit(row));
    // Read after the rows, so the hits are already in the answer if finding the last page throws.
    answer.last = last_search_page(results);
}

namespace {
// The charset must be the one the site reads, since the bytes differ: "中" is %E4%B8%AD in UTF-8
// and %D6%D0 in GB2312. UTF-8 is used for every value not named here.
QString name_in_query(const QString& name, NameCharset charset) {
    switch (charset) {
    case NameCharset::Gb2312:
        return text_cuts::checked(percent_encode_gb2312(name));
    case NameCharset::AsTyped: // the client escapes what an address cannot carry
        return name;
    default:
        return percent_encode_utf8(name);
    }
}
} // namespace

// Builds and sends the search the traits describe. The Content-Type and Referer are set in the
// context itself, so later requests of the same search that use its headers carry them too.
Fetched SiteAdapter::request_search(const QString& name, int page, OperationContext& ctx) {
    const SearchRule& rule = traits_.search;
    if (rule.method == SearchMethod::None)
        throw SourceError(QStringLiteral("此书源没有默认的搜索"));
    if (rule.form_type)
        ctx.headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    ctx.headers.set(QStringLiteral("Referer"), url + rule.referer);
    // Joined, not filled in with arg(): the encoded name holds "%" escapes of its own.
    QString query = rule.query_key + QLatin1Char('=') + name_in_query(name, rule.charset);
    // With first_numbered_page 2, page 1 is asked for without a number and page 2 gets "&key=2"
    // added. An empty page_key means the number is never sent.
    const bool numbered = !rule.page_key.isEmpty() && page >= rule.first_numbered_page;
    if (numbered)
        query += QLatin1Char('&') + rule.page_key + QLatin1Char('=') + QString::number(page);
    const QString search = url + rule.path;
    switch (rule.method) {
    // The body is sent as Latin-1, which suits a percent-encoded name; a Chinese name left as
    // typed would not survive, so a PostForm rule needs one of the encoding charsets.
    case SearchMethod::PostForm:
        return post(search, ctx.headers, query.toLatin1());
    case SearchMethod::PostQuery:
        // The unnumbered page is posted, while numbered pages fall through to the plain GET with
        // the same query.
        if (!numbered)
            return post_query(search + QLatin1Char('?') + query, ctx.headers);
        [[fallthrough]];
    default:
        return get(search + QLatin1Char('?') + query, ctx.headers);
    }
}

// ---- Book information and chapter text -----------------------------------------------------------------------

Page SiteAdapter::open_book(const BookRef& values, OperationContext& ctx) {
    const QString book = book_address(values.book_url);
    ctx.headers.set(QStringLiteral("Referer"), url + traits_.book_referer);
    Page page = parse(get(book, ctx.headers));
    ctx.cover = get_img(ctx.headers, book, page);
    return page;
}

BookAnswer SiteAdapter::run_read_online(const BookRef& values, OperationContext& ctx) {
    const Page book = open_book(values, ctx);
    return {book_info(book, values), ctx.cover};
}

ChapterPage SiteAdapter::run_read_content(const ChapterRef& values, OperationContext& ctx) {
    const QString chapter = address(values.link);
    // The chapter is asked for as if coming from its folder: for ".../12/345.html" the Referer
    // ends in "/12/".
    ctx.headers.set(QStringLiteral("Referer"), directory_of(chapter));
    return chapter_page(parse(get(chapter, ctx.headers)), values);
}

ChapterSelection SiteAdapter::select_newest(const BookRef& values, int chapter, OperationContext& ctx) {
    const Page book = open_book(values, ctx);
    // newest() reads the list from its end, so chapters_listed has to give the oldest chapter
    // first. Newest chapters a site repeats at the top are to be dropped before that, or they
    // would stand where the oldest belong.
    const QList<TakenChapter> entries = drop_leading(chapters_listed(book), traits_.repeated_newest, Drop::WhenLonger);
    return newest(entries, chapter, ctx, book_address(values.book_url));
}

// ---- The readers a site has not given ----------------------------------------------------------------------

namespace {
// Marked noreturn so that the readers below can end with this call and need no return value.
[[noreturn]] void not_supported() {
    throw SourceError(QStringLiteral("此书源不支持在线阅读"));
}
} // namespace

// A site whose traits describe a search must give this reader and search_hit, and one_book_hit as
// well when its rule is KeywordsHoldName. Otherwise the throw ends up as the trouble of the answer
// in search().
QList<Node> SiteAdapter::search_rows(const Page&) const {
    throw SourceError(QStringLiteral("此书源没有默认的搜索"));
}

SearchHit SiteAdapter::search_hit(const Node&) const {
    throw SourceError(QStringLiteral("此书源没有默认的搜索"));
}

SearchHit SiteAdapter::one_book_hit(const Page&, const QString&) const {
    throw SourceError(QStringLiteral("此书源没有默认的搜索"));
}

// Reached when a site uses the default run_read_online without giving this reader; read_online
// then returns the message as a failure.
BookInfo SiteAdapter::book_info(const Page&, const BookRef&) const {
    not_supported();
}

QList<TakenChapter> SiteAdapter::chapters_listed(const Page&) const {
    not_supported();
}

ChapterPage SiteAdapter::chapter_page(const Page&, const ChapterRef&) const {
    not_supported();
}

// Has three outcomes: nullopt when the site does not read online, a BookAnswer with the
// information, or one holding a Failure. A failed answer carries no cover, even if one was fetched
// before the error.
std::optional<BookAnswer> SiteAdapter::read_online(const BookRef& values) {
    if (!reads_online())
        return std::nullopt;
    log_line(QStringLiteral("--->书源：%1，读取《%2》小说信息").arg(traits_.display_name, values.title));
    QElapsedTimer timer;
    timer.start();
    OperationContext ctx = new_context();
    last_status_ = 0;
    try {
        BookAnswer answer = run_read_online(values, ctx);
        log_line(QStringLiteral("--->读取耗时: %1秒").arg(seconds_text(timer)));
        return answer;
    } catch (const std::exception& error) {
        log_line(QStringLiteral("<---读取《%1》异常：%2").arg(values.title, what(error)));
        // The log above keeps the exception's own words; the reader gets the status text instead
        // when an error page was the cause.
        return BookAnswer{Failure{reader_text(error, last_status_)}, std::nullopt};
    }
}

std::optional<Result<ChapterPage>> SiteAdapter::read_content(const ChapterRef& values) {
    if (!reads_online())
        return std::nullopt;
    log_line(QStringLiteral("--->书源：%1，读取链接：%2").arg(traits_.display_name, values.link));
    QElapsedTimer timer;
    timer.start();
    OperationContext ctx = new_context();
    last_status_ = 0;
    try {
        ChapterPage page = run_read_content(values, ctx);
        // Done here and not in run_read_content, so links to a chapter list or a script are
        // emptied for every site, however it reads its chapters.
        page.previous = neighbour_chapter(page.previous);
        page.next = neighbour_chapter(page.next);
        log_line(QStringLiteral("--->读取耗时: %1秒").arg(seconds_text(timer)));
        return Result<ChapterPage>(std::move(page));
    } catch (const std::exception& error) {
        log_line(QStringLiteral("<---读取链接：%1异常：%2").arg(values.link, what(error)));
        return Result<ChapterPage>(Failure{reader_text(error, last_status_)});
    }
}

// ---- Helpers ------------------------------------------------------------------------------------------------

SearchHit SiteAdapter::new_hit() const {
    SearchHit hit;
    hit.source = class_name();
    return hit;
}

BookInfo SiteAdapter::new_info(const BookRef& values) const {
    BookInfo info;
    info.source = class_name();
    info.book_url = values.book_url;
    return info;
}

ChapterPage SiteAdapter::new_chapter(const ChapterRef& values) const {
    ChapterPage chapter;
    chapter.source = class_name();
    chapter.link = values.link;
    return chapter;
}

// A container that was not found gives an empty list, which newest() reports as NoEntries, not as
// an exception.
QList<TakenChapter> SiteAdapter::list_entries(const Node& container, const Match& item, EntryTitle title) {
    if (!container)
        return {};
    return list_entries(container.all(item), title);
}

// Each item is expected to hold a link, which gives the address. The title is the link's text or,
// for the other choice, the whole item's, including words that stand beside the link.
QList<TakenChapter> SiteAdapter::list_entries(const NodeList& items, EntryTitle title) {
    QList<TakenChapter> entries;
    for (const Node& item : items) {
        const Node link = item.link();
        entries.append({link.href(), title == EntryTitle::Link ? link.text() : item.text()});
    }
    return entries;
}

// For nodes that are the links themselves, so no link is looked up inside them.
QList<TakenChapter> SiteAdapter::link_entries(const NodeList& links) {
    QList<TakenChapter> entries;
    for (const Node& link : links)
        entries.append({link.href(), link.text()});
    return entries;
}

ChapterEntries SiteAdapter::stripped_entries(const NodeList& items) {
    ChapterEntries entries;
    for (const Node& item : items)
        entries.append({item.link().href(), strip_text(item.text())});
    return entries;
}

// An empty list returns before the headers are touched. Otherwise the Referer is set for the
// requests that fetch the chosen chapters, replacing what the book's page or cover left there.
ChapterSelection SiteAdapter::newest(const QList<TakenChapter>& entries, int want, OperationContext& ctx,
                                     const QString& referer) const {
    if (entries.isEmpty())
        return {ChapterSelection::Outcome::NoEntries, {}};
    ChapterSelection selection;
    take_newest(entries, want, selection.taken);
    ctx.headers.set(QStringLiteral("Referer"), referer);
    return selection;
}

// Keeps the last slash: "/12/345.html" gives "/12/". A link without a slash gives an empty string,
// as lastIndexOf returns -1 and nothing is taken.
QString SiteAdapter::directory_of(const QString& link) {
    return link.left(link.lastIndexOf(QLatin1Char('/')) + 1);
}

// Empties a link that leads to no chapter. The fragment and query are cut off for the test only:
// "/12/346.html?x=1" is judged by "346.html" and returned whole, while "/12/", "#",
// "/12/index.html", "12_index.html" and "read.php?id=3" give an empty string.
QString SiteAdapter::neighbour_chapter(const QString& link) {
    const QString path = link.section(QLatin1Char('#'), 0, 0).section(QLatin1Char('?'), 0, 0).trimmed();
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    // Tested on the link itself, since "javascript:void(0)" has none of the endings checked below.
    const bool nowhere = link.trimmed().startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive);
    const bool list_or_script = file.isEmpty() || file == QStringLiteral("index.html") ||
                                file.endsWith(QStringLiteral("_index.html")) || file.endsWith(QStringLiteral(".php"));
    return nowhere || list_or_script ? QString() : link;
}

// Returns the address if the link's text is exactly the given word. With the word "下一章", a link
// reading "下一页" gives an empty string, so a turn of the page is not taken for the next chapter.
QString SiteAdapter::chapter_move(const Node& link, const QString& word) {
    const QString href = link.href();
    return strip_text(link.text()) == word && href.contains(QStringLiteral(".html")) ? strip_text(href) : QString();
}

// Reads page after page until read_page returns an empty address or one already read. Each address
// is noted before its page is fetched, so pages A, B and a link back to A end after two requests.
// The headers are held by reference: what read_page changes in them applies to the next request.
void SiteAdapter::walk_pages(QString address, const HeaderSet& headers,
                             const std::function<QString(const QString&, const Fetched&)>& read_page) {
    PageTrail read;
    while (!address.isEmpty() && !read.seen(address)) {
        read.note(address);
        address = read_page(address, get(address, headers));
    }
}

// Joins the pages of one chapter into a single text, with nothing put between them. An empty start
// address gives a chapter with just its source and link; an exception on a later page discards the
// text gathered so far.
ChapterPage SiteAdapter::read_pages(const ChapterRef& values, const QString& address, OperationContext& ctx,
                                    const std::function<ReadingPage(const Page&)>& read_page) {
    ChapterPage chapter = new_chapter(values);
    walk_pages(address, ctx.headers, [&](const QString& page_address, const Fetched& answer) {
        const ReadingPage page = read_page(parse(answer));
        chapter.text += page.text;
        // The title of the last page read wins, whereas the neighbours below are overwritten only
        // by non-empty links, so a previous chapter named on the first page alone is kept.
        chapter.title = page.title;
        if (!page.previous.isEmpty())
            chapter.previous = page.previous;
        if (!page.next.isEmpty())
            chapter.next = page.next;
        // walk_pages uses these same headers, so the next page is requested with this one as its
        // Referer. page_address is the loop's own variable and changes only after this function
        // has returned.
        ctx.headers.set(QStringLiteral("Referer"), page_address);
        return page.next_page;
    });
    return chapter;
}

// Walks from the end of the list, so taken holds the newest first: of five entries with want 2,
// the fifth and then the fourth. Entries already in taken count towards want, and a want of zero
// or less takes nothing.
void SiteAdapter::take_newest(const QList<TakenChapter>& entries, int want, QList<TakenChapter>& taken) {
    for (int i = entries.size() - 1; i >= 0 && taken.size() < want; --i) {
        taken.append(entries.at(i));
        log_line(QStringLiteral("%1.%2").arg(taken.size()).arg(record_text(entries.at(i))));
    }
}

// Only logs and tells the user; it does not throw, so the caller decides whether the download goes
// on.
void SiteAdapter::report_bad_status(const QString& entry_title, int status) const {
    log_line(QStringLiteral("<---下载%1失败：status_code=%2").arg(entry_title, QString::number(status)));
    emit_text(QStringLiteral("%1下载失败：status_code=%2").arg(entry_title, QString::number(status)));
}

void SiteAdapter::report_chapter_done(const QString& name) const {
    log_line(QStringLiteral("<---%1下载完成").arg(name));
    emit_text(QStringLiteral("%1下载完成").arg(name));
}

BookFile BookFile::streamed(const QString& url, const HeaderSet& headers) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    return streamed(std::move(request));
}

BookFile BookFile::streamed(HttpRequest request) {
    return {std::move(request), true, std::nullopt};
}

// Differs from streamed() in the flag alone, which is false here.
BookFile BookFile::received_whole(HttpRequest request) {
    return {std::move(request), false, std::nullopt};
}

// The answer is already there, so no request is given. Each of these makers fills exactly one of
// the two, the request or the answer.
BookFile BookFile::answered(Fetched answer) {
    return {std::nullopt, true, std::move(answer)};
}

namespace markup_rules {

// Turns chapter markup into the text of a saved file: "<p>a&nbsp;b</p>" becomes three blanks, "a
// b" and two line breaks. The tags must be written exactly so; "<br>" or a p with attributes is
// left standing, as are other tags and entities.
QString saved_text(QString markup) {
    return markup.replace(QStringLiteral("<p>"), QStringLiteral("   "))
        .replace(QStringLiteral("</p>"), QStringLiteral("\n\n"))
        .replace(QStringLiteral("<br/>"), QStringLiteral("\n"))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral(" "))
        .replace(QChar(0x00A0), QLatin1Char(' '));
}

// The marker goes too: "a|b|c" cut at "|" gives "a|b". Text without the marker comes back whole.
QString cut_from_last(const QString& text, const QString& marker) {
    const int at = text.lastIndexOf(marker);
    return at >= 0 ? text.left(at) : text;
}

QString strip(const QString& text) {
    return text.trimmed();
}

QString inner(const QString& markup) {
    return inner_markup_of(markup);
}

} // namespace markup_rules

// Converts from nanoseconds, so fractions are kept: 1234567890 gives "1.23".
QString seconds_text(const QElapsedTimer& timer) {
    return QString::number(static_cast<double>(timer.nsecsElapsed()) / 1e9, 'f', 2);
}

QString record_text(const SearchHit& hit) {
    return quoted_list_text(
        {hit.book_url, hit.source, hit.title, hit.latest_chapter, hit.author, hit.size, hit.update_time, hit.status});
}

QString record_text(const TakenChapter& chapter) {
    return quoted_list_text({chapter.href, chapter.title});
}
