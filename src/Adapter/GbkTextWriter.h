#pragma once

#include "Adapter/SiteAdapter.h"

#include <iconv.h>

// Some sites' whole-book files are written as GBK text: the body is decoded as GBK as one continuous stream (a
// character split between two pieces stays whole, bytes that are not GBK are dropped) and encoded as GBK again.
class GbkTextWriter : public BodyWriter {
public:
    GbkTextWriter();
    ~GbkTextWriter() override;
    GbkTextWriter(const GbkTextWriter&) = delete;
    GbkTextWriter& operator=(const GbkTextWriter&) = delete;

    QByteArray piece(const char* data, qint64 size) override;
    QByteArray finish() override;

private:
    QByteArray decode(const QByteArray& bytes, bool last);
    QByteArray encode(const QByteArray& utf8);

    iconv_t decoder_;
    iconv_t encoder_;
    QByteArray carry_; // the start of a character whose rest is in the next piece
};
