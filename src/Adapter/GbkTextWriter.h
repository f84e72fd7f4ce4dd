#pragma once

#include "Adapter/BodyWriter.h"
#include "Util/Iconv.h"

// Some sites' whole-book files are written as GBK text: the body is decoded as GBK as one continuous stream (a
// character split between two pieces stays whole, bytes that are not GBK are dropped) and encoded as GBK again.
class GbkTextWriter : public BodyWriter {
public:
    GbkTextWriter();

    QByteArray piece(const char* data, qint64 size) override;
    QByteArray finish() override;

private:
    QByteArray text_from(const QByteArray& bytes, Iconv::OnCutOff on_cut_off);

    Iconv decoder_;
    Iconv encoder_;
    QByteArray carry_; // the start of a character whose rest is in the next piece
};
