/*
 * Owns an iconv descriptor and runs conversions through it. One loop in convert first consumes the
 * input and then flushes the descriptor, enlarging the output buffer whenever iconv runs out of
 * room.
 */
#include "Util/Iconv.h"

#include <cerrno>

namespace {
// iconv_open signals failure with this value, not with null.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);
}

Iconv::Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Iconv::~Iconv() {
    if (ok())
        iconv_close(cd_);
}

bool Iconv::ok() const {
    return cd_ != kNoDescriptor;
}

Iconv::Output Iconv::convert(const QByteArray& input, OnInvalid on_invalid, OnCutOff on_cut_off) {
    Output result;
    if (!ok()) {
        result.stopped_at = 0;
        return result;
    }
    result.bytes.resize(qMax(64, input.size() * 2 + 16));
    char* in = const_cast<char*>(input.constData());
    size_t in_left = static_cast<size_t>(input.size());
    qsizetype produced = 0;
    bool flushing = false; // the input is converted; what remains is the closing shift sequence, if any
    while (true) {
        // Recomputed on every turn, since a resize may move the buffer.
        char* out = result.bytes.data() + produced;
        size_t out_left = static_cast<size_t>(result.bytes.size() - produced);
        const size_t status =
            flushing ? iconv(cd_, nullptr, nullptr, &out, &out_left) : iconv(cd_, &in, &in_left, &out, &out_left);
        // Saved at once, before a later call can overwrite errno.
        const int error = errno;
        produced = out - result.bytes.data();
        if (status != static_cast<size_t>(-1)) {
            if (flushing)
                break;
            // The next call passes no input, which writes the closing shift sequence and returns
            // the descriptor to its initial state.
            flushing = true;
        } else if (error == E2BIG) {
            // iconv has already moved in and in_left past the converted part, so the next turn
            // continues from there.
            result.bytes.resize(result.bytes.size() * 2);
        } else if (error == EINVAL && on_cut_off == OnCutOff::KeepForNext) {
            result.rest = QByteArray(in, static_cast<int>(in_left));
            in_left = 0;
            flushing = true;
        } else if (on_invalid == OnInvalid::Skip && in_left > 0) {
            // Also drops the bytes of a cut-off sequence, one per turn, when on_cut_off is
            // Invalid.
            ++in;
            --in_left;
        } else {
            result.stopped_at = in - input.constData();
            result.incomplete = error == EINVAL;
            break;
        }
    }
    result.bytes.resize(produced);
    return result;
}
