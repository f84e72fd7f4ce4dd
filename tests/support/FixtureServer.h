#pragma once

// A loopback HTTP server for tests and the sample-sites demo: it serves site pages from files, answers chosen per
// address (status, headers, redirects, slow or cut-off bodies, compressed bodies) and records every request exactly
// as it arrived (method, path, query, headers in order, body). It runs on 127.0.0.1 in threads of its own and stops
// when it is destroyed. It has no test-framework dependency.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace test_support {

// One request as the server received it.
struct RecordedRequest {
    QString method;
    QString path;                           // as written in the request line, without the query
    QString query;                          // as written, without "?"; empty when there is none
    QList<QPair<QString, QString>> headers; // in the order they arrived
    QByteArray body;

    QString target() const;                    // path, then "?" and the query when there is one
    QString header(const QString& name) const; // the first of that name, case-insensitive; empty when absent
    bool has_header(const QString& name) const;
    QStringList header_names() const;
};

// What the server sends for one route. Built with the factories, then adjusted with the with_/as_ calls:
//   Answer::file("Aoshi/book.html")           a fixture file below tests/fixtures/sites, type from its extension
//   Answer::bytes(body, "text/plain")         these bytes
//   Answer::status(404)                       an empty answer with that status
//   Answer::redirect("/elsewhere", 302)       a redirect with that Location
//   Answer::generated(50 << 20)               that many bytes made while they are sent: byte n is
//                                             'a' + (n % 65536) % 26
//   Answer::gzip_bomb(1 << 20)                that many bytes of a gzip stream of zeros, made while they are
//                                             sent, that unpacks to about 1000 times its size and never ends
//   Answer::gzip_padding(40 << 20)            that many bytes of a gzip stream of empty blocks, made while they
//                                             are sent, that unpacks to nothing and never ends
class Answer {
public:
    static Answer file(const QString& relative);
    static Answer bytes(const QByteArray& body, const QString& content_type = QStringLiteral("text/html"));
    static Answer status(int status, const QByteArray& body = {});
    static Answer redirect(const QString& location, int status = 302);
    static Answer generated(qint64 size, const QString& content_type = QStringLiteral("text/plain"));
    static Answer gzip_bomb(qint64 size);
    static Answer gzip_padding(qint64 size);

    Answer& with_status(int status);
    Answer& with_header(const QString& name, const QString& value); // added, e.g. several "Set-Cookie"
    Answer& with_encoding(const QString& coding);                   // "gzip", "deflate" or "br": body compressed
    Answer& with_delay(int milliseconds);                           // waits that long before the head
    Answer& as_slow(int piece_size, int pause_milliseconds);        // body in pieces, a pause after each
    Answer& as_chunked();                                           // "Transfer-Encoding: chunked"
    Answer& as_cut_after(qint64 bytes); // sends that many body bytes, then closes the connection: the declared
                                        // length stays the whole body, a chunked body gets no closing chunk

private:
    friend class FixtureServer;
    int status_ = 200;
    QString content_type_;
    QList<QPair<QString, QString>> headers_;
    QByteArray body_;
    qint64 generated_size_ = -1;
    QByteArray generated_head_;  // the first bytes of a generated body
    QByteArray generated_block_; // what follows, repeated; empty for the letters of generated()
    int delay_ms_ = 0;
    int piece_size_ = 0;
    int pause_ms_ = 0;
    bool chunked_ = false;
    qint64 cut_after_ = -1;
};

// Usage:
//   FixtureServer server;                                   // listens on a free port of 127.0.0.1
//   server.serve_folder("Aoshi");                           // any other path: a file below sites/Aoshi
//   server.route("/search.php?q=%E6%98%9F", Answer::file("Aoshi/search.html"));
//   server.route("POST", "/login", Answer::redirect("/home").with_header("Set-Cookie", "id=7"));
//   ... client.get(server.base_url() + "/search.php?q=%E6%98%9F", headers) ...
//   server.requests_to("/search.php").first().header("Referer")
class FixtureServer {
public:
    explicit FixtureServer(quint16 port = 0); // 0: a free port
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    quint16 port() const { return port_; }
    QString host() const;     // "127.0.0.1:PORT", the Host a client names for base_url()
    QString base_url() const; // "http://127.0.0.1:PORT"

    // Routes. A target with a query ("/search.php?q=x") matches that exact target; a target without one matches
    // its path with any query. Exact targets win over paths, a route for the method over one for any method.
    // Setting a route again replaces it; routes may change while the server runs.
    void route(const QString& target, const Answer& answer);
    void route(const QString& method, const QString& target, const Answer& answer);
    void clear_routes();

    // Requests no route answers are served from this folder (below tests/fixtures/sites unless absolute): the path
    // names the file, "/" and folders give their index.html. Without a folder they get 404.
    void serve_folder(const QString& folder);

    // Reads routes from a file: one per line, "METHOD TARGET FILE [STATUS]", METHOD "*" for any, FILE relative to
    // the sites folder, or the Location when STATUS is a redirect (3xx); "#" starts a comment. Returns the number
    // read, or nothing when the file cannot be read.
    std::optional<int> load_routes(const QString& path);

    // What arrived so far, in order; safe to call while requests run.
    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests_to(const QString& path) const;
    std::optional<RecordedRequest> last_request() const;
    void clear_requests();
    // The most requests the server was answering at once, each counted from its arrival until its answer was ready
    // to send (a delayed answer counts for its whole delay).
    int most_in_flight() const;

    // The folder below which Answer::file and serve_folder find site files: tests/fixtures/sites.
    static QString sites_dir();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    quint16 port_ = 0;
};

} // namespace test_support
