#include "Adapter/Http.h"

#include "support/FixtureServer.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable failures for the values compared below.
void PrintTo(const QPair<QString, QString>& entry, std::ostream* out) {
    *out << entry.first.toStdString() << ": " << entry.second.toStdString();
}

using test_support::Answer;
using test_support::FixtureServer;
using test_support::RecordedRequest;

namespace {

const QString kUserAgent = QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                                          "Gecko) Chrome/88.0.4324.182 Safari/537.36");
const QString kAccept = QStringLiteral("text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/"
                                       "*;q=0.8");

HeaderSet site_headers(const QString& host = QStringLiteral("www.aoshi.example")) {
    HeaderSet headers{{QStringLiteral("User-Agent"), kUserAgent},
                      {QStringLiteral("Accept"), kAccept},
                      {QStringLiteral("Connection"), QStringLiteral("keep-alive")}};
    if (!host.isEmpty()) {
        headers.set(QStringLiteral("Host"), host);
    }
    return headers;
}

// The received headers that the caller named, in the order they arrived.
QList<QPair<QString, QString>> named_headers(const RecordedRequest& request, const HeaderSet& sent) {
    QList<QPair<QString, QString>> named;
    for (const auto& entry : request.headers) {
        if (sent.contains(entry.first)) {
            named.append(entry);
        }
    }
    return named;
}

// The caller's entries as they go out: the Host entry leads, right after the request line (where curl, like every
// browser, writes it); the others follow in the order given.
QList<QPair<QString, QString>> on_the_wire(const HeaderSet& sent) {
    QList<QPair<QString, QString>> entries;
    for (const auto& entry : sent.entries()) {
        if (entry.first.compare(QStringLiteral("Host"), Qt::CaseInsensitive) == 0) {
            entries.prepend(entry);
        } else {
            entries.append(entry);
        }
    }
    return entries;
}

int count_of(const RecordedRequest& request, const QString& name) {
    int count = 0;
    for (const auto& entry : request.headers) {
        count += entry.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    return count;
}

QByteArray pattern_bytes(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>('A' + (i * 7) % 26);
    }
    return bytes;
}

// A port nothing listens on: a server's port after it stopped.
quint16 closed_port() {
    FixtureServer server;
    return server.port();
}

// A streamed transfer with every piece kept.
struct Streamed {
    StreamResponse response;
    QList<QByteArray> pieces;
    int heads = 0;
    bool piece_before_head = false;

    QByteArray body() const {
        QByteArray all;
        for (const QByteArray& piece : pieces) {
            all += piece;
        }
        return all;
    }
};

