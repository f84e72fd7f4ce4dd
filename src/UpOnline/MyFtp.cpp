#include "UpOnline/MyFtp.h"

#include "UpOnline/LandingFile.h"
#include "Util/Constants.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one transfer hands on: whole blocks as they fill, the rest at the end.
struct BlockSink {
    const MyFtp::BlockHandler* on_block = nullptr;
    QByteArray pending;
    bool stopped = false;

    bool hand_on_full_blocks() {
        while (pending.size() >= BLOCK_SIZE) {
            const QByteArray block = pending.left(BLOCK_SIZE);
            pending.remove(0, BLOCK_SIZE);
            if (!(*on_block)(block)) {
                stopped = true;
                return false;
            }
        }
        return true;
    }
};

// Answers without a body (the size query, the log-in) must not reach standard output, libcurl's default.
size_t discard_bytes(char*, size_t size, size_t count, void*) {
    return size * count;
}

size_t on_bytes(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BlockSink*>(user);
    sink->pending.append(data, static_cast<int>(size * count));
    return sink->hand_on_full_blocks() ? size * count : 0;
}

// Looks at the stop flag and at the server's silence while a step runs. libcurl calls it many times a second while
// bytes flow and about once a second while none do. Its own low-speed check averages the speed over several seconds,
// so a stall of the time-out would take far longer to notice.
struct StepWatch {
    const std::atomic<bool>* stop = nullptr;
    qint64 timeout_ms = 0;
    QElapsedTimer quiet;
    curl_off_t seen = -1;
    bool stopped = false;
    bool stalled = false;

    void start(const std::atomic<bool>* flag, int timeout_seconds) {
        stop = flag;
        timeout_ms = qint64(timeout_seconds) * 1000;
        quiet.start();
        seen = -1;
        stopped = false;
        stalled = false;
    }
};

int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* watch = static_cast<StepWatch*>(user);
    if (watch->stop && watch->stop->load()) {
        watch->stopped = true;
        return 1;
    }
    if (received + sent != watch->seen) {
        watch->seen = received + sent;
        watch->quiet.restart();
    } else if (watch->quiet.elapsed() >= watch->timeout_ms) {
        watch->stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

struct MyFtp::Impl {
    FtpServer server;
    CURL* curl = nullptr;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const std::atomic<bool>* stop = nullptr;
    StepWatch watch;

    // "ftp://host:port/%2F..." names the remote path from the server's root, sent whole without changing folders.
    QByteArray url_of(const QString& remote_path) const {
        const QString host =
            server.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + server.host + QLatin1Char(']') : server.host;
        QString path = remote_path;
        while (path.startsWith(QLatin1Char('/')))
            path.remove(0, 1);
        return "ftp://" + host.toUtf8() + ':' + QByteArray::number(server.port) + "/%2F" +
               QUrl::toPercentEncoding(path, "/");
    }

    void prepare(const QByteArray& url) {
        curl_easy_reset(curl);
        error_buffer[0] = '\0';
        const long timeout = server.timeout_seconds;
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
#else
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_FTP));
#endif
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_REQUIRED));
        if (!server.netrc_file.isEmpty())
            curl_easy_setopt(curl, CURLOPT_NETRC_FILE, QFile::encodeName(server.netrc_file).constData());
        curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary: TYPE I
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeout);
        curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
        // A server that sends nothing for the time-out ends the step (the watch); libcurl's own low-speed check stays
        // as a second line.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeout);
        watch.start(stop, server.timeout_seconds);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(BLOCK_SIZE));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_bytes);
    }

    // The reason of a failed step. A refused login gets our own words: some servers echo the user name.
    QString reason(CURLcode code) const {
        if (code == CURLE_ABORTED_BY_CALLBACK && watch.stopped)
            return UPDATE_STOPPED_TEXT;
        if (code == CURLE_ABORTED_BY_CALLBACK && watch.stalled)
            code = CURLE_OPERATION_TIMEDOUT;
        if (code == CURLE_LOGIN_DENIED)
            return QStringLiteral("更新服务器拒绝了登录，请检查 ~/.netrc 中该服务器的条目");
        if (code == CURLE_OPERATION_TIMEDOUT)
            return QStringLiteral("更新服务器 %1 秒内没有回应").arg(server.timeout_seconds);
        const QString text = QString::fromUtf8(curl_easy_strerror(code));
        const QString detail = QString::fromUtf8(error_buffer).trimmed();
        return detail.isEmpty() || detail == text ? text : QStringLiteral("%1: %2").arg(text, detail);
    }
};

