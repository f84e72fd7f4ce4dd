#include "Adapter/Charset.h"

#include <gtest/gtest.h>

namespace {

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A page long enough for the detector to be sure of its charset.
QByteArray chinese_page(const QByteArray& charset) {
    const QString body = text("<html><head><title>星河</title></head><body><div class=\"chapter-content\"><p>"
                              "第一章 天下大势，分久必合，合久必分。周末七国分争，并入于秦。及秦灭之后，楚、汉分争，"
                              "又并入于汉。汉朝自高祖斩白蛇而起义，一统天下，后来光武中兴，传至献帝，遂分为三国。"
                              "</p></div></body></html>");
    if (charset == "UTF-8") {
        return body.toUtf8();
    }
    return *encode_gbk(body);
}

} // namespace

TEST(Charset, DetectsTheCharsetOfChinesePages) {
    EXPECT_EQ(detect_charset(chinese_page("UTF-8")), QStringLiteral("UTF-8"));
    EXPECT_TRUE(same_charset(detect_charset(chinese_page("GBK")), QStringLiteral("GB18030")));
}

TEST(Charset, DecodesWithTheNamedCharsetDroppingWhatDoesNotDecode) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString charset;
        QString expected;
    };
    const Case cases[] = {
        {"utf-8", "\xe6\x98\x9f\xe6\xb2\xb3", QStringLiteral("utf-8"), text("星河")},
        {"utf-8 byte-order mark", "\xef\xbb\xbf<p>", QStringLiteral("UTF-8"), QStringLiteral("<p>")},
        {"utf-8 invalid bytes", "a\xffz\xe6\x98<b>\xe6", QStringLiteral("UTF-8"), QStringLiteral("az<b>")},
        {"gb2312 label, GBK-only character", "\xd6\xec\xe9\x46\xbb\xf9", QStringLiteral("GB2312"), text("朱镕基")},
        {"gbk label", "\x88\xd2", QStringLiteral("gbk"), text("堃")},
        {"gb18030 four-byte character", "\x95\x32\x82\x36", QStringLiteral("GB18030"), text("\xf0\xa0\x80\x80")},
        {"gbk lead byte before markup", "\x81<p>\xd0\xc7", QStringLiteral("GBK"), text("<p>星")},
        {"gbk cut at the end", "\xd0\xc7\xba", QStringLiteral("GB2312"), text("星")},
        {"windows-1254", "\xfd", QStringLiteral("WINDOWS-1254"), text("ı")},
        {"ascii", "plain", QStringLiteral("ASCII"), QStringLiteral("plain")},
        {"empty", "", QStringLiteral("UTF-8"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString> decoded = decode_with(c.bytes, c.charset);
        ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
        EXPECT_EQ(*decoded, c.expected);
        EXPECT_FALSE(decoded->contains(QChar::ReplacementCharacter));
        EXPECT_FALSE(decoded->contains(QChar::Null));
    }
}

TEST(Charset, AnUnknownOrMissingCharsetIsAFailure) {
    EXPECT_FALSE(decode_with("abc", QStringLiteral("no-such-charset")).ok());
    EXPECT_FALSE(decode_with("abc", QString()).ok());
}

TEST(Charset, DecodesWithTheDetectedCharset) {
    const Result<QString> gbk = decode_detected(chinese_page("GBK"));
    ASSERT_TRUE(gbk.ok()) << gbk.error().toStdString();
    EXPECT_EQ(*gbk, QString::fromUtf8(chinese_page("UTF-8")));

    const Result<QString> utf8 = decode_detected(chinese_page("UTF-8"));
    ASSERT_TRUE(utf8.ok()) << utf8.error().toStdString();
    EXPECT_EQ(*utf8, QString::fromUtf8(chinese_page("UTF-8")));

    EXPECT_FALSE(decode_detected(QByteArray()).ok()) << "no bytes, no charset";
}

TEST(Charset, ComparesNamesIgnoringCase) {
    EXPECT_TRUE(same_charset(QStringLiteral("Windows-1254"), QStringLiteral("WINDOWS-1254")));
    EXPECT_TRUE(same_charset(QStringLiteral("utf-8"), QStringLiteral("UTF-8")));
    EXPECT_FALSE(same_charset(QStringLiteral("UTF-8"), QStringLiteral("UTF8")));
    EXPECT_FALSE(same_charset(QStringLiteral("GBK"), QStringLiteral("GB18030")));
}

TEST(Charset, PercentEncodesNames) {
    struct Case {
        QString name;
        QString utf8;
        std::optional<QString> gb2312;
    };
    const Case cases[] = {
        {text("星河"), QStringLiteral("%E6%98%9F%E6%B2%B3"), QStringLiteral("%D0%C7%BA%D3")},
        {QStringLiteral("a-Z_0.9~/x"), QStringLiteral("a-Z_0.9~/x"), QStringLiteral("a-Z_0.9~/x")},
        {text("斗 破+苍穹"), QStringLiteral("%E6%96%97%20%E7%A0%B4%2B%E8%8B%8D%E7%A9%B9"),
         QStringLiteral("%B6%B7%20%C6%C6%2B%B2%D4%F1%B7")},
        // Sites that ask for GB2312 read GBK: characters GB2312 lacks go out in GBK ("F" is E9 46's second byte).
        {text("朱镕基"), QStringLiteral("%E6%9C%B1%E9%95%95%E5%9F%BA"), QStringLiteral("%D6%EC%E9F%BB%F9")},
        {text("堃"), QStringLiteral("%E5%A0%83"), QStringLiteral("%88%D2")},
        // Punctuation of names: "·" and "—" as GBK has them, "―" not in the place a GBK site reads as "—".
        {text("哈利·波特"), QStringLiteral("%E5%93%88%E5%88%A9%C2%B7%E6%B3%A2%E7%89%B9"),
         QStringLiteral("%B9%FE%C0%FB%A1%A4%B2%A8%CC%D8")},
        {text("\x07—"), QStringLiteral("%07%E2%80%94"), QStringLiteral("%07%A1%AA")},
        {text("\x07―"), QStringLiteral("%07%E2%80%95"), QStringLiteral("%07%A8D")},
        {text("・"), QStringLiteral("%E3%83%BB"), QStringLiteral("%A1%A4")}, // GB2312's bytes for it, kept
        {text("星河😀"), QStringLiteral("%E6%98%9F%E6%B2%B3%F0%9F%98%80"), std::nullopt},
        {text("\xf0\xa0\x80\x80"), QStringLiteral("%F0%A0%80%80"), std::nullopt}, // Extension B, outside GBK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(percent_encode_utf8(c.name), c.utf8);
        const Result<QString> gb2312 = percent_encode_gb2312(c.name);
        ASSERT_EQ(gb2312.ok(), c.gb2312.has_value()) << gb2312.error().toStdString();
        if (c.gb2312) {
            EXPECT_EQ(*gb2312, *c.gb2312);
        } else {
            EXPECT_FALSE(gb2312.error().isEmpty());
        }
    }
}

TEST(Charset, EncodesGbkStrictly) {
    const Result<QByteArray> encoded = encode_gbk(text("朱镕基 ok"));
    ASSERT_TRUE(encoded.ok()) << encoded.error().toStdString();
    EXPECT_EQ(*encoded, QByteArray("\xd6\xec\xe9\x46\xbb\xf9 ok"));

    EXPECT_FALSE(encode_gbk(text("\xf0\xa0\x80\x80")).ok()) << "an Extension B character lies outside GBK";
}