Streamed stream_from(HttpClient& client, const QString& url, int stop_after_pieces = -1, int timeout_seconds = 30) {
    Streamed streamed;
    HttpRequest request;
    request.url = url;
    request.headers = site_headers(QString());
    request.timeout_seconds = timeout_seconds;
    streamed.response = client.stream(
        request,
        [&](const HttpResponse& head) {
            ++streamed.heads;
            return head.status == 200;
        },
        [&](const char* data, qint64 size) {
            streamed.piece_before_head = streamed.piece_before_head || streamed.heads == 0;
            streamed.pieces.append(QByteArray(data, static_cast<int>(size)));
            return stop_after_pieces < 0 || streamed.pieces.size() < stop_after_pieces;
        });
    return streamed;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Headers

TEST(HttpHeaderSet, SetReplacesInPlaceAndRemoveDropsEveryCase) {
    HeaderSet headers = site_headers();
    headers.set(QStringLiteral("accept"), QStringLiteral("*/*"));
    headers.set(QStringLiteral("Referer"), QStringLiteral("http://a/"));
    headers.remove(QStringLiteral("HOST"));

    const QList<QPair<QString, QString>> expected = {{QStringLiteral("User-Agent"), kUserAgent},
                                                     {QStringLiteral("accept"), QStringLiteral("*/*")},
                                                     {QStringLiteral("Connection"), QStringLiteral("keep-alive")},
                                                     {QStringLiteral("Referer"), QStringLiteral("http://a/")}};
    EXPECT_EQ(headers.entries(), expected);
    EXPECT_EQ(headers.value(QStringLiteral("ACCEPT")), QStringLiteral("*/*"));
    EXPECT_FALSE(headers.contains(QStringLiteral("Host")));
}

TEST(HttpClient, SendsTheHeadersInOrderWithTheExplicitHostAsWritten) {
    FixtureServer server;
    server.route(QStringLiteral("/page.html"), Answer::bytes("<p>ok</p>"));
    HeaderSet headers = site_headers();
    headers.set(QStringLiteral("Referer"), server.base_url() + QStringLiteral("/search.php"));
    headers.set(QStringLiteral("Cookie"), QStringLiteral("a=1; b=2"));

    HttpClient client;
    const Result<HttpResponse> response = client.get(server.base_url() + QStringLiteral("/page.html"), headers);

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, QByteArray("<p>ok</p>"));
    const RecordedRequest request = *server.last_request();
    EXPECT_EQ(request.method, QStringLiteral("GET"));
    EXPECT_EQ(named_headers(request, headers), on_the_wire(headers));
    EXPECT_EQ(count_of(request, QStringLiteral("Host")), 1);
    EXPECT_EQ(count_of(request, QStringLiteral("Accept")), 1) << "the caller's Accept replaces curl's";
    EXPECT_FALSE(request.has_header(QStringLiteral("Expect")));
}

TEST(HttpClient, WithoutAHostEntryTheUrlsHostIsNamed) {
    FixtureServer server;
    server.route(QStringLiteral("/cover.jpg"), Answer::bytes("JPEG", QStringLiteral("image/jpeg")));

    HttpClient client;
    const Result<HttpResponse> response =
        client.get(server.base_url() + QStringLiteral("/cover.jpg"), site_headers(QString()));

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->header(QStringLiteral("content-type")), QStringLiteral("image/jpeg"));
    const RecordedRequest request = *server.last_request();
    EXPECT_EQ(request.header(QStringLiteral("Host")), server.host());
    EXPECT_EQ(count_of(request, QStringLiteral("Host")), 1);
}

TEST(HttpClient, AStatusOtherThan200IsAnAnswerNotAFailure) {
    FixtureServer server;
    server.route(QStringLiteral("/gone.html"), Answer::status(404, "<h1>404</h1>"));

    HttpClient client;
    const Result<HttpResponse> response = client.get(server.base_url() + QStringLiteral("/gone.html"), site_headers());

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->body, QByteArray("<h1>404</h1>"));
}

TEST(HttpClient, NonAsciiInTheAddressIsPercentEncodedAndEscapesStayAsWritten) {
    FixtureServer server;
    HttpClient client;

    const Result<HttpResponse> response =
        client.get(server.base_url() + QStringLiteral("/书/1 2.html?q=%D0%C7&x=星"), site_headers());

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    const RecordedRequest request = *server.last_request();
    EXPECT_EQ(request.path, QStringLiteral("/%E4%B9%A6/1%202.html"));
    EXPECT_EQ(request.query, QStringLiteral("q=%D0%C7&x=%E6%98%9F"));
}

// ---------------------------------------------------------------------------------------------------------------
// POST

TEST(HttpClient, PostWithTheBodySendsTheBytesAndNoExpect) {
    FixtureServer server;
    server.route(QStringLiteral("POST"), QStringLiteral("/search.php"), Answer::bytes("found"));
    HeaderSet headers = site_headers();
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = "searchkey=%D0%C7&searchtype=all&pad=" + pattern_bytes(5000);

    HttpClient client;
    const Result<HttpResponse> response = client.post(server.base_url() + QStringLiteral("/search.php"), headers, body);

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->body, QByteArray("found"));
    const RecordedRequest request = *server.last_request();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(named_headers(request, headers), on_the_wire(headers));
    EXPECT_FALSE(request.has_header(QStringLiteral("Expect")));
}

