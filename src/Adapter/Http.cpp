#include "Adapter/Http.h"

#include "Util/Log.h"
#include "Util/NetworkText.h"
#include "com/Settings.h"

#include <QRegularExpression>
#include <QUrl>

#include <chrono>
#include <curl/curl.h>
#include <exception>
#include <mutex>

// ---------------------------------------------------------------------------------------------------------------
// HeaderSet and HttpResponse

namespace {

bool same_name(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString first_value(const QList<QPair<QString, QString>>& entries, const QString& name) {
    for (const auto& entry : entries) {
        if (same_name(entry.first, name)) {
            return entry.second;
        }
    }
    return {};
}

} // namespace

HeaderSet::HeaderSet(std::initializer_list<QPair<QString, QString>> entries) {
    for (const auto& entry : entries) {
        set(entry.first, entry.second);
    }
}

void HeaderSet::set(const QString& name, const QString& value) {
    for (int i = 0; i < entries_.size(); ++i) {
        if (same_name(entries_[i].first, name)) {
            entries_[i] = {name, value};
            for (int later = entries_.size() - 1; later > i; --later) {
                if (same_name(entries_[later].first, name)) {
                    entries_.removeAt(later);
                }
            }
            return;
        }
    }
    entries_.append({name, value});
}

void HeaderSet::remove(const QString& name) {
    for (int i = entries_.size() - 1; i >= 0; --i) {
        if (same_name(entries_[i].first, name)) {
            entries_.removeAt(i);
        }
    }
}

bool HeaderSet::contains(const QString& name) const {
    for (const auto& entry : entries_) {
        if (same_name(entry.first, name)) {
            return true;
        }
    }
    return false;
}

QString HeaderSet::value(const QString& name) const {
    return first_value(entries_, name);
}

QString HttpResponse::header(const QString& name) const {
    return first_value(headers, name);
}

// ---------------------------------------------------------------------------------------------------------------
// Addresses, header lines and error texts

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;
constexpr long kReceiveBufferSize = 64 * 1024;

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 301, 302 and 303 turn the next request into a GET without body, form type or cookie.
bool redirect_drops_body(int status) {
    return status == 301 || status == 302 || status == 303;
}

bool needs_escape(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7F;
}

// Percent-encodes the bytes an address may not carry raw (white space, controls, non-ASCII), leaving every other
// byte and every existing escape as written. The host part is left alone: curl reads internationalised names.
QByteArray encode_address(const QByteArray& address) {
    int start = 0;
    const int scheme_end = address.indexOf("://");
    if (scheme_end >= 0) {
        const int path_start = address.indexOf('/', scheme_end + 3);
        const int query_start = address.indexOf('?', scheme_end + 3);
        start = path_start < 0 ? query_start : (query_start < 0 ? path_start : qMin(path_start, query_start));
        if (start < 0) {
            return address;
        }
    }
    QByteArray encoded = address.left(start);
    static const char hex[] = "0123456789ABCDEF";
    for (int i = start; i < address.size(); ++i) {
        const auto byte = static_cast<unsigned char>(address[i]);
        if (needs_escape(byte)) {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        } else {
            encoded += static_cast<char>(byte);
        }
    }
    return encoded;
}

// The address a Location header points to, seen from the address that answered.
QByteArray resolve_location(const QByteArray& current, const QByteArray& location) {
    const QByteArray target = encode_address(location.trimmed());
    // Absolute only when it starts with a scheme: "/down?from=http://x" is a path on the same site.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (scheme.match(QString::fromLatin1(target)).hasMatch()) {
        return target;
    }
    const QUrl base = QUrl::fromEncoded(current, QUrl::TolerantMode);
    return base.resolved(QUrl::fromEncoded(target, QUrl::TolerantMode)).toEncoded();
}

// Header bytes as text: UTF-8 when they are valid UTF-8, Latin-1 otherwise.
QString header_text(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QChar::ReplacementCharacter) && !bytes.contains("\xEF\xBF\xBD")) {
        return QString::fromLatin1(bytes);
    }
    return text;
}

// A header value may not break the request apart.
QByteArray header_bytes(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ').replace('\n', ' ');
    return bytes;
}

// "name=value; Path=/" gives (name, value).
QPair<QString, QString> parse_cookie(const QString& set_cookie) {
    const QString pair = set_cookie.section(QLatin1Char(';'), 0, 0);
    const int equals = pair.indexOf(QLatin1Char('='));
    if (equals < 0) {
        return {QString(), pair.trimmed()};
    }
    return {pair.left(equals).trimmed(), pair.mid(equals + 1).trimmed()};
}

