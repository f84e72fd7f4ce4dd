/*
 * Decodes the stored bytes on a worker thread, so one run ends in either picture_signal or a log
 * line; destruction waits for that run before the members go.
 */
#include "Threads/PictureThread.h"

#include "Util/Log.h"
#include "Util/SafePicture.h"

PictureThread::PictureThread(const QByteArray& bytes, const QSize& shown, QObject* parent)
    : QThread(parent), bytes_(bytes), shown_(shown) {}

PictureThread::~PictureThread() {
    wait();
    fence_.pass();
}

void PictureThread::run() {
    const auto running = fence_.hold();
    const Result<QImage> picture = decode_picture(bytes_, shown_);
    if (picture)
        Q_EMIT picture_signal(*picture);
    else
        log_line(QStringLiteral("<---图片无法显示：%1").arg(picture.error()));
}
