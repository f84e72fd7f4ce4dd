/*
 * Turns a search's answer into one kind of verdict and gives each kind its wording. judge_answer
 * tests for hits, an error status, a reported trouble and plain emptiness, in that order, and the
 * first match decides. It fills only the fields that belong to that kind; the others keep their
 * defaults. The same kind then selects a text for people and a fixed key for scripts, so a new
 * kind needs an entry in both switches.
 */
#include "Threads/SourceVerdict.h"

#include <QRegularExpression>

namespace {

SourceVerdict::Kind verdict_of(SearchTrouble::Kind trouble) {
    // Without a default label, compilers that check enum switches can point out a kind added
    // later. Other leaves the switch and becomes Failed.
    switch (trouble) {
    case SearchTrouble::Kind::AddressNotSet:
        return SourceVerdict::Kind::AddressNotSet;
    case SearchTrouble::Kind::Connection:
        return SourceVerdict::Kind::ConnectionFailed;
    case SearchTrouble::Kind::TimeOut:
        return SourceVerdict::Kind::TimeOut;
    case SearchTrouble::Kind::PageNotUnderstood:
        return SourceVerdict::Kind::PageNotUnderstood;
    case SearchTrouble::Kind::Other:
        break;
    }
    return SourceVerdict::Kind::Failed;
}

// The setting a failure names ("sources/Aoshi_url"), or the failure's whole text when it names none.
QString named_setting(const QString& text) {
    // In a text such as "sources/Aoshi_url is empty" the match stops at the space and gives
    // "sources/Aoshi_url". Being static, the pattern is built once.
    static const QRegularExpression setting(QStringLiteral("sources/[A-Za-z0-9]+_[a-z_]+"));
    const QRegularExpressionMatch found = setting.match(text);
    return found.hasMatch() ? found.captured() : text;
}

bool is_error_status(int status) {
    return status >= 400;
}

} // namespace

QString SourceVerdict::verdict_text() const {
    switch (kind) {
    case Kind::Works:
        return QStringLiteral("可用");
    case Kind::NoHits:
        return QStringLiteral("无结果");
    case Kind::AddressNotSet:
        return QStringLiteral("地址未设置");
    case Kind::ConnectionFailed:
        return QStringLiteral("连接失败");
    case Kind::TimeOut:
        return QStringLiteral("超时");
    case Kind::HttpStatus:
        return QStringLiteral("HTTP %1").arg(status);
    case Kind::PageNotUnderstood:
        return QStringLiteral("页面无法解析");
    case Kind::Failed:
        break;
    }
    return QStringLiteral("失败");
}

QString SourceVerdict::kind_key() const {
    switch (kind) {
    case Kind::Works:
        return QStringLiteral("works");
    case Kind::NoHits:
        return QStringLiteral("no_hits");
    case Kind::AddressNotSet:
        return QStringLiteral("address_not_set");
    case Kind::ConnectionFailed:
        return QStringLiteral("connection_failed");
    case Kind::TimeOut:
        return QStringLiteral("time_out");
    case Kind::HttpStatus:
        return QStringLiteral("http_status");
    case Kind::PageNotUnderstood:
        return QStringLiteral("page_not_understood");
    case Kind::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString SourceVerdict::seconds_text() const {
    // 1230 ms gives "1.23" and 2000 ms gives "2.00"; QString::number ignores the locale, so the
    // decimal sign stays a point.
    return QString::number(static_cast<double>(elapsed_ms) / 1000.0, 'f', 2);
}

bool SourceVerdict::operator==(const SourceVerdict& other) const {
    // The measured time counts too, so two checks with the same outcome are equal only when they
    // took the same number of milliseconds.
    return family == other.family && class_name == other.class_name && display_name == other.display_name &&
           kind == other.kind && hits == other.hits && status == other.status && detail == other.detail &&
           elapsed_ms == other.elapsed_ms;
}

SourceVerdict judge_answer(const SearchAnswer& answer) {
    SourceVerdict verdict;
    // Twelve hits with status 500 give Works with hits 12, while an empty hit list with status 404
    // falls through to HttpStatus. has_hits is asked before hits is read.
    if (answer.has_hits() && !answer.hits().isEmpty()) {
        verdict.kind = SourceVerdict::Kind::Works;
        verdict.hits = answer.hits().size();
    } else if (is_error_status(answer.status)) {
        // A trouble reported along with an error status is dropped here: detail stays empty and
        // verdict_text shows the number.
        verdict.kind = SourceVerdict::Kind::HttpStatus;
        verdict.status = answer.status;
    } else if (answer.trouble) {
        verdict.kind = verdict_of(answer.trouble->kind);
        verdict.detail = verdict.kind == SourceVerdict::Kind::AddressNotSet ? named_setting(answer.trouble->text)
                                                                            : answer.trouble->text;
    } else {
        verdict.kind = SourceVerdict::Kind::NoHits;
        // An empty hit list needs no explanation; an answer without a hit list passes its message
        // on.
        verdict.detail = answer.has_hits() ? QString() : answer.message();
    }
    return verdict;
}