// The schemes a proxy address may name; anything else would leave curl guessing, so such a setting fails every
// request rather than letting it go out without the proxy the user asked for.
bool is_proxy_address(const QString& address) {
    static const QRegularExpression scheme(QStringLiteral("^(https?|socks4a?|socks5h?)://[^/]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme.match(address).hasMatch();
}

// A proxy address as it may be shown: without user name and password.
QString shown_proxy(const QString& address) {
    const QUrl url(address);
    return url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : address;
}

// The failures a reader can act on: the site (or proxy) could not be reached, or it did not answer in time.
HttpFailure failure_kind(CURLcode code, bool stalled) {
    if (stalled || code == CURLE_OPERATION_TIMEDOUT)
        return HttpFailure::TimeOut;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return HttpFailure::Connection;
    default:
        return HttpFailure::Other;
    }
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees a curl header list when it goes out of scope.
struct HeaderList {
    curl_slist* list = nullptr;
    HeaderList() = default;
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;
    ~HeaderList() { curl_slist_free_all(list); }
    void append(const QByteArray& line) {
        if (curl_slist* grown = curl_slist_append(list, line.constData())) {
            list = grown;
        }
    }
};

// The header lines for one request: the caller's entries in order, exactly as given. "Name;" is curl's form for an
// entry with an empty value. curl must not add "Expect: 100-continue", nor a form type the caller did not give.
void fill_header_list(HeaderList& lines, const HeaderSet& headers, bool is_post) {
    for (const auto& entry : headers.entries()) {
        const QByteArray name = header_bytes(entry.first).replace(':', ' ').trimmed();
        if (name.isEmpty()) {
            continue;
        }
        const QByteArray value = header_bytes(entry.second).trimmed();
        lines.append(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    lines.append(QByteArrayLiteral("Expect:"));
    if (is_post && !headers.contains(QStringLiteral("Content-Type"))) {
        lines.append(QByteArrayLiteral("Content-Type:"));
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// One transfer: a request, the redirects it follows, and the answer handed to the caller

namespace {

// The state curl's callbacks work on while one request and its redirects run.
struct Transfer {
    const HttpClient::HeadHandler* on_head = nullptr;
    const HttpClient::PieceHandler* on_piece = nullptr;
    bool follow_redirects = true;
    int timeout_seconds = 30;
    qint64 body_limit = -1; // the most body bytes of one answer, as sent and as delivered; -1 for no limit

    // The answer being read (reset for every hop).
    QByteArray url;
    int status = 0;
    QList<QPair<QString, QString>> headers;
    QByteArray location;
    bool is_final = false; // this answer's body goes to the caller

    // The whole transfer.
    QList<QPair<QString, QString>> cookies;
    HttpResponse final_head;
    bool final_head_complete = false;
    qint64 bytes = 0;
    bool stopped = false;
    bool skipped = false;
    bool stalled = false;
    bool too_large = false;
    std::optional<QString> handler_failure;
    Clock::time_point last_activity;
    curl_off_t seen_down = 0;
    curl_off_t seen_up = 0;

    void start_hop(const QByteArray& hop_url) {
        url = hop_url;
        status = 0;
        headers.clear();
        location.clear();
        is_final = false;
        last_activity = Clock::now();
    }

    bool is_redirect_hop() const { return follow_redirects && is_redirect(status) && !location.isEmpty(); }

    // The head of an answer is complete: a redirect to follow, or the answer for the caller. Returns false when
    // the caller's head handler declined the body.
    bool finish_head() {
        if (status < 200 || is_redirect_hop()) {
            return true; // an interim answer, or a redirect whose body nobody wants
        }
        is_final = true;
        final_head.status = status;
        final_head.final_url = QString::fromLatin1(url);
        final_head.headers = headers;
        final_head.cookies = cookies;
        final_head_complete = true;
        if (on_head != nullptr && *on_head && !(*on_head)(final_head)) {
            skipped = true;
            return false;
        }
        return true;
    }

    void read_header_line(QByteArray line) {
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.startsWith("HTTP/")) {
            status = line.split(' ').value(1).toInt();
            headers.clear();
            location.clear();
            return;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
            headers.last().second += QLatin1Char(' ') + header_text(line.trimmed()); // folded continuation
            return;
        }
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            return;
        }
        const QString name = header_text(line.left(colon).trimmed());
        const QByteArray raw_value = line.mid(colon + 1).trimmed();
        headers.append({name, header_text(raw_value)});
        if (same_name(name, QStringLiteral("Location")) && location.isEmpty()) {
            location = raw_value;
        } else if (same_name(name, QStringLiteral("Set-Cookie"))) {
            cookies.append(parse_cookie(header_text(raw_value)));
        }
    }

    bool beyond_limit(qint64 body_bytes) const { return body_limit >= 0 && body_bytes > body_limit; }

    // Hands body bytes to the caller in pieces of at most kPieceSize. Returns false to end the transfer.
    bool deliver(const char* data, size_t size) {
        if (beyond_limit(bytes + static_cast<qint64>(size))) {
            too_large = true;
            return false;
        }
        while (size > 0) {
            const size_t piece = qMin(size, static_cast<size_t>(HttpClient::kPieceSize));
            bytes += static_cast<qint64>(piece);
            if (!(*on_piece)(data, static_cast<qint64>(piece))) {
                stopped = true;
                return false;
            }
            data += piece;
            size -= piece;
        }
        return true;
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    try {
        transfer->last_activity = Clock::now();
        const QByteArray line(data, static_cast<int>(length));
        if (line == "\r\n" || line == "\n") {
            return transfer->finish_head() ? length : 0;
        }
        transfer->read_header_line(line);
        return length;
    } catch (const std::exception& failure) {
        transfer->handler_failure = QStringLiteral("the answer's head could not be handled: %1").arg(failure.what());
    } catch (...) {
        transfer->handler_failure = QStringLiteral("the answer's head could not be handled");
    }
    return 0;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    transfer->last_activity = Clock::now();
    if (!transfer->is_final) {
        return length; // the body of a redirect or an interim answer is not wanted
    }
    try {
        return transfer->deliver(data, length) ? length : 0;
    } catch (const std::exception& failure) {
        transfer->handler_failure = QStringLiteral("the body could not be handled: %1").arg(failure.what());
    } catch (...) {
        transfer->handler_failure = QStringLiteral("the body could not be handled");
    }
    return 0;
}

// Ends the transfer when no byte has moved for the time-out, or when more body bytes have arrived than the limit
// allows (counted as sent: a compressed body that unpacks into little is stopped here); curl calls this at least
// once a second and after every read.
int on_progress(void* user, curl_off_t, curl_off_t down_now, curl_off_t, curl_off_t up_now) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->beyond_limit(static_cast<qint64>(down_now))) {
        transfer->too_large = true;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    if (down_now != transfer->seen_down || up_now != transfer->seen_up) {
        transfer->seen_down = down_now;
        transfer->seen_up = up_now;
        transfer->last_activity = now;
    }
    if (now - transfer->last_activity >= std::chrono::seconds(transfer->timeout_seconds)) {
        transfer->stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// HttpClient

struct HttpClient::Impl {
    CURL* curl = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    HttpFailure last_failure = HttpFailure::None;
    QByteArray proxy; // of the running request; empty: the environment's

    // The request of one hop: method, address, headers and body as they go out.
    struct Hop {
        HttpRequest::Method method;
        QByteArray url;
        HeaderSet headers;
        QByteArray body;
    };

    CURLcode perform(const Hop& hop, Transfer& transfer, int timeout_seconds);
    QString describe(CURLcode code, const Transfer& transfer) const;
    StreamResponse run(const HttpRequest& request, const HeadHandler* on_head, const PieceHandler& on_piece,
                       qint64 body_limit);
};

CURLcode HttpClient::Impl::perform(const Hop& hop, Transfer& transfer, int timeout_seconds) {
    curl_easy_reset(curl);
    error_buffer[0] = '\0';
    HeaderList lines;
    const bool is_post = hop.method == HttpRequest::Method::Post;
    fill_header_list(lines, hop.headers, is_post);

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_URL, hop.url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!proxy.isEmpty())
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.constData());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // every encoding curl can undo
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed below, headers and all
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_seconds));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines.list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    if (is_post) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body.constData());
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }

    transfer.start_hop(hop.url);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr); // the list dies with this scope
    return code;
}

