#pragma once

// Decodes one picture a site sent (a cover) off the window thread, with the bounds of decode_picture, and hands
// the window the small image; a picture that cannot be shown is logged and nothing is sent.

#include "Threads/RunFence.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QThread>

class PictureThread : public QThread {
    Q_OBJECT
public:
    PictureThread(const QByteArray& bytes, const QSize& shown, QObject* parent = nullptr);
    ~PictureThread() override;

Q_SIGNALS:
    void picture_signal(const QImage& picture);

protected:
    void run() override;

private:
    QByteArray bytes_;
    QSize shown_;
    RunFence fence_;
};
