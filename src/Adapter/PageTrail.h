#pragma once

#include <QSet>
#include <QString>

// The pages of one multi-page chapter read so far. A "下一页" link back to one of them ends the chapter: a site that
// links a page to itself must not keep an operation reading the same pages forever.
class PageTrail {
public:
    void note(const QString& address) { read_.insert(address); }
    bool seen(const QString& address) const { return read_.contains(address); }

private:
    QSet<QString> read_;
};
