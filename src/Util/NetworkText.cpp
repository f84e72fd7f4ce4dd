/*
 * Looks up reader texts for libcurl codes and HTTP statuses, with general wording for numbers the
 * tables lack. tells_network_failure uses the libcurl table in reverse, searching a message for
 * its texts, so those texts serve both for display and for recognition.
 */
#include "Util/NetworkText.h"

#include <QHash>

namespace {

// libcurl's result codes (curl/curl.h), the ones a reader meets.
enum CurlCode {
    // The values must equal libcurl's own, because network_failure_text looks up the plain number;
    // a wrong one would silently pick another text.
    UNSUPPORTED_PROTOCOL = 1,
    URL_MALFORMAT = 3,
    COULDNT_RESOLVE_PROXY = 5,
    COULDNT_RESOLVE_HOST = 6,
    COULDNT_CONNECT = 7,
    WEIRD_SERVER_REPLY = 8,
    HTTP2 = 16,
    PARTIAL_FILE = 18,
    HTTP_RETURNED_ERROR = 22,
    WRITE_ERROR = 23,
    OPERATION_TIMEDOUT = 28,
    SSL_CONNECT_ERROR = 35,
    TOO_MANY_REDIRECTS = 47,
    GOT_NOTHING = 52,
    SEND_ERROR = 55,
    RECV_ERROR = 56,
    PEER_FAILED_VERIFICATION = 60,
    BAD_CONTENT_ENCODING = 61,
    REMOTE_FILE_NOT_FOUND = 78,
    HTTP2_STREAM = 92,
};

const QHash<int, QString>& curl_texts() {
    // Each text must stay distinctive: tells_network_failure searches for it anywhere in a
    // message, so a phrase that also occurs in an HTTP status text would make that status count as
    // a network failure.
    static const QHash<int, QString> texts = {
        {UNSUPPORTED_PROTOCOL, QStringLiteral("网址的协议不受支持")},
        {URL_MALFORMAT, QStringLiteral("网址格式不正确")},
        {COULDNT_RESOLVE_PROXY, QStringLiteral("找不到代理服务器")},
        {COULDNT_RESOLVE_HOST, QStringLiteral("找不到网站（域名无法解析）")},
        {COULDNT_CONNECT, QStringLiteral("无法连接到网站")},
        {WEIRD_SERVER_REPLY, QStringLiteral("网站的回答无法识别")},
        {HTTP2, QStringLiteral("与网站的连接出错")},
        {PARTIAL_FILE, QStringLiteral("网站的回答不完整")},
        {HTTP_RETURNED_ERROR, QStringLiteral("网站返回了错误")},
        {WRITE_ERROR, QStringLiteral("无法保存收到的数据")},
        {OPERATION_TIMEDOUT, QStringLiteral("网站响应超时")},
        {SSL_CONNECT_ERROR, QStringLiteral("无法建立安全连接")},
        {TOO_MANY_REDIRECTS, QStringLiteral("网站跳转次数过多")},
        {GOT_NOTHING, QStringLiteral("网站没有回答")},
        {SEND_ERROR, QStringLiteral("发送请求时连接中断")},
        {RECV_ERROR, QStringLiteral("接收数据时连接中断")},
        {PEER_FAILED_VERIFICATION, QStringLiteral("网站的安全证书无效")},
        {BAD_CONTENT_ENCODING, QStringLiteral("网站的回答无法解压")},
        {REMOTE_FILE_NOT_FOUND, QStringLiteral("网站上没有这个文件")},
        {HTTP2_STREAM, QStringLiteral("与网站的连接出错")},
    };
    return texts;
}

const QHash<int, QString>& status_words() {
    static const QHash<int, QString> words = {
        {400, QStringLiteral("请求有误")},     {401, QStringLiteral("需要登录")},
        {403, QStringLiteral("拒绝访问")},     {404, QStringLiteral("页面不存在")},
        {408, QStringLiteral("请求超时")},     {410, QStringLiteral("页面已删除")},
        {429, QStringLiteral("请求过于频繁")}, {500, QStringLiteral("网站内部错误")},
        {502, QStringLiteral("网关错误")},     {503, QStringLiteral("网站暂时不可用")},
        {504, QStringLiteral("网关超时")},
    };
    return words;
}

} // namespace

QString network_failure_text(int curl_code) {
    const auto found = curl_texts().constFind(curl_code);
    if (found != curl_texts().constEnd())
        return found.value();
    // Code 27, for instance, has no entry and becomes "网络错误（27）".
    return QStringLiteral("网络错误（%1）").arg(curl_code);
}

QString http_status_text(int status) {
    const auto found = status_words().constFind(status);
    if (found != status_words().constEnd())
        return QStringLiteral("网站返回 %1：%2").arg(status).arg(found.value());
    // The ranges are tested from the top down, as 500 would also satisfy the lower bounds: 520
    // gives "网站出错", 418 "请求被拒绝", 304 "页面已转移", and 204 just the number.
    if (status >= 500)
        return QStringLiteral("网站返回 %1：网站出错").arg(status);
    if (status >= 400)
        return QStringLiteral("网站返回 %1：请求被拒绝").arg(status);
    if (status >= 300)
        return QStringLiteral("网站返回 %1：页面已转移").arg(status);
    return QStringLiteral("网站返回 %1").arg(status);
}

bool tells_network_failure(const QString& message) {
    // Stops at the opening bracket because the number varies; it must match the general text in
    // network_failure_text.
    if (message.contains(QStringLiteral("网络错误（")))
        return true;
    // A containment test, so a message that wraps the text in further words is still recognised.
    for (const QString& text : curl_texts()) {
        if (message.contains(text))
            return true;
    }
    return false;
}
