#pragma once

// One iconv conversion descriptor, closed when it goes out of scope: the one place the program converts bytes
// between charsets.

#include <QByteArray>

#include <iconv.h>

class Iconv {
public:
    Iconv(const char* to, const char* from);
    ~Iconv();
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // False when iconv knows one of the two charsets not.
    bool ok() const;

    // What to do with input that starts no valid sequence (or that the target charset cannot hold).
    enum class OnInvalid { Stop, Skip };
    // What to do with a sequence cut off at the end of the input.
    enum class OnCutOff { Invalid, KeepForNext };

    struct Output {
        QByteArray bytes;
        qsizetype stopped_at = -1; // with Stop: the input offset of the first byte that could not be converted
        bool incomplete = false;   // with Stop: the input ended inside a sequence
        QByteArray rest;           // with KeepForNext: the start of a sequence the next input completes
    };

    // Converts all of input. Skip drops an invalid byte and tries the next one; Stop ends there and says where.
    Output convert(const QByteArray& input, OnInvalid on_invalid, OnCutOff on_cut_off = OnCutOff::Invalid);

private:
    iconv_t cd_;
};
