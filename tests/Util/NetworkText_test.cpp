// The short Chinese texts a reader gets for network failures and HTTP statuses.

#include "Util/NetworkText.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

namespace {

TEST(NetworkTextTest, LibcurlCodesHaveShortChineseTexts) {
    struct Case {
        CURLcode code;
        const char* text;
    };
    // The texts are UTF-8 literals and go through fromUtf8 below; reading them as Latin-1 would
    // garble the Chinese.
    const Case cases[] = {
        {CURLE_COULDNT_CONNECT, "无法连接到网站"},
        {CURLE_COULDNT_RESOLVE_HOST, "找不到网站（域名无法解析）"},
        {CURLE_COULDNT_RESOLVE_PROXY, "找不到代理服务器"},
        {CURLE_OPERATION_TIMEDOUT, "网站响应超时"},
        {CURLE_REMOTE_FILE_NOT_FOUND, "网站上没有这个文件"},
        {CURLE_GOT_NOTHING, "网站没有回答"},
        {CURLE_RECV_ERROR, "接收数据时连接中断"},
        {CURLE_SEND_ERROR, "发送请求时连接中断"},
        {CURLE_SSL_CONNECT_ERROR, "无法建立安全连接"},
        {CURLE_PEER_FAILED_VERIFICATION, "网站的安全证书无效"},
        {CURLE_PARTIAL_FILE, "网站的回答不完整"},
        {CURLE_TOO_MANY_REDIRECTS, "网站跳转次数过多"},
        {CURLE_BAD_CONTENT_ENCODING, "网站的回答无法解压"},
        {CURLE_URL_MALFORMAT, "网址格式不正确"},
        {CURLE_UNSUPPORTED_PROTOCOL, "网址的协议不受支持"},
        {CURLE_OUT_OF_MEMORY, "网络错误（27）"}, // no text of its own: the general one with the number
    };
    // The code is added to the failure message because several texts are close, such as the ones
    // for receiving and sending.
    for (const Case& c : cases)
        EXPECT_EQ(network_failure_text(c.code), QString::fromUtf8(c.text)) << c.code;
}

TEST(NetworkTextTest, StatusesAreToldWithTheirMeaning) {
    struct Case {
        int status;
        const char* text;
    };
    // The number stays in the text, followed by a meaning. 418 and 599 get broad wording, a
    // refused request and a site error, where 404 or 503 say precisely what happened.
    const Case cases[] = {
        {404, "网站返回 404：页面不存在"},     {403, "网站返回 403：拒绝访问"},     {410, "网站返回 410：页面已删除"},
        {429, "网站返回 429：请求过于频繁"},   {500, "网站返回 500：网站内部错误"}, {502, "网站返回 502：网关错误"},
        {503, "网站返回 503：网站暂时不可用"}, {504, "网站返回 504：网关超时"},     {418, "网站返回 418：请求被拒绝"},
        {599, "网站返回 599：网站出错"},       {302, "网站返回 302：页面已转移"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http_status_text(c.status), QString::fromUtf8(c.text)) << c.status;
}

TEST(NetworkTextTest, MessagesThatTellANetworkFailureAreKnown) {
    // The failure text may follow a prefix such as "读取小说失败：", so it has to be found inside the
    // message and not just as the whole of it. The general text with a number counts as well.
    EXPECT_TRUE(tells_network_failure(QStringLiteral("读取小说失败：无法连接到网站")));
    EXPECT_TRUE(tells_network_failure(QStringLiteral("读取小说失败：网站响应超时")));
    EXPECT_TRUE(tells_network_failure(QStringLiteral("网络错误（27）")));
    // A status means that the site was reached and answered, so it is no network failure; neither
    // is a page that came but lacks an element.
    EXPECT_FALSE(tells_network_failure(QStringLiteral("网站返回 404：页面不存在")));
    EXPECT_FALSE(tells_network_failure(QStringLiteral("页面缺少元素：h1")));
}

} // namespace
