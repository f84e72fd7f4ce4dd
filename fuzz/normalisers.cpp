// The size, update-time and version normalisers whose texts come from site pages.
#include "FuzzInput.h"

#include "Util/Util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) // page fields are short; longer inputs only slow the search down
        return 0;
    static const bool clock_fixed = [] {
        set_fixed_now(QDateTime(QDate(2026, 3, 31), QTime(10, 20, 30)));
        return true;
    }();
    (void)clock_fixed;
    const QString text = fuzz::text_of(data, size);
    convert_mb(text);
    byte_k_convert_mb(text);
    byte_w_convert_mb(text);
    byte_z_convert_mb(text);
    byte_c_convert_mb(text.toDouble());
    time_parse(text);
    xibiquge_convert_date(text);
    compareToVersion(text);
    return 0;
}
