#pragma once

// The HTTP client the adapters use, on libcurl: ordered headers with an explicit Host, redirects on or off per
// request, the final address, Location and cookies of the answer, bodies read whole or streamed in pieces of at
// most 1024 bytes, content encodings undone, TLS verified. Failures come back as values. Every request goes through
// the proxy of the setting "network/proxy" (http://, https:// or socks5://); without it libcurl reads the usual
// proxy environment variables.

#include "Util/Result.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// An ordered header set. Names compare case-insensitively; set() replaces an entry in place or appends it. The
// entries go out in this order, except that a "Host" entry leads, right after the request line, where curl (like
// every browser) writes it. Without a "Host" entry the address's host is named.
class HeaderSet {
public:
    HeaderSet() = default;
    HeaderSet(std::initializer_list<QPair<QString, QString>> entries);

    void set(const QString& name, const QString& value);
    void remove(const QString& name);
    bool contains(const QString& name) const;
    QString value(const QString& name) const;
    const QList<QPair<QString, QString>>& entries() const { return entries_; }
    bool operator==(const HeaderSet& other) const { return entries_ == other.entries_; }

private:
    QList<QPair<QString, QString>> entries_;
};

struct HttpRequest {
    enum class Method { Get, Post };
    Method method = Method::Get;
    QString url;
    HeaderSet headers;
    QByteArray body; // POST only; a POST with an empty body sends an empty body
    // Followed redirects carry the same headers, the Host entry included; after 301, 302 or 303 the next request is
    // a GET without body, "Content-Type" or "Cookie" entry, after 307 or 308 it is repeated as it was. At most 10.
    bool follow_redirects = true;
    int timeout_seconds = 30; // for connecting and for each wait for data
};

struct HttpResponse {
    int status = 0;
    QByteArray body;                        // content encodings undone; empty for streamed answers
    QString final_url;                      // after redirects
    QList<QPair<QString, QString>> headers; // of the final answer, in order
    QList<QPair<QString, QString>> cookies; // name, value of every Set-Cookie along the way, in order

    QString header(const QString& name) const; // first of that name, case-insensitive; empty when absent
    QString location() const { return header(QStringLiteral("Location")); }
};

// How a streamed answer ended.
struct StreamResponse {
    HttpResponse head;            // status, final address, headers, cookies; body stays empty
    qint64 bytes = 0;             // body bytes handed to the piece handler, a refused last piece included
    bool stopped = false;         // the piece handler asked to stop
    bool skipped = false;         // the head handler declined the body
    bool body_broken = false;     // the connection broke while the body was read (error holds the reason)
    std::optional<QString> error; // any failure; with body_broken false it happened before the body
};

// What kind of failure ended a client's last request.
enum class HttpFailure { None, Connection, TimeOut, Other };

// The proxy requests go through, as the user should hear of it: the setting "network/proxy" when it is set, else
// the first of the usual environment variables that libcurl reads (https_proxy, HTTPS_PROXY, http_proxy,
// all_proxy, ALL_PROXY). address is shown without its user name and password; both are empty for no proxy.
struct ProxyUse {
    QString address;
    QString origin; // "network/proxy" or the variable's name
    bool used() const { return !address.isEmpty(); }
};
ProxyUse proxy_in_use();

class HttpClient {
public:
    static constexpr int kPieceSize = 1024;
    // The most a whole-body answer (send, get, post) may hold, as sent and once its content encoding is undone:
    // far more than any real page, far less than a page that never ends or a small archive that unpacks into
    // gigabytes. Beyond it the request fails. Streamed answers have no such limit.
    static constexpr qint64 kMaxPageBytes = 32 * 1024 * 1024;

    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The whole body in memory, at most kMaxPageBytes.
    Result<HttpResponse> send(const HttpRequest& request);
    Result<HttpResponse> get(const QString& url, const HeaderSet& headers, bool follow_redirects = true,
                             int timeout_seconds = 30);
    Result<HttpResponse> post(const QString& url, const HeaderSet& headers, const QByteArray& body,
                              bool follow_redirects = true, int timeout_seconds = 30);

    // Streams the body in pieces of at most kPieceSize bytes. on_head (may be empty) is called once with the final
    // answer's status and headers before any piece; returning false skips the body (skipped = true, no error).
    // on_piece returning false stops the transfer (stopped = true, no error).
    using HeadHandler = std::function<bool(const HttpResponse& head)>;
    using PieceHandler = std::function<bool(const char* data, qint64 size)>;
    StreamResponse stream(const HttpRequest& request, const HeadHandler& on_head, const PieceHandler& on_piece);

    // The kind of failure of the last request; None after one that got its answer.
    HttpFailure last_failure() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