TEST(HttpClient, PostWithTheQuerySendsAnEmptyBodyAndTheGivenFormType) {
    FixtureServer server;
    server.route(QStringLiteral("POST"), QStringLiteral("/modules/article/search.php"), Answer::bytes("found"));
    HeaderSet headers = site_headers();
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));

    HttpClient client;
    const Result<HttpResponse> response =
        client.post(server.base_url() + QStringLiteral("/modules/article/search.php?searchkey=%E6%98%9F"), headers, {});

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->body, QByteArray("found"));
    const RecordedRequest request = *server.last_request();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.query, QStringLiteral("searchkey=%E6%98%9F"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header(QStringLiteral("Content-Length")), QStringLiteral("0"));
    EXPECT_EQ(request.header(QStringLiteral("Content-Type")), QStringLiteral("application/x-www-form-urlencoded"));
}

TEST(HttpClient, PostWithoutAFormTypeSendsNone) {
    FixtureServer server;
    HttpClient client;

    const Result<HttpResponse> response =
        client.post(server.base_url() + QStringLiteral("/api"), site_headers(), QByteArray("raw"));

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_FALSE(server.last_request()->has_header(QStringLiteral("Content-Type")));
    EXPECT_EQ(server.last_request()->body, QByteArray("raw"));
}

// ---------------------------------------------------------------------------------------------------------------
// Redirects

TEST(HttpClient, FollowsARedirectWithTheSameHeadersAndNamesTheFinalAddress) {
    FixtureServer server;
    server.route(QStringLiteral("/main.php"), Answer::redirect(QStringLiteral("/down/book.txt")));
    server.route(QStringLiteral("/down/book.txt"), Answer::bytes("text", QStringLiteral("text/plain")));
    HeaderSet headers = site_headers();
    headers.set(QStringLiteral("Referer"), QStringLiteral("http://www.aoshi.example/txt/xiazai1.html"));

    HttpClient client;
    const Result<HttpResponse> response = client.get(server.base_url() + QStringLiteral("/main.php"), headers);

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, QByteArray("text"));
    EXPECT_EQ(response->final_url, server.base_url() + QStringLiteral("/down/book.txt"));
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].path, QStringLiteral("/down/book.txt"));
    EXPECT_EQ(named_headers(requests[1], headers), on_the_wire(headers)) << "Host included, as written";
}

