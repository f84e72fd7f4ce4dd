/*
 * Serves canned answers over HTTP on the local machine and keeps a record of the requests it gets.
 * A connection is read through RecordingStream, which saves the raw bytes; parse_head turns them
 * into a RecordedRequest, and Impl::handle stores it, picks an Answer from the routes or the
 * served folder, and lets send() pass it to httplib. An Answer is a plain description built by
 * chained calls, and its delays, pieces and cuts take effect only while it is sent. Handlers run
 * on httplib's threads, so routes, folder, requests and counters are shared under the mutex in
 * Impl.
 */
#include "support/FixtureServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#ifndef QUILLORA_FIXTURES
#error "QUILLORA_FIXTURES names the tests/fixtures folder"
#endif

namespace test_support {

// ---------------------------------------------------------------------------------------------------------------
// RecordedRequest

QString RecordedRequest::target() const {
    // Path /a with query x=1 gives /a?x=1. A request for "/a?" has an empty query and gives just
    // /a.
    return query.isEmpty() ? path : path + QLatin1Char('?') + query;
}

// The first header of that name wins, in any letter case. An absent header and an empty one both
// give an empty text; has_header() tells them apart.
QString RecordedRequest::header(const QString& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return entry.second;
        }
    }
    return {};
}

bool RecordedRequest::has_header(const QString& name) const {
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QStringList RecordedRequest::header_names() const {
    QStringList names;
    for (const auto& entry : headers) {
        names.append(entry.first);
    }
    return names;
}

// ---------------------------------------------------------------------------------------------------------------
// Answer

namespace {

QString content_type_for(const QString& file_name) {
    static const std::map<QString, QString> types = {{QStringLiteral("html"), QStringLiteral("text/html")},
                                                     {QStringLiteral("htm"), QStringLiteral("text/html")},
                                                     {QStringLiteral("txt"), QStringLiteral("text/plain")},
                                                     {QStringLiteral("css"), QStringLiteral("text/css")},
                                                     {QStringLiteral("js"), QStringLiteral("application/javascript")},
                                                     {QStringLiteral("json"), QStringLiteral("application/json")},
                                                     {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
                                                     {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
                                                     {QStringLiteral("png"), QStringLiteral("image/png")},
                                                     {QStringLiteral("gif"), QStringLiteral("image/gif")},
                                                     {QStringLiteral("zip"), QStringLiteral("application/zip")}};
    // Only the last ending counts, in any letter case: cover.JPG is image/jpeg, and a name without
    // a known ending is a plain byte stream.
    const auto found = types.find(QFileInfo(file_name).suffix().toLower());
    return found == types.end() ? QStringLiteral("application/octet-stream") : found->second;
}

QString resolve_site_path(const QString& path) {
    return QDir::isAbsolutePath(path) ? path : FixtureServer::sites_dir() + QLatin1Char('/') + path;
}

std::optional<QByteArray> read_file(const QString& path) {
    QFile file(path);
    // A missing file or a folder gives nullopt, while an empty file gives an empty body, so the
    // caller can tell a 404 from an empty page.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return file.readAll();
}

// gzip (window bits 31) or the zlib stream HTTP calls "deflate" (window bits 15).
QByteArray zlib_compress(const QByteArray& data, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    // deflateBound gives the largest size the result can have, so the single deflate call below
    // with Z_FINISH can complete without a loop.
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is read before deflateEnd releases the stream's state.
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray brotli_compress(const QByteArray& data) {
    // Goes in as the room available and comes back from the encoder as the length written, which
    // the final resize uses.
    size_t size = BrotliEncoderMaxCompressedSize(static_cast<size_t>(data.size())) + 64;
    QByteArray out(static_cast<int>(size), '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               static_cast<size_t>(data.size()), reinterpret_cast<const uint8_t*>(data.constData()),
                               &size, reinterpret_cast<uint8_t*>(out.data()))) {
        return {};
    }
    out.resize(static_cast<int>(size));
    return out;
}

// Generated bodies repeat this block, so a big body costs the server no more than a copy.
const QByteArray& generated_block() {
    static const QByteArray block = [] {
        // 65536 bytes of a to z over and over. 65536 is not a multiple of 26, so a block ends on p
        // and the next copy starts again at a; a check of a big body has to count from the start
        // of each block.
        QByteArray bytes(64 * 1024, '\0');
        for (int i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>('a' + i % 26);
        }
        return bytes;
    }();
    return block;
}

// The ten bytes that open a gzip member: magic, deflate, no flags, no time, unknown system.
const QByteArray& gzip_header() {
    static const QByteArray header = QByteArray::fromHex("1f8b08000000000000ff");
    return header;
}

// Deflate blocks that stand on their own (nothing refers back past them, none is the last one), so any number of
// copies in a row continue one stream.
QByteArray standalone_deflate_blocks(const QByteArray& data) {
    z_stream stream{};
    // Negative window bits give raw deflate data without a header or checksum, since gzip_header()
    // supplies the opening bytes separately.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    QByteArray out(static_cast<int>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    // A full flush ends on a byte boundary and forgets earlier data, so copies can be joined end
    // to end. Z_FINISH would mark the last block, and a reader would stop after the first copy.
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(static_cast<int>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

Answer Answer::file(const QString& relative) {
    const QString path = resolve_site_path(relative);
    const std::optional<QByteArray> body = read_file(path);
    if (!body) {
        // The path goes into the body, so a test with a mistyped fixture name shows which file was
        // looked for.
        return status(404, QByteArrayLiteral("missing fixture file: ") + path.toUtf8());
    }
    return bytes(*body, content_type_for(path));
}

Answer Answer::bytes(const QByteArray& body, const QString& content_type) {
    Answer answer;
    answer.body_ = body;
    answer.content_type_ = content_type;
    return answer;
}

Answer Answer::status(int status, const QByteArray& body) {
    Answer answer;
    answer.status_ = status;
    answer.body_ = body;
    return answer;
}

Answer Answer::redirect(const QString& location, int status) {
    Answer answer;
    answer.status_ = status;
    answer.headers_.append({QStringLiteral("Location"), location});
    return answer;
}

Answer Answer::generated(qint64 size, const QString& content_type) {
    Answer answer;
    // Only the size is kept. send() makes the bytes while they are sent, so a very large body
    // takes no memory here.
    answer.generated_size_ = size;
    answer.content_type_ = content_type;
    return answer;
}

// The size counts the compressed bytes sent, the ten of the header included. Each copied block
// unpacks to 1 MiB of zeros, so the unpacked body is far larger than the size given. No last block
// and no trailer follow, so the gzip stream never comes to its proper end.
Answer Answer::gzip_bomb(qint64 size) {
    static const QByteArray zeros_unpacked = standalone_deflate_blocks(QByteArray(1024 * 1024, '\0'));
    Answer answer = generated(size, QStringLiteral("text/html"));
    answer.generated_head_ = gzip_header();
    answer.generated_block_ = zeros_unpacked;
    answer.headers_.append({QStringLiteral("Content-Encoding"), QStringLiteral("gzip")});
    return answer;
}

// The counterpart of gzip_bomb(): however many bytes arrive, they unpack to nothing. The block
// repeated is 13107 times 5 bytes, 65535 in all, and holds whole stored blocks, so copies can
// follow one another.
Answer Answer::gzip_padding(qint64 size) {
    // A stored block of no bytes: not the last, no type bits, padding, length 0 and its complement.
    static const QByteArray empty_blocks = QByteArray::fromHex("000000ffff").repeated(13107);
    Answer answer = generated(size, QStringLiteral("text/html"));
    answer.generated_head_ = gzip_header();
    answer.generated_block_ = empty_blocks;
    answer.headers_.append({QStringLiteral("Content-Encoding"), QStringLiteral("gzip")});
    return answer;
}

Answer& Answer::with_status(int status) {
    status_ = status;
    return *this;
}

Answer& Answer::with_header(const QString& name, const QString& value) {
    headers_.append({name, value});
    return *this;
}

// Compresses the body as it is now and adds the header. An unknown coding leaves the body alone
// and only names the coding; a second call would compress the compressed bytes again.
Answer& Answer::with_encoding(const QString& coding) {
    if (coding == QLatin1String("gzip")) {
        body_ = zlib_compress(body_, 31);
    } else if (coding == QLatin1String("deflate")) {
        body_ = zlib_compress(body_, 15);
    } else if (coding == QLatin1String("br")) {
        body_ = brotli_compress(body_);
    }
    headers_.append({QStringLiteral("Content-Encoding"), coding});
    return *this;
}

Answer& Answer::with_delay(int milliseconds) {
    delay_ms_ = milliseconds;
    return *this;
}

Answer& Answer::as_slow(int piece_size, int pause_milliseconds) {
    // At least 1, because send() takes a piece size of 0 to mean that the answer is not slow.
    piece_size_ = qMax(1, piece_size);
    pause_ms_ = pause_milliseconds;
    return *this;
}

Answer& Answer::as_chunked() {
    chunked_ = true;
    return *this;
}

Answer& Answer::as_cut_after(qint64 bytes) {
    // Zero cuts before the first body byte; send() takes a negative value to mean no cut.
    cut_after_ = bytes;
    return *this;
}

// ---------------------------------------------------------------------------------------------------------------
// The socket side: a stream that keeps the bytes of the request head as they arrived

namespace {

constexpr int kWaitSliceMs = 50;
constexpr int kReadTimeoutMs = 5000;
constexpr int kWriteTimeoutMs = 5000;
constexpr int kMaxCapture = 64 * 1024;

// Waits for the socket in short slices so a stopping server never waits long.
bool wait_for(int sock, short events, int timeout_ms, const std::atomic<bool>& stopping) {
    // Looks at the stop flag between slices, so a stop is noticed within about 50 ms. A poll
    // broken off by a signal counts as a full slice.
    for (int waited = 0; waited < timeout_ms && !stopping; waited += kWaitSliceMs) {
        pollfd entry{sock, events, 0};
        const int ready = ::poll(&entry, 1, kWaitSliceMs);
        if (ready > 0) {
            // A hang-up or an error also counts as ready: the recv or send that follows then
            // reports it, rather than the wait running to its end.
            return (entry.revents & (events | POLLHUP | POLLERR)) != 0;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
    return false;
}

// Gives httplib its bytes from a 16 KiB buffer and keeps a copy of what it hands over. The socket
// is not closed here; that is left to RecordingServer.
class RecordingStream : public httplib::Stream {
public:
    RecordingStream(int sock, const std::atomic<bool>& stopping) : sock_(sock), stopping_(stopping) {}

    bool is_readable() const override {
        pollfd entry{sock_, POLLIN, 0};
        // Bytes already in the buffer count, since poll knows only about those still in the
        // socket.
        return buffered_ < filled_ || ::poll(&entry, 1, 0) > 0;
    }

    bool is_writable() const override {
        if (!wait_for(sock_, POLLOUT, kWriteTimeoutMs, stopping_)) {
            return false;
        }
        pollfd entry{sock_, POLLIN, 0};
        if (::poll(&entry, 1, 0) > 0 && buffered_ == filled_) { // readable: data, or the peer has gone
            char byte;
            // MSG_PEEK looks at a byte without taking it. A result of 0 means the peer has closed
            // its side, so a long answer stops early; other results leave the connection writable.
            return ::recv(sock_, &byte, 1, MSG_PEEK) != 0;
        }
        return true;
    }

    ssize_t read(char* ptr, size_t size) override {
        // The socket is read only when the buffer is used up. An end of stream (0) or an error
        // (negative) is passed on and leaves the buffer empty.
        if (buffered_ == filled_) {
            if (!wait_for(sock_, POLLIN, kReadTimeoutMs, stopping_)) {
                return -1;
            }
            const ssize_t received = ::recv(sock_, buffer_, sizeof buffer_, 0);
            if (received <= 0) {
                return received;
            }
            buffered_ = 0;
            filled_ = static_cast<size_t>(received);
        }
        // May give fewer bytes than asked for: with 100 left in the buffer and 4096 wanted, it
        // returns 100 and the next call refills.
        const size_t taken = std::min(size, filled_ - buffered_);
        std::memcpy(ptr, buffer_ + buffered_, taken);
        // Tested before adding, so the copy can pass 64 KiB by one read. The head comes first and
        // is what parse_head() needs; the body is taken from httplib instead.
        if (captured.size() < kMaxCapture) {
            captured.append(buffer_ + buffered_, static_cast<int>(taken));
        }
        buffered_ += taken;
        return static_cast<ssize_t>(taken);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!wait_for(sock_, POLLOUT, kWriteTimeoutMs, stopping_)) {
            return -1;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an error result; the signal sent
        // otherwise would end the whole test program.
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(true, ip, port); }
    socket_t socket() const override { return sock_; }

    QByteArray captured; // the request bytes read so far

private:
    void address_of(bool local, std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const int result = local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length)
                                 : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length);
        // On failure, or for an address that is not IPv4, ip and port stay as the caller set them.
        if (result == 0 && address.sin_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
            ip = text;
            port = ntohs(address.sin_port);
        }
    }

    int sock_;
    const std::atomic<bool>& stopping_;
    char buffer_[16 * 1024];
    size_t buffered_ = 0;
    size_t filled_ = 0;
};

// The request line and headers, as written, from the captured bytes.
RecordedRequest parse_head(const QByteArray& captured) {
    RecordedRequest request;
    // Body bytes may already follow the head in the captured data, so everything from the blank
    // line on is dropped. Without a blank line all of it is taken as the head.
    const int head_end = captured.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = captured.left(head_end < 0 ? captured.size() : head_end).split('\n');
    if (lines.isEmpty()) {
        return request;
    }
    const QList<QByteArray> request_line = lines.first().trimmed().split(' ');
    // value() gives an empty text for a missing part, so a broken request line yields empty fields
    // and no crash. "GET /a?x=1 HTTP/1.1" gives the method GET, the path /a and the query x=1,
    // with percent codes left as sent.
    request.method = QString::fromLatin1(request_line.value(0));
    const QByteArray target = request_line.value(1);
    const int query_start = target.indexOf('?');
    request.path = QString::fromLatin1(query_start < 0 ? target : target.left(query_start));
    request.query = query_start < 0 ? QString() : QString::fromLatin1(target.mid(query_start + 1));
    for (int i = 1; i < lines.size(); ++i) {
        // Splitting at line feeds leaves the carriage return on each line.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        // Skips lines without a colon and those with nothing before it.
        if (colon > 0) {
            request.headers.append(
                {QString::fromUtf8(line.left(colon).trimmed()), QString::fromUtf8(line.mid(colon + 1).trimmed())});
        }
    }
    return request;
}

// The request the handler on this thread is answering.
thread_local RecordedRequest* current_request = nullptr;

// An httplib server that reads each connection through a RecordingStream, one request per connection, so the
// handlers see the request exactly as it arrived.
class RecordingServer : public httplib::Server {
public:
    explicit RecordingServer(const std::atomic<bool>& stopping) : stopping_(stopping) {}

private:
    bool process_and_close_socket(socket_t sock) override {
        {
            RecordingStream stream(sock, stopping_);
            RecordedRequest request;
            // httplib's handler gets only its own parsed Request, so the recorded one travels
            // through this thread-local pointer. It works because process_request calls the
            // handler on the same thread.
            current_request = &request;
            bool connection_closed = false;
            // The true asks httplib to close after this request, so the captured bytes never mix
            // two requests.
            process_request(stream, true, connection_closed, [&](httplib::Request& parsed) {
                // httplib has read the headers through the stream by now and has not yet called
                // the handler, so the captured bytes hold the whole head.
                request = parse_head(stream.captured);
                // The answers here are sent as the route says; httplib must not compress them on its own.
                parsed.headers.erase("Accept-Encoding");
            });
            // The request is about to go out of scope, and the thread may serve another
            // connection.
            current_request = nullptr;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    const std::atomic<bool>& stopping_;
};

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// FixtureServer

struct FixtureServer::Impl {
    // Declared before the server, which keeps a reference to it: members are built in this order
    // and destroyed in reverse.
    std::atomic<bool> stopping{false};
    RecordingServer server{stopping};
    std::thread thread;

    // Guards the routes, folder, requests and counters below, and serves the condition variable.
    // It is not recursive, so a method that holds it must not call one that takes it.
    mutable std::mutex mutex;
    std::condition_variable wake;                         // ends pauses when the server stops
    std::map<std::pair<QString, QString>, Answer> routes; // (method or "*", target)
    QString folder;
    QList<RecordedRequest> requests;
    int in_flight = 0;      // requests being answered now (until their head is ready)
    int most_in_flight = 0; // the most there ever were at once

    void handle(const httplib::Request& request, httplib::Response& response);
    Answer answer_for(const RecordedRequest& request);
    std::optional<Answer> find_route(const QString& method, const QString& target) const;
    bool pause(int milliseconds);
    void send(const Answer& answer, httplib::Response& response);
};

bool FixtureServer::Impl::pause(int milliseconds) {
    std::unique_lock<std::mutex> lock(mutex);
    // True when the full time has passed, false when the server is stopping. The mutex is free
    // during the wait, so other requests go on meanwhile.
    return !wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping.load(); });
}

std::optional<Answer> FixtureServer::Impl::find_route(const QString& method, const QString& target) const {
    // A route for the request's own method comes before one for any method. The caller must hold
    // the mutex.
    for (const QString& key : {method, QStringLiteral("*")}) {
        const auto found = routes.find({key, target});
        if (found != routes.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

// Goes from the most to the least specific. GET /a?x=1 tries the full target under GET and then
// under *, then /a under GET and under *, then a file in the served folder, and last a 404.
Answer FixtureServer::Impl::answer_for(const RecordedRequest& request) {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::optional<Answer> exact = find_route(request.method, request.target())) {
        return *exact;
    }
    if (std::optional<Answer> by_path = find_route(request.method, request.path)) {
        return *by_path;
    }
    const QString root = folder;
    // Released before the disk is touched, so a slow read does not hold up other requests; root is
    // a copy for that reason.
    lock.unlock();
    if (root.isEmpty()) {
        return Answer::status(404);
    }
    const QString relative = QUrl::fromPercentEncoding(request.path.toLatin1());
    // Done after decoding, so %2e%2e is refused like a plain "..". Only a whole path part counts:
    // a file named a..b is still served.
    if (relative.split(QLatin1Char('/')).contains(QStringLiteral(".."))) {
        return Answer::status(403);
    }
    QString path = root + relative;
    if (QFileInfo(path).isDir()) {
        path += QStringLiteral("/index.html");
    }
    return Answer::file(path);
}

void FixtureServer::Impl::send(const Answer& answer, httplib::Response& response) {
    response.status = answer.status_;
    for (const auto& header : answer.headers_) {
        response.set_header(header.first.toStdString(), header.second.toStdString());
    }
    const std::string type = answer.content_type_.toStdString();
    const qint64 total = answer.generated_size_ >= 0 ? answer.generated_size_ : answer.body_.size();
    // An answer with no generated body, pieces, chunks or cut is handed over whole, and httplib
    // works out its length. The others need a provider that httplib calls for one piece after
    // another.
    const bool plain =
        answer.generated_size_ < 0 && answer.piece_size_ == 0 && !answer.chunked_ && answer.cut_after_ < 0;
    if (plain) {
        response.body = answer.body_.toStdString();
        if (!type.empty()) {
            response.set_header("Content-Type", type);
        }
        return;
    }
    // How many bytes really go out, while total is the length announced. With a body of 100 bytes
    // cut after 10, the client is told 100 and gets 10.
    const qint64 limit = answer.cut_after_ >= 0 ? qMin(answer.cut_after_, total) : total;
    const size_t piece = answer.piece_size_ > 0 ? static_cast<size_t>(answer.piece_size_) : 64 * 1024;
    // The values are copied for the provider, which httplib runs after handle() has returned and
    // its Answer is gone. Copies of a QByteArray share their data, so this is cheap.
    const QByteArray body = answer.body_;
    const bool generated = answer.generated_size_ >= 0;
    const QByteArray head = answer.generated_head_;
    const QByteArray block = answer.generated_block_.isEmpty() ? generated_block() : answer.generated_block_;
    const int pause_ms = answer.pause_ms_;
    // Writes the next piece from offset; false ends the body (cut off, or the server stops).
    auto provide = [this, body, generated, head, block, limit, piece, pause_ms](size_t offset,
                                                                                httplib::DataSink& sink) {
        if (static_cast<qint64>(offset) >= limit || stopping) {
            return false;
        }
        const size_t size = std::min(piece, static_cast<size_t>(limit) - offset);
        bool written = false;
        if (generated && offset < static_cast<size_t>(head.size())) {
            // A write never crosses from the head into the first block or from one block into the
            // next. It is shortened at the border, and httplib calls again with the offset moved
            // on by what was written.
            written = sink.write(head.constData() + offset, std::min(size, static_cast<size_t>(head.size()) - offset));
        } else if (generated) {
            // With a head of 10 bytes and a block of 65536, offset 10 starts at byte 0 of the
            // block, offset 65545 at its last byte, and offset 65546 at byte 0 again.
            const size_t start = (offset - static_cast<size_t>(head.size())) % static_cast<size_t>(block.size());
            written = sink.write(block.constData() + start, std::min(size, static_cast<size_t>(block.size()) - start));
        } else {
            written = sink.write(body.constData() + offset, size);
        }
        // No pause after the last piece, so the answer ends as soon as its bytes are out. A pause
        // broken off by the stopping server gives false and ends the body.
        if (written && pause_ms > 0 && offset + size < static_cast<size_t>(limit)) {
            return pause(pause_ms);
        }
        return written;
    };
    if (answer.chunked_) {
        const bool cut = answer.cut_after_ >= 0;
        response.set_chunked_content_provider(type, [provide, limit, cut](size_t offset, httplib::DataSink& sink) {
            if (static_cast<qint64>(offset) < limit) {
                return provide(offset, sink);
            }
            if (cut) {
                return false; // no closing chunk
            }
            // Sends the closing chunk that tells the client the body is complete. A cut answer
            // leaves above without it, which the client sees as a broken transfer.
            sink.done();
            return true;
        });
    } else {
        // Announces the full length even for a cut answer; the provider gives false at the limit,
        // and the connection ends short of that length.
        response.set_content_provider(
            static_cast<size_t>(total), type,
            [provide](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
    }
}

void FixtureServer::Impl::handle(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded = current_request != nullptr ? *current_request : RecordedRequest{};
    recorded.body = QByteArray::fromStdString(request.body);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Stored before the answer is chosen or delayed, so a test can see a request that is still
        // waiting.
        requests.append(recorded);
        most_in_flight = std::max(most_in_flight, ++in_flight);
    }
    // Chosen before the delay, so a route changed during the delay affects only later requests.
    const Answer answer = answer_for(recorded);
    if (answer.delay_ms_ > 0 && !pause(answer.delay_ms_)) {
        response.status = 503;
    } else {
        send(answer, response);
    }
    // The count goes down when the head is ready; the body of a slow or generated answer is sent
    // after that and is not counted.
    std::lock_guard<std::mutex> lock(mutex);
    --in_flight;
}

FixtureServer::FixtureServer(quint16 port) : impl_(std::make_unique<Impl>()) {
    httplib::Server& server = impl_->server;
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        impl_->handle(request, response);
    };
    const std::string any = ".*";
    // One handler takes every path, and the choice of route is made in answer_for(). httplib
    // passes HEAD requests to the Get handler too; their recorded method stays HEAD, so they match
    // routes for HEAD or *.
    server.Get(any, handler).Post(any, handler).Put(any, handler).Delete(any, handler).Patch(any, handler);
    server.Options(any, handler);
    const std::string host = "127.0.0.1";
    if (port == 0) {
        port_ = static_cast<quint16>(server.bind_to_any_port(host));
    } else if (server.bind_to_port(host, port)) {
        port_ = port;
    }
    if (port_ == 0) {
        return; // nothing listens; every request is refused
    }
    // listen_after_bind() blocks until the server stops, so it gets a thread of its own. The port
    // is bound before that, so port_ is already final here.
    impl_->thread = std::thread([&server] { server.listen_after_bind(); });
    // stop() only ends a server that is running: wait until it is, so a quick destruction cannot hang.
    for (int waited = 0; !server.is_running() && waited < 5000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FixtureServer::~FixtureServer() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set under the mutex so that pause() cannot miss it: otherwise the flag could change
        // between its check and its sleep, and the wake-up would be lost.
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    impl_->server.stop();
    // The thread must end before the Impl it uses is destroyed. It was never started if no port
    // could be bound.
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int FixtureServer::most_in_flight() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->most_in_flight;
}

QString FixtureServer::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString FixtureServer::base_url() const {
    return QStringLiteral("http://") + host();
}

void FixtureServer::route(const QString& target, const Answer& answer) {
    route(QStringLiteral("*"), target, answer);
}

void FixtureServer::route(const QString& method, const QString& target, const Answer& answer) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // The method is stored in capitals, so "get" matches a GET request. A second route with the
    // same method and target replaces the first.
    impl_->routes[{method.toUpper(), target}] = answer;
}

void FixtureServer::clear_routes() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->routes.clear();
}

void FixtureServer::serve_folder(const QString& folder) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Used only for requests that match no route.
    impl_->folder = resolve_site_path(folder);
}

std::optional<int> FixtureServer::load_routes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // Tells a file that cannot be opened from one that holds no routes, which gives 0.
        return std::nullopt;
    }
    int count = 0;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // A # starts a comment anywhere in the line, so targets and file names cannot contain one;
        // they cannot contain spaces either, as these separate the fields.
        const QString line = in.readLine().section(QLatin1Char('#'), 0, 0).trimmed();
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Blank lines, comments and lines with fewer than three fields are skipped and not
        // counted.
        if (fields.size() < 3) {
            continue;
        }
        const int status = fields.size() > 3 ? fields[3].toInt() : 200;
        // The third field is a file name or, with a status from 300 to 399, the place to redirect
        // to. "GET /a page.html 500" sends the file with status 500, and "GET /old /new 302"
        // redirects to /new.
        const bool redirect = status >= 300 && status < 400;
        Answer answer = redirect ? Answer::redirect(fields[2], status) : Answer::file(fields[2]);
        if (!redirect && fields.size() > 3) {
            answer.with_status(status);
        }
        route(fields[0], fields[1], answer);
        ++count;
    }
    return count;
}

QList<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

QList<RecordedRequest> FixtureServer::requests_to(const QString& path) const {
    QList<RecordedRequest> matching;
    // requests() takes the lock and gives a copy, so the lock must not be taken here as well.
    for (const RecordedRequest& request : requests()) {
        // Compares the path alone, so requests that differ only in their query are all found.
        if (request.path == path) {
            matching.append(request);
        }
    }
    return matching;
}

std::optional<RecordedRequest> FixtureServer::last_request() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->requests.isEmpty()) {
        return std::nullopt;
    }
    return impl_->requests.last();
}

void FixtureServer::clear_requests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}

QString FixtureServer::sites_dir() {
    // Has no slash at the end; resolve_site_path() adds one before a relative path.
    return QStringLiteral(QUILLORA_FIXTURES "/sites");
}

} // namespace test_support
