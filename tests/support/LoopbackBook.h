#pragma once

// A book of many chapters on a loopback site, and an adapter for it registered in place of a reading source while
// this lives: its book information lists the chapters ("/c/N.html"), its chapter text is the page's body, fetched
// with the project's HTTP client, and it notes each answer's status and Retry-After as the site adapters do.
// Chapter n's page is "<p>" + text_of(n) + "</p>"; routes may be replaced to make a chapter fail.

#include "Adapter/SourceAdapter.h"
#include "support/FixtureServer.h"

#include <QString>

namespace test_support {

class LoopbackBook {
public:
    // The adapter stands in for the reading source 笔趣窝 (class Biquwoo) in the family OnLineSource.
    // Each chapter's text is its sentence repeated text_repeats times (20: about 140 characters).
    explicit LoopbackBook(int chapters, int delay_ms = 0, int text_repeats = 20);
    ~LoopbackBook();
    LoopbackBook(const LoopbackBook&) = delete;
    LoopbackBook& operator=(const LoopbackBook&) = delete;

    static QString family() { return QStringLiteral("OnLineSource"); }
    static QString class_name() { return QStringLiteral("Biquwoo"); }
    static QString display_name() { return QStringLiteral("笔趣窝"); }

    FixtureServer& server() { return server_; }
    int chapters() const { return chapters_; }
    BookRef book() const;
    static QString href_of(int n) { return QStringLiteral("/c/%1.html").arg(n); }
    static QString title_of(int n) { return QStringLiteral("第%1章 回环").arg(n); }
    static QString text_of(int n, int text_repeats = 20);
    // A new adapter for this site (what the registry makes while this lives).
    std::unique_ptr<SourceAdapter> adapter() const;
    // Requests for chapter pages so far, and their targets in order.
    int chapter_requests() const;
    QStringList chapter_targets() const;

private:
    int chapters_;
    FixtureServer server_;
};

} // namespace test_support