TEST(HttpClient, WithRedirectsOffTheRedirectComesBackWithItsLocation) {
    FixtureServer server;
    server.route(QStringLiteral("/main.php"), Answer::redirect(QStringLiteral("http://down.example/1.txt")));

    HttpClient client;
    const Result<HttpResponse> response =
        client.get(server.base_url() + QStringLiteral("/main.php"), site_headers(), false);

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    EXPECT_EQ(response->status, 302);
    EXPECT_EQ(response->location(), QStringLiteral("http://down.example/1.txt"));
    EXPECT_EQ(response->final_url, server.base_url() + QStringLiteral("/main.php"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(HttpClient, RedirectStatusDecidesWhetherThePostSurvives) {
    struct Case {
        int status;
        bool keeps_post;
    };
    for (const Case& c : {Case{301, false}, Case{302, false}, Case{303, false}, Case{307, true}, Case{308, true}}) {
        SCOPED_TRACE(c.status);
        FixtureServer server;
        server.route(QStringLiteral("/login"), Answer::redirect(QStringLiteral("/home"), c.status));
        server.route(QStringLiteral("/home"), Answer::bytes("home"));
        HeaderSet headers = site_headers();
        headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded"));
        headers.set(QStringLiteral("Cookie"), QStringLiteral("session=9"));
        headers.set(QStringLiteral("Referer"), QStringLiteral("http://www.aoshi.example/"));

        HttpClient client;
        const Result<HttpResponse> response =
            client.post(server.base_url() + QStringLiteral("/login"), headers, QByteArray("user=a&pass=b"));

        ASSERT_TRUE(response.ok()) << response.error().toStdString();
        EXPECT_EQ(response->body, QByteArray("home"));
        const RecordedRequest followed = server.requests().value(1);
        EXPECT_EQ(followed.path, QStringLiteral("/home"));
        EXPECT_EQ(followed.method, c.keeps_post ? QStringLiteral("POST") : QStringLiteral("GET"));
        EXPECT_EQ(followed.body, c.keeps_post ? QByteArray("user=a&pass=b") : QByteArray());
        EXPECT_EQ(followed.has_header(QStringLiteral("Content-Type")), c.keeps_post);
        EXPECT_EQ(followed.has_header(QStringLiteral("Cookie")), c.keeps_post);
        EXPECT_EQ(followed.header(QStringLiteral("Referer")), QStringLiteral("http://www.aoshi.example/"));
        EXPECT_EQ(followed.header(QStringLiteral("Host")), QStringLiteral("www.aoshi.example"));
    }
}

TEST(HttpClient, ResolvesRelativeLocations) {
    struct Case {
        QString location;
        QString target;
    };
    for (const Case& c : {Case{QStringLiteral("../b/c.html"), QStringLiteral("/a/b/c.html")},
                          Case{QStringLiteral("c.html?p=2"), QStringLiteral("/a/x/c.html?p=2")},
                          Case{QStringLiteral("?page=3"), QStringLiteral("/a/x/y.html?page=3")},
                          Case{QStringLiteral("/root.html"), QStringLiteral("/root.html")},
                          Case{QStringLiteral("/down?from=http://x"), QStringLiteral("/down?from=http://x")},
                          Case{QStringLiteral("/下载/1.txt"), QStringLiteral("/%E4%B8%8B%E8%BD%BD/1.txt")}}) {
        SCOPED_TRACE(c.location.toStdString());
        FixtureServer server;
        server.route(QStringLiteral("/a/x/y.html?from=1"), Answer::redirect(c.location));

        HttpClient client;
        const Result<HttpResponse> response =
            client.get(server.base_url() + QStringLiteral("/a/x/y.html?from=1"), site_headers(QString()));

        ASSERT_TRUE(response.ok()) << response.error().toStdString();
        EXPECT_EQ(server.last_request()->target(), c.target);
        EXPECT_EQ(response->final_url, server.base_url() + c.target);
    }
}

TEST(HttpClient, ARedirectLoopEndsAsAFailure) {
    FixtureServer server;
    server.route(QStringLiteral("/loop"), Answer::redirect(QStringLiteral("/loop")));

    HttpClient client;
    const Result<HttpResponse> response = client.get(server.base_url() + QStringLiteral("/loop"), site_headers());

    EXPECT_FALSE(response.ok());
    EXPECT_TRUE(response.error().contains(QStringLiteral("redirect"), Qt::CaseInsensitive));
    EXPECT_LE(server.requests().size(), 12);
}

TEST(HttpClient, CollectsTheCookiesSetAlongTheWayInOrder) {
    FixtureServer server;
    server.route(QStringLiteral("/login"), Answer::redirect(QStringLiteral("/home"))
                                               .with_header(QStringLiteral("Set-Cookie"), QStringLiteral("a=1; Path=/"))
                                               .with_header(QStringLiteral("Set-Cookie"), QStringLiteral("b=x y")));
    server.route(QStringLiteral("/home"),
                 Answer::bytes("home").with_header(QStringLiteral("Set-Cookie"), QStringLiteral("c=3; HttpOnly")));

    HttpClient client;
    const Result<HttpResponse> response = client.get(server.base_url() + QStringLiteral("/login"), site_headers());

    ASSERT_TRUE(response.ok()) << response.error().toStdString();
    const QList<QPair<QString, QString>> expected = {{QStringLiteral("a"), QStringLiteral("1")},
                                                     {QStringLiteral("b"), QStringLiteral("x y")},
                                                     {QStringLiteral("c"), QStringLiteral("3")}};
    EXPECT_EQ(response->cookies, expected);
}

// ---------------------------------------------------------------------------------------------------------------
// Bodies

TEST(HttpClient, UndoesContentEncodings) {
    const QByteArray page = "<html><body>" + QString::fromUtf8("星河").repeated(500).toUtf8() + "</body></html>";
    for (const QString& coding : {QStringLiteral("gzip"), QStringLiteral("deflate"), QStringLiteral("br")}) {
        SCOPED_TRACE(coding.toStdString());
        FixtureServer server;
        server.route(QStringLiteral("/page.html"), Answer::bytes(page).with_encoding(coding));

        HttpClient client;
        const Result<HttpResponse> response =
            client.get(server.base_url() + QStringLiteral("/page.html"), site_headers());

        ASSERT_TRUE(response.ok()) << response.error().toStdString();
        EXPECT_EQ(response->body, page);
        EXPECT_TRUE(server.last_request()->header(QStringLiteral("Accept-Encoding")).contains(coding));
    }
}

TEST(HttpClient, StreamsTheBodyInPiecesOfAtMost1024BytesAfterTheHead) {
    const QByteArray body = pattern_bytes(70000);
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with length");
        FixtureServer server;
        Answer answer = Answer::bytes(body, QStringLiteral("text/plain"));
        server.route(QStringLiteral("/book.txt"), chunked ? answer.as_chunked() : answer);

        HttpClient client;
        const Streamed streamed = stream_from(client, server.base_url() + QStringLiteral("/book.txt"));

        EXPECT_FALSE(streamed.response.error.has_value()) << streamed.response.error->toStdString();
        EXPECT_EQ(streamed.response.head.status, 200);
        EXPECT_EQ(streamed.heads, 1);
        EXPECT_FALSE(streamed.piece_before_head);
        EXPECT_EQ(streamed.body(), body);
        EXPECT_EQ(streamed.response.bytes, body.size());
        for (const QByteArray& piece : streamed.pieces) {
            ASSERT_LE(piece.size(), HttpClient::kPieceSize);
        }
        EXPECT_TRUE(streamed.response.head.body.isEmpty());
    }
}

TEST(HttpClient, ThePieceHandlerStopsTheTransfer) {
    FixtureServer server;
    server.route(QStringLiteral("/book.txt"), Answer::generated(10 << 20));

    HttpClient client;
    const Streamed streamed = stream_from(client, server.base_url() + QStringLiteral("/book.txt"), 3);

    EXPECT_TRUE(streamed.response.stopped);
    EXPECT_FALSE(streamed.response.error.has_value());
    EXPECT_FALSE(streamed.response.body_broken);
    EXPECT_EQ(streamed.pieces.size(), 3);
    EXPECT_EQ(streamed.response.bytes, 3 * HttpClient::kPieceSize);
}

TEST(HttpClient, TheHeadHandlerCanDeclineTheBody) {
    FixtureServer server;
    server.route(QStringLiteral("/book.txt"), Answer::status(403, pattern_bytes(5000)));

    HttpClient client;
    const Streamed streamed = stream_from(client, server.base_url() + QStringLiteral("/book.txt"));

    EXPECT_EQ(streamed.response.head.status, 403);
    EXPECT_TRUE(streamed.response.skipped);
    EXPECT_FALSE(streamed.response.error.has_value());
    EXPECT_TRUE(streamed.pieces.isEmpty());
}

TEST(HttpClient, ABodyCutOffIsABrokenBody) {
    const QByteArray body = pattern_bytes(200000);
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "with length");
        FixtureServer server;
        Answer answer = Answer::bytes(body, QStringLiteral("text/plain")).as_cut_after(50000);
        server.route(QStringLiteral("/book.txt"), chunked ? answer.as_chunked() : answer);

        HttpClient client;
        const Streamed streamed = stream_from(client, server.base_url() + QStringLiteral("/book.txt"));
        const Result<HttpResponse> whole = client.get(server.base_url() + QStringLiteral("/book.txt"), site_headers());

        ASSERT_TRUE(streamed.response.error.has_value());
        EXPECT_TRUE(streamed.response.body_broken);
        EXPECT_FALSE(streamed.response.stopped);
        EXPECT_EQ(streamed.response.head.status, 200);
        EXPECT_EQ(streamed.body(), body.left(static_cast<int>(streamed.response.bytes)));
        EXPECT_LE(streamed.response.bytes, 50000);
        EXPECT_FALSE(whole.ok());
    }
}