QString HttpClient::Impl::describe(CURLcode code, const Transfer& transfer) const {
    if (transfer.handler_failure) {
        return *transfer.handler_failure;
    }
    if (transfer.too_large) {
        return QStringLiteral("The answer is too large: more than %1 MB from %2; the page was not read")
            .arg(transfer.body_limit / (1024 * 1024))
            .arg(QString::fromLatin1(transfer.url));
    }
    // The reader gets a short text; libcurl's own words go to the log.
    if (transfer.stalled) {
        log_line(QStringLiteral("<---网络请求失败：%1：Timeout was reached: no data received for %2 seconds")
                     .arg(QString::fromLatin1(transfer.url))
                     .arg(transfer.timeout_seconds));
        return network_failure_text(CURLE_OPERATION_TIMEDOUT);
    }
    const QString reason = QString::fromUtf8(curl_easy_strerror(code));
    const QString detail = QString::fromUtf8(error_buffer).trimmed();
    log_line(QStringLiteral("<---网络请求失败：%1：%2")
                 .arg(QString::fromLatin1(transfer.url),
                      detail.isEmpty() || detail == reason ? reason : QStringLiteral("%1: %2").arg(reason, detail)));
    return network_failure_text(code);
}

StreamResponse HttpClient::Impl::run(const HttpRequest& request, const HeadHandler* on_head,
                                     const PieceHandler& on_piece, qint64 body_limit) {
    StreamResponse result;
    last_failure = HttpFailure::Other;
    if (curl == nullptr || !on_piece) {
        result.error.emplace(curl == nullptr ? QStringLiteral("the HTTP client could not be started")
                                             : QStringLiteral("no piece handler given"));
        return result;
    }
    const QString proxy_setting = network_proxy();
    if (!proxy_setting.isEmpty() && !is_proxy_address(proxy_setting)) {
        result.error.emplace(
            QStringLiteral("代理地址无效：%1（%2）").arg(NETWORK_PROXY_KEY, shown_proxy(proxy_setting)));
        return result;
    }
    proxy = proxy_setting.toUtf8();
    last_failure = HttpFailure::None;
    Transfer transfer;
    transfer.on_head = on_head;
    transfer.on_piece = &on_piece;
    transfer.follow_redirects = request.follow_redirects;
    transfer.timeout_seconds = qMax(1, request.timeout_seconds);
    transfer.body_limit = body_limit;

    Hop hop{request.method, encode_address(request.url.trimmed().toUtf8()), request.headers, request.body};
    for (int redirects = 0;; ++redirects) {
        const CURLcode code = perform(hop, transfer, transfer.timeout_seconds);
        const bool ended_by_caller = code == CURLE_WRITE_ERROR && (transfer.stopped || transfer.skipped);
        if (code != CURLE_OK && !ended_by_caller) {
            result.error.emplace(describe(code, transfer));
            last_failure = transfer.handler_failure || transfer.too_large ? HttpFailure::Other
                                                                          : failure_kind(code, transfer.stalled);
            result.body_broken = transfer.final_head_complete && !transfer.handler_failure && !transfer.too_large;
            break;
        }
        if (transfer.is_final || ended_by_caller) {
            break;
        }
        if (!transfer.is_redirect_hop()) { // an answer without head, e.g. an empty reply
            result.error.emplace(QStringLiteral("the server sent no answer"));
            last_failure = HttpFailure::Connection;
            break;
        }
        if (redirects >= kMaxRedirects) {
            result.error.emplace(QStringLiteral("Too many redirects: more than %1").arg(kMaxRedirects));
            last_failure = HttpFailure::Other;
            break;
        }
        if (redirect_drops_body(transfer.status)) {
            hop.method = HttpRequest::Method::Get;
            hop.body.clear();
            hop.headers.remove(QStringLiteral("Content-Type"));
            hop.headers.remove(QStringLiteral("Cookie"));
        }
        hop.url = resolve_location(hop.url, transfer.location);
    }
    result.head = transfer.final_head;
    if (!transfer.final_head_complete) {
        result.head.final_url = QString::fromLatin1(transfer.url);
        result.head.cookies = transfer.cookies;
    }
    result.bytes = transfer.bytes;
    result.stopped = transfer.stopped;
    result.skipped = transfer.skipped;
    return result;
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {
    init_curl_once();
    impl_->curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    if (impl_->curl != nullptr) {
        curl_easy_cleanup(impl_->curl);
    }
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) {
    QByteArray body;
    const PieceHandler collect = [&body](const char* data, qint64 size) {
        body.append(data, static_cast<int>(size));
        return true;
    };
    StreamResponse streamed = impl_->run(request, nullptr, collect, kMaxPageBytes);
    if (streamed.error) {
        return Failure{*streamed.error};
    }
    streamed.head.body = std::move(body);
    return std::move(streamed.head);
}

Result<HttpResponse> HttpClient::get(const QString& url, const HeaderSet& headers, bool follow_redirects,
                                     int timeout_seconds) {
    HttpRequest request;
    request.url = url;
    request.headers = headers;
    request.follow_redirects = follow_redirects;
    request.timeout_seconds = timeout_seconds;
    return send(request);
}

Result<HttpResponse> HttpClient::post(const QString& url, const HeaderSet& headers, const QByteArray& body,
                                      bool follow_redirects, int timeout_seconds) {
    HttpRequest request;
    request.method = HttpRequest::Method::Post;
    request.url = url;
    request.headers = headers;
    request.body = body;
    request.follow_redirects = follow_redirects;
    request.timeout_seconds = timeout_seconds;
    return send(request);
}

StreamResponse HttpClient::stream(const HttpRequest& request, const HeadHandler& on_head,
                                  const PieceHandler& on_piece) {
    return impl_->run(request, &on_head, on_piece, -1);
}

HttpFailure HttpClient::last_failure() const {
    return impl_->last_failure;
}

ProxyUse proxy_in_use() {
    const QString setting = network_proxy();
    if (!setting.isEmpty())
        return {shown_proxy(setting), NETWORK_PROXY_KEY};
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (!value.isEmpty())
            return {shown_proxy(value), QString::fromLatin1(name)};
    }
    return {};
}
