// Charset detection and decoding of site bytes, the request-form encoders, and the iconv wrapper underneath.
#include "FuzzInput.h"

#include "Adapter/Charset.h"
#include "Util/Iconv.h"

namespace {

const char* const CHARSETS[] = {"UTF-8", "GBK", "GB2312", "GB18030", "UTF-16", "UTF-16LE", "BIG5", "WINDOWS-1252"};
constexpr size_t CHARSET_COUNT = sizeof(CHARSETS) / sizeof(CHARSETS[0]);

// The first byte picks the charset the rest is read in, so one corpus covers all of them.
const char* charset_of(const QByteArray& input) {
    return input.isEmpty() ? CHARSETS[0] : CHARSETS[static_cast<unsigned char>(input[0]) % CHARSET_COUNT];
}

void convert_every_way(const QByteArray& bytes, const char* from) {
    Iconv iconv("UTF-8", from);
    if (!iconv.ok())
        return;
    iconv.convert(bytes, Iconv::OnInvalid::Stop);
    iconv.convert(bytes, Iconv::OnInvalid::Skip);
    const Iconv::Output first_half =
        iconv.convert(bytes.left(bytes.size() / 2), Iconv::OnInvalid::Skip, Iconv::OnCutOff::KeepForNext);
    iconv.convert(first_half.rest + bytes.mid(bytes.size() / 2), Iconv::OnInvalid::Skip);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::LARGEST_INPUT)
        return 0;
    const QByteArray input = fuzz::bytes_of(data, size);
    const char* charset = charset_of(input);
    const QByteArray bytes = input.mid(1);

    detect_charset(bytes);
    decode_detected(bytes);
    const Result<QString> decoded = decode_with(bytes, QString::fromLatin1(charset));
    convert_every_way(bytes, charset);

    const QString text = decoded ? *decoded : fuzz::text_of(data, size);
    percent_encode_utf8(text);
    percent_encode_gb2312(text);
    encode_gbk(text);
    return 0;
}