// A page answer ends at the page limit, counted as sent and once unpacked, whatever length it announces: a search
// page that never ends or a small gzip stream that unpacks into gigabytes must not fill the memory.
TEST(HttpClient, AWholeBodyAnswerBeyondThePageLimitIsAFailure) {
    constexpr qint64 limit = HttpClient::kMaxPageBytes;
    const struct {
        const char* name;
        Answer answer;
    } cases[] = {
        {"a page that goes on, chunked", Answer::generated(limit + (8 << 20)).as_chunked()},
        {"a page one byte too long, announced", Answer::generated(limit + 1)},
        {"gzip that unpacks into four times the limit", Answer::gzip_bomb(limit / 256).as_chunked()},
        {"gzip that unpacks into nothing", Answer::gzip_padding(limit + (8 << 20)).as_chunked()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureServer server;
        server.route(QStringLiteral("/search.php"), c.answer);
        const QString url = server.base_url() + QStringLiteral("/search.php?q=x");
        HttpClient client;

        for (bool post : {false, true}) {
            const Result<HttpResponse> response =
                post ? client.post(url, site_headers(), "q=x") : client.get(url, site_headers());
            ASSERT_FALSE(response.ok()) << (post ? "post" : "get") << ": " << response->body.size() << " bytes read";
            EXPECT_TRUE(response.error().contains(QStringLiteral("too large: more than 32 MB from ") + url))
                << response.error().toStdString();
        }
    }
}

TEST(HttpClient, APageOfExactlyTheLimitIsReadAndAStreamedFileHasNoLimit) {
    constexpr qint64 limit = HttpClient::kMaxPageBytes;
    FixtureServer server;
    server.route(QStringLiteral("/page.html"), Answer::generated(limit).as_chunked());
    server.route(QStringLiteral("/book.txt"), Answer::generated(limit + (8 << 20)).as_chunked());
    HttpClient client;

    const Result<HttpResponse> page = client.get(server.base_url() + QStringLiteral("/page.html"), site_headers());
    ASSERT_TRUE(page.ok()) << page.error().toStdString();
    EXPECT_EQ(page->body.size(), limit);

    HttpRequest request;
    request.url = server.base_url() + QStringLiteral("/book.txt");
    qint64 received = 0;
    const StreamResponse book = client.stream(request, {}, [&received](const char*, qint64 size) {
        received += size;
        return true;
    });
    EXPECT_FALSE(book.error.has_value()) << book.error->toStdString();
    EXPECT_EQ(received, limit + (8 << 20));
    EXPECT_EQ(book.bytes, received);
}

TEST(HttpClient, ARefusedConnectionFailsBeforeTheBody) {
    const QString url = QStringLiteral("http://127.0.0.1:%1/book.txt").arg(closed_port());
    HttpClient client;

    const Streamed streamed = stream_from(client, url);
    const Result<HttpResponse> whole = client.get(url, site_headers());

    ASSERT_TRUE(streamed.response.error.has_value());
    EXPECT_FALSE(streamed.response.body_broken);
    EXPECT_EQ(streamed.heads, 0);
    EXPECT_EQ(*streamed.response.error, QStringLiteral("无法连接到网站")); // libcurl's own words go to the log
    ASSERT_FALSE(whole.ok());
    EXPECT_FALSE(whole.error().isEmpty());
}

TEST(HttpClient, AMalformedAddressIsAFailure) {
    HttpClient client;
    for (const QString& url : {QString(), QStringLiteral("not an address"), QStringLiteral("ftp://127.0.0.1/x")}) {
        SCOPED_TRACE(url.toStdString());
        const Result<HttpResponse> response = client.get(url, site_headers());
        EXPECT_FALSE(response.ok());
        EXPECT_FALSE(response.error().isEmpty());
    }
}

// The time-out counts each wait for data, not the whole transfer.
TEST(HttpClient, TimeOutEndsAStalledTransferOnly) {
    FixtureServer server;
    server.route(QStringLiteral("/stalls.txt"), Answer::bytes(pattern_bytes(100)).as_slow(10, 9000));
    server.route(QStringLiteral("/late.txt"), Answer::bytes("late").with_delay(9000));
    // Twenty pieces 200 ms apart: longer than the time-out in all, never a wait as long as it. The margins are wide
    // so a busy machine does not turn a wait into a stall.
    server.route(QStringLiteral("/trickles.txt"), Answer::bytes(pattern_bytes(200)).as_slow(10, 200));
    HttpClient client;

    const Streamed stalled = stream_from(client, server.base_url() + QStringLiteral("/stalls.txt"), -1, 3);
    ASSERT_TRUE(stalled.response.error.has_value());
    EXPECT_TRUE(stalled.response.body_broken) << "the head had come";
    EXPECT_EQ(*stalled.response.error, QStringLiteral("网站响应超时"));

    const Streamed late = stream_from(client, server.base_url() + QStringLiteral("/late.txt"), -1, 3);
    ASSERT_TRUE(late.response.error.has_value());
    EXPECT_FALSE(late.response.body_broken) << "nothing had come";
    EXPECT_EQ(late.heads, 0);

    const Streamed trickled = stream_from(client, server.base_url() + QStringLiteral("/trickles.txt"), -1, 3);
    EXPECT_FALSE(trickled.response.error.has_value()) << trickled.response.error->toStdString();
    EXPECT_EQ(trickled.body(), pattern_bytes(200));
}

TEST(HttpClient, OneClientServesManyRequestsInTurn) {
    FixtureServer server;
    server.serve_folder(QStringLiteral("Loopback"));
    HttpClient client;
    for (int i = 0; i < 20; ++i) {
        const Result<HttpResponse> response = client.get(server.base_url() + QStringLiteral("/"), site_headers());
        ASSERT_TRUE(response.ok()) << response.error().toStdString();
        EXPECT_EQ(response->status, 200);
        EXPECT_TRUE(response->body.contains("fixture index"));
    }
}

// ---------------------------------------------------------------------------------------------------------------
// The fixture server's own mapping of addresses to files

TEST(HttpFixtureServer, ServesTheFolderAndTheRoutesFile) {
    FixtureServer server;
    server.serve_folder(QStringLiteral("Loopback"));
    ASSERT_EQ(server.load_routes(FixtureServer::sites_dir() + QStringLiteral("/Loopback/routes.txt")), 2);
    struct Case {
        QString target;
        int status;
        QByteArray contains;
    };
    HttpClient client;
    for (const Case& c : {Case{QStringLiteral("/"), 200, "fixture index"},
                          Case{QStringLiteral("/book/1.html"), 200, "\xd0\xc7\xba\xd3"},
                          Case{QStringLiteral("/search.php?q=%E6%98%9F"), 200, "\xd0\xc7\xba\xd3"},
                          Case{QStringLiteral("/search.php?q=other"), 404, ""},
                          Case{QStringLiteral("/missing.html?any=1"), 404, "fixture index"},
                          Case{QStringLiteral("/nothing.html"), 404, ""},
                          Case{QStringLiteral("/book/%2E%2E/%2E%2E/Loopback/index.html"), 403, ""}}) {
        SCOPED_TRACE(c.target.toStdString());
        const Result<HttpResponse> response = client.get(server.base_url() + c.target, site_headers());
        ASSERT_TRUE(response.ok()) << response.error().toStdString();
        EXPECT_EQ(response->status, c.status);
        EXPECT_TRUE(response->body.contains(c.contains));
    }
    EXPECT_EQ(server.requests_to(QStringLiteral("/search.php")).size(), 2);
}
