/*
 * Checks the helpers that cut a piece out of a text by the words around it, or read a whole number
 * from it. The first test gives them what they look for; the others expect a SourceError where it
 * is absent or too large.
 */
#include "Adapter/TextCuts.h"

#include "Adapter/SourceError.h"

#include <gtest/gtest.h>

namespace {

using namespace text_cuts;

TEST(TextCuts, CutsByTheWordsAround) {
    // The colon occurs twice, so cutting at the first and at the last one gives different results.
    const QString line = QStringLiteral("作者：吴小舟 状态：连载中");
    EXPECT_EQ(after(line, QStringLiteral("：")), QStringLiteral("吴小舟 状态：连载中"));
    EXPECT_EQ(after_last(line, QStringLiteral("：")), QStringLiteral("连载中"));
    EXPECT_EQ(before(line, QStringLiteral(" ")), QStringLiteral("作者：吴小舟"));
    EXPECT_EQ(before_last(line, QStringLiteral("：")), QStringLiteral("作者：吴小舟 状态"));
    // The 2 skips the blank and the opening quote after "var key =", and the 1 drops the closing
    // quote before ";", which leaves abc.
    EXPECT_EQ(between(QStringLiteral("var key = 'abc';"), QStringLiteral("var key ="), 2, QStringLiteral(";"), 1),
              QStringLiteral("abc"));
    EXPECT_EQ(last_directory_name(QStringLiteral("/12345/678.html")), QStringLiteral("12345"));
    EXPECT_EQ(last_directory_name(QStringLiteral("http://a.example/shu/9/")), QStringLiteral("9"));
    EXPECT_EQ(whole_number(QStringLiteral(" 42\n")), 42);
}

TEST(TextCuts, AMissingWordOrNumberIsAFailure) {
    EXPECT_THROW(after(QStringLiteral("abc"), QStringLiteral("：")), SourceError);
    EXPECT_THROW(after_last(QStringLiteral("abc"), QStringLiteral("：")), SourceError);
    EXPECT_THROW(before(QStringLiteral("abc"), QStringLiteral("-")), SourceError);
    EXPECT_THROW(before_last(QStringLiteral("abc"), QStringLiteral(".")), SourceError);
    // Without a slash there is no directory to name.
    EXPECT_THROW(last_directory_name(QStringLiteral("678.html")), SourceError);
    EXPECT_THROW(whole_number(QStringLiteral("半")), SourceError);
}

// Page numbers and counts: a number an int cannot hold fails instead of wrapping into another page number.
TEST(TextCuts, AWholeNumberBeyondAnIntIsAFailure) {
    EXPECT_EQ(whole_number(QStringLiteral("2147483647")), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(whole_number(QStringLiteral("-2147483648")), -2147483647 - 1);
    // Cut to 32 bits, 4294967297 would become 1 and -9223372036854775808 would become 0; the last
    // number does not fit even 64 bits.
    for (const char* text : {"2147483648", "4294967297", "-9223372036854775808", "99999999999999999999"})
        EXPECT_THROW(whole_number(QString::fromLatin1(text)), SourceError) << text;
}

} // namespace
