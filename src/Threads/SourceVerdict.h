#pragma once

// One source's answer to the source check: whether its search works today and, when not, why, with the time it
// took. A plain value, usable in queued signals.

#include "Adapter/SourceAdapter.h"

#include <QMetaType>
#include <QString>

struct SourceVerdict {
    enum class Kind { Works, NoHits, AddressNotSet, ConnectionFailed, TimeOut, HttpStatus, PageNotUnderstood, Failed };

    QString family;       // "DownSource" or "OnLineSource"
    QString class_name;   // the registry's key, as "Aoshi"
    QString display_name; // as "傲世中文网"; the class name when no adapter could be made
    Kind kind = Kind::Failed;
    int hits = 0;   // Works: the hits of the first result page
    int status = 0; // HttpStatus: the status the site answered
    QString detail; // the failure's own words: the setting not set, the reason, the element looked for
    qint64 elapsed_ms = 0;

    bool works() const { return kind == Kind::Works; }
    // As the window and the client show it: "可用", "无结果", "地址未设置", "连接失败", "超时", "HTTP 404",
    // "页面无法解析", "失败".
    QString verdict_text() const;
    // The stable name of the kind, for scripts: "works", "no_hits", "address_not_set", "connection_failed",
    // "time_out", "http_status", "page_not_understood", "failed".
    QString kind_key() const;
    // The seconds it took, as "1.23".
    QString seconds_text() const;

    bool operator==(const SourceVerdict& other) const;
};

Q_DECLARE_METATYPE(SourceVerdict)

// The verdict on what a search answered (kind, hits, status, detail; the caller names the source and the time).
// Hits mean the source works, whatever went wrong after them. Without hits, the failure that ended the search
// decides, except that an answer with an error status (400 and above) is that status: the page that could not be
// read was the site's error page.
SourceVerdict judge_answer(const SearchAnswer& answer);
