/*
 * Takes cover jobs from a queue on a thread of its own and passes each decoded picture to a
 * callback. start launches run, which calls fetch for one job after another and logs the failures.
 * The queue is held by reference, so it must outlive this object, whose destructor waits for the
 * thread.
 */
#include "Threads/SubBookShelfThread.h"

#include "Util/Log.h"
#include "Util/SafePicture.h"

#include <system_error>

SubBookShelfThread::SubBookShelfThread(const QString& name, CoverQueue& queue, CoverSink img_data_signal,
                                       StopCheck stopped)
    : name_(name), queue_(queue), img_data_signal_(std::move(img_data_signal)), stopped_(std::move(stopped)) {}

SubBookShelfThread::~SubBookShelfThread() {
    // run uses the members through this, and a std::thread destroyed while joinable ends the
    // program.
    join();
}

Status SubBookShelfThread::start() {
    try {
        // If the constructor throws, thread_ stays empty and a later join does nothing.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& error) {
        return Failure{QString::fromLocal8Bit(error.what())};
    }
    return done();
}

void SubBookShelfThread::join() {
    // False before start and after an earlier join, so an explicit join followed by the
    // destructor's is fine.
    if (thread_.joinable())
        thread_.join();
}

HeaderSet SubBookShelfThread::cover_headers() {
    return {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                           "Chrome/88.0.4324.182 Safari/537.36"},
            {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;"
                       "q=0.8,application/signed-exchange;v=b3;q=0.9"},
            {"Connection", "keep-alive"}};
}

void SubBookShelfThread::run() {
    HttpClient client;
    // Asked only between jobs: a cover being fetched when the answer turns true is still finished
    // and handed on.
    while (!stopped_()) {
        const std::optional<CoverJob> job = queue_.take();
        if (!job)
            return;
        log_line(QStringLiteral("%1<--获取队列值：%2").arg(name_).arg(job->row));
        const Result<QImage> cover = fetch(client, job->cover);
        if (cover)
            img_data_signal_(job->row, *cover);
        else
            log_line(QStringLiteral("%1<--图片下载失败!%2").arg(name_, cover.error()));
    }
}

Result<QImage> SubBookShelfThread::fetch(HttpClient& client, const CoverRequest& cover) const {
    if (cover.request.url.trimmed().isEmpty())
        return Failure{QStringLiteral("没有封面地址")};
    Result<HttpResponse> answer = client.send(cover.request);
    if (!answer)
        return Failure{answer.error()};
    // An error page is no cover; the row keeps its default picture either way.
    if (answer->status >= 400)
        return Failure{QStringLiteral("HTTP %1").arg(answer->status)};
    // Statuses from 400 up are already gone, so this refuses the likes of 204. The type must match
    // exactly; a value with a parameter after "image/jpeg" is refused.
    if (cover.only_jpeg &&
        (answer->status != 200 || answer->header(QStringLiteral("Content-Type")) != QStringLiteral("image/jpeg")))
        return Failure{QStringLiteral("不是JPEG图片")};
    return decode_picture(answer->body, COVER_SIZE);
}