MyFtp::MyFtp(FtpServer server) : impl_(std::make_unique<Impl>()) {
    init_curl_once();
    impl_->server = std::move(server);
    impl_->curl = curl_easy_init();
}

MyFtp::~MyFtp() {
    if (impl_->curl)
        curl_easy_cleanup(impl_->curl); // sends QUIT on a connection that is still there
}

Status MyFtp::open() {
    if (impl_->server.host.trimmed().isEmpty())
        return Failure{QStringLiteral("没有设置更新服务器的地址（norvane_config.ini 中 [up_online] 的 host）")};
    if (!impl_->curl)
        return Failure{QStringLiteral("无法启动 FTP 客户端")};
    impl_->prepare(impl_->url_of(QString()));
    curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 1L); // connect and log in, nothing more
    const CURLcode code = curl_easy_perform(impl_->curl);
    open_ = code == CURLE_OK;
    if (impl_->watch.stopped)
        return Failure{UPDATE_STOPPED_TEXT};
    if (!open_)
        return Failure{QStringLiteral("无法连接更新服务器：%1").arg(impl_->reason(code))};
    return done();
}

Result<qint64> MyFtp::size(const QString& remote_path) {
    if (!impl_->curl)
        return Failure{QStringLiteral("无法启动 FTP 客户端")};
    impl_->prepare(impl_->url_of(remote_path));
    curl_easy_setopt(impl_->curl, CURLOPT_NOBODY, 1L); // SIZE, no transfer
    const CURLcode code = curl_easy_perform(impl_->curl);
    curl_off_t length = -1;
    if (code == CURLE_OK)
        curl_easy_getinfo(impl_->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (impl_->watch.stopped)
        return Failure{UPDATE_STOPPED_TEXT};
    if (code != CURLE_OK || length < 0)
        return Failure{
            QStringLiteral("无法得到 %1 的大小：%2")
                .arg(remote_path, code == CURLE_OK ? QStringLiteral("服务器没有回答") : impl_->reason(code))};
    open_ = true;
    return static_cast<qint64>(length);
}

Status MyFtp::retrieve(const QString& remote_path, const BlockHandler& on_block, const QString& stopped_text) {
    if (!impl_->curl)
        return Failure{QStringLiteral("无法启动 FTP 客户端")};
    BlockSink sink;
    sink.on_block = &on_block;
    impl_->prepare(impl_->url_of(remote_path));
    curl_easy_setopt(impl_->curl, CURLOPT_WRITEFUNCTION, on_bytes);
    curl_easy_setopt(impl_->curl, CURLOPT_WRITEDATA, &sink);
    CURLcode code = curl_easy_perform(impl_->curl);
    if (code == CURLE_OK && !sink.pending.isEmpty() && !on_block(sink.pending))
        sink.stopped = true;
    if (sink.stopped || impl_->watch.stopped) {
        quit(); // the aborted transfer leaves the connection in no state to go on
        return Failure{sink.stopped ? stopped_text : UPDATE_STOPPED_TEXT};
    }
    if (code != CURLE_OK)
        return Failure{QStringLiteral("下载 %1 失败：%2").arg(remote_path, impl_->reason(code))};
    open_ = true;
    return done();
}

namespace {

Result<QByteArray> landed_bytes(LandingFile& file, qint64 max_bytes) {
    if (const Status landed = file.land(); !landed)
        return Failure{landed.error()};
    return file.read_back(max_bytes);
}

} // namespace

Result<QByteArray> MyFtp::download(const QString& remote_path, const QString& local_path, qint64 max_bytes) {
    LandingFile file(local_path);
    if (const Status opened = file.open(); !opened)
        return Failure{opened.error()};
    qint64 received = 0;
    QString problem;
    const Status fetched = retrieve(
        remote_path,
        [&](const QByteArray& block) {
            received += block.size();
            if (received > max_bytes)
                problem = QStringLiteral("%1 过大（超过 %2 字节）").arg(remote_path).arg(max_bytes);
            else if (!file.write(block))
                problem = QStringLiteral("无法写入 %1").arg(file.shown_name());
            return problem.isEmpty();
        },
        QString());
    const Result<QByteArray> bytes = fetched && problem.isEmpty()
                                         ? landed_bytes(file, max_bytes)
                                         : Failure{problem.isEmpty() ? fetched.error() : problem};
    file.close();
    return bytes;
}

void MyFtp::set_stop_flag(const std::atomic<bool>* stop) {
    impl_->stop = stop;
}

void MyFtp::quit() {
    // Cleaning the handle up sends QUIT on a connection that is still there and closes it.
    if (impl_->curl)
        curl_easy_cleanup(impl_->curl);
    impl_->curl = curl_easy_init();
    open_ = false;
}
