/*
 * Checks how a source's search is turned into a verdict, at three levels. judge_answer is fed
 * hand-made answers and must name the cause of each. check_one searches one source, mostly against
 * a server on loopback, so the same causes arise from real requests. SourceCheck then runs
 * scripted sources as a task; run_check connects to it, starts it and spins an event loop until
 * the end signal, collecting the verdicts on the test's thread.
 */
#include "Threads/SourceCheck.h"

#include "Adapter/Page.h"
#include "Sources/Registry.h"
#include "com/AppState.h"
#include "support/FixtureServer.h"
#include "support/LoopbackPorts.h"
#include "support/ScriptedAdapter.h"
#include "support/SampleSite.h"
#include "support/SiteTest.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

using test_support::AdapterScript;
using test_support::Answer;
using test_support::ByName;
using test_support::FixtureServer;
using test_support::Gate;
using test_support::point_source;
using test_support::refused_address;
using test_support::ScopedAdapter;
using test_support::SilentServer;

namespace {

const QString kAoshi = QStringLiteral("Aoshi");

// count hits with nothing in them.
SearchHits blank_hits(int count) {
    SearchHits hits;
    for (int i = 0; i < count; ++i)
        hits.append(SearchHit{});
    return hits;
}

// ---- Judging an answer --------------------------------------------------------------------------------------

struct JudgeCase {
    // Handed to gtest as the last part of the test's name, so it has to be unique in the table and
    // made of letters, digits and underscores.
    std::string name;
    // A function and not a ready answer, so the answer is built when its test runs and not while
    // the table is set up.
    std::function<SearchAnswer()> answer;
    SourceVerdict::Kind kind;
    // The defaults are expectations too: a case that leaves out hits, status or detail demands
    // that the verdict has them at zero or empty.
    int hits = 0;
    int status = 0;
    QString detail;
};

// gtest finds this through the type's namespace and prints the case by name when a test fails,
// instead of dumping its bytes.
void PrintTo(const JudgeCase& judged, std::ostream* out) {
    *out << judged.name;
}

// The status of 200 belongs to the answer, not to the expected verdict: a verdict reports a status
// when the status is the cause and leaves it at 0 otherwise.
SearchAnswer with_hits(int count, int status = 200) {
    SearchAnswer answer;
    answer.result = blank_hits(count);
    answer.status = status;
    return answer;
}

// Status 0 stands for a request that got no HTTP answer, as with a refused connection. Cases about
// a page that did arrive pass its status.
SearchAnswer with_trouble(SearchTrouble::Kind kind, const QString& text, int status = 0) {
    SearchAnswer answer;
    answer.trouble = SearchTrouble{kind, text};
    answer.status = status;
    return answer;
}

class JudgeAnswer : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(JudgeAnswer, GivesTheVerdictOfItsCause) {
    const SourceVerdict verdict = judge_answer(GetParam().answer());
    EXPECT_EQ(verdict.kind, GetParam().kind);
    EXPECT_EQ(verdict.hits, GetParam().hits);
    EXPECT_EQ(verdict.status, GetParam().status);
    EXPECT_EQ(verdict.detail, GetParam().detail);
}

// The table fixes which cause wins when an answer fits several. Hits win over a trouble, and an
// error status wins over both an unreadable page and an empty list: no hits with 503 is
// HttpStatus, no hits with 200 is NoHits.
INSTANTIATE_TEST_SUITE_P(
    Causes, JudgeAnswer,
    ::testing::Values(
        JudgeCase{"hits", [] { return with_hits(3); }, SourceVerdict::Kind::Works, 3},
        // Hits gathered before a later request failed still show the search works.
        JudgeCase{"hits_then_failure",
                  [] {
                      // The later failure leaves no trace in the verdict: the expected detail is
                      // empty, so "reset" must not be passed on.
                      SearchAnswer answer = with_hits(2);
                      answer.trouble = SearchTrouble{SearchTrouble::Kind::Connection, QStringLiteral("reset")};
                      return answer;
                  },
                  SourceVerdict::Kind::Works, 2},
        JudgeCase{"site_says_no_hits",
                  [] {
                      // The site's own words become the verdict's detail, while the successful
                      // status is dropped and expected as 0.
                      SearchAnswer answer;
                      answer.result = QStringLiteral("抱歉，搜索没有结果！");
                      answer.status = 200;
                      return answer;
                  },
                  SourceVerdict::Kind::NoHits, 0, 0, QStringLiteral("抱歉，搜索没有结果！")},
        JudgeCase{"empty_list", [] { return with_hits(0); }, SourceVerdict::Kind::NoHits},
        JudgeCase{"address_not_set",
                  [] {
                      // The detail is cut down to the name of the setting: what stands between the
                      // full-width colon and the opening bracket, here sources/Aoshi_url, without
                      // the request path.
                      return with_trouble(SearchTrouble::Kind::AddressNotSet,
                                          QStringLiteral("书源地址未设置或无效：sources/Aoshi_url（/search.php?q=x）"));
                  },
                  SourceVerdict::Kind::AddressNotSet, 0, 0, QStringLiteral("sources/Aoshi_url")},
        JudgeCase{
            "connection",
            [] { return with_trouble(SearchTrouble::Kind::Connection, QStringLiteral("Couldn't connect to server")); },
            SourceVerdict::Kind::ConnectionFailed, 0, 0, QStringLiteral("Couldn't connect to server")},
        JudgeCase{"time_out", [] { return with_trouble(SearchTrouble::Kind::TimeOut, QStringLiteral("Timeout")); },
                  SourceVerdict::Kind::TimeOut, 0, 0, QStringLiteral("Timeout")},
        // The site's error page is not a page the site's reading could understand: the status is the cause.
        JudgeCase{"error_status_page",
                  [] {
                      // The missing element is not reported either; with 404 the expected detail
                      // is empty.
                      return with_trouble(SearchTrouble::Kind::PageNotUnderstood, QStringLiteral("页面缺少元素：h2"),
                                          404);
                  },
                  SourceVerdict::Kind::HttpStatus, 0, 404},
        JudgeCase{"error_status_without_hits", [] { return with_hits(0, 503); }, SourceVerdict::Kind::HttpStatus, 0,
                  503},
        JudgeCase{"page_changed",
                  [] {
                      // The same trouble as in the 404 case, but the page came with 200. Now the
                      // page itself is the cause, and the text about the missing element is kept
                      // as the detail.
                      return with_trouble(SearchTrouble::Kind::PageNotUnderstood, QStringLiteral("页面缺少元素：h2"),
                                          200);
                  },
                  SourceVerdict::Kind::PageNotUnderstood, 0, 0, QStringLiteral("页面缺少元素：h2")},
        JudgeCase{"other", [] { return with_trouble(SearchTrouble::Kind::Other, QStringLiteral("坏了")); },
                  SourceVerdict::Kind::Failed, 0, 0, QStringLiteral("坏了")}),
    ByName());

// ---- One verdict per cause, from a real site on loopback -------------------------------------------------------

class SourceCheckSiteTest : public test_support::SiteTest {
protected:
    // Names the source and its two address settings. The tests below that need another address
    // change just "url", the one the search request goes through.
    SourceCheckSiteTest() : SiteTest(kAoshi, {QStringLiteral("url"), QStringLiteral("down_url")}) {}

    // Calls check_one directly, without a task or signals, so it blocks until the verdict is
    // there. The time-out is in seconds.
    SourceVerdict check(int time_out = 5) {
        return SourceCheck::check_one({DOWN_SOURCE, kAoshi}, QStringLiteral("星河"), time_out);
    }
};

TEST_F(SourceCheckSiteTest, WorkingSiteCountsItsHits) {
    server.route(QStringLiteral("/search.php"), site_file(QStringLiteral("search.html")));
    const SourceVerdict verdict = check();
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::Works);
    EXPECT_EQ(verdict.hits, 2);
    EXPECT_EQ(verdict.display_name, QStringLiteral("傲世中文网"));
    EXPECT_EQ(verdict.class_name, kAoshi);
    EXPECT_EQ(verdict.family, DOWN_SOURCE);
    // The search text is sent as percent-encoded UTF-8, three bytes for each of the two
    // characters: E6 98 9F and E6 B2 B3.
    EXPECT_EQ(server.requests_to(QStringLiteral("/search.php")).first().query, QStringLiteral("q=%E6%98%9F%E6%B2%B3"));
}

TEST_F(SourceCheckSiteTest, SiteWithoutHitsSaysSo) {
    server.route(QStringLiteral("/search.php"), site_file(QStringLiteral("search_none.html")));
    const SourceVerdict verdict = check();
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::NoHits);
    EXPECT_EQ(verdict.verdict_text(), QStringLiteral("无结果"));
}

TEST_F(SourceCheckSiteTest, AddressNotSetNamesTheSettingAndAsksNothing) {
    // Takes back the address that the fixture had set; the server keeps running, so a request sent
    // in spite of that could be seen.
    point_source(kAoshi, QStringLiteral("url"), QString());
    const SourceVerdict verdict = check();
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::AddressNotSet);
    EXPECT_EQ(verdict.detail, QStringLiteral("sources/Aoshi_url"));
    // The verdict has to come from the setting alone, before the network is used.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SourceCheckSiteTest, RefusedConnectionIsAConnectionFailure) {
    point_source(kAoshi, QStringLiteral("url"), refused_address());
    const SourceVerdict verdict = check();
    // The streamed detail shows up when the expectation fails and tells which error came instead.
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::ConnectionFailed) << verdict.detail.toStdString();
    EXPECT_EQ(verdict.verdict_text(), QStringLiteral("连接失败"));
}

TEST_F(SourceCheckSiteTest, SiteThatNeverAnswersTimesOutWithinTheCheckTimeOut) {
    // Accepts the search and leaves it unanswered. It has to live until the check returns, or the
    // connection would fail for another reason.
    SilentServer silent;
    point_source(kAoshi, QStringLiteral("url"), silent.base_url());
    const SourceVerdict verdict = check(1);
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::TimeOut) << verdict.detail.toStdString();
    // The lower bound shows that the check really waited out its second; a connection refused at
    // once would be far below it.
    EXPECT_GE(verdict.elapsed_ms, 1000);
    EXPECT_LT(verdict.elapsed_ms, 10000); // the check's one second, not the downloads' thirty
}

TEST_F(SourceCheckSiteTest, ErrorStatusIsTold) {
    // This body lacks the search markup as well, so the case also shows, over a real request, that
    // the status is preferred to a complaint about the page.
    server.route(QStringLiteral("/search.php"), Answer::status(404, "<html><body>Not Found</body></html>"));
    const SourceVerdict verdict = check();
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::HttpStatus);
    EXPECT_EQ(verdict.status, 404);
    EXPECT_EQ(verdict.verdict_text(), QStringLiteral("HTTP 404"));
}

TEST_F(SourceCheckSiteTest, ChangedPageNamesTheMissingElement) {
    // The result block is there but has a paragraph where its heading should be. The reading
    // therefore starts on a result and fails inside it, unlike the page without hits, which gives
    // NoHits.
    server.route(QStringLiteral("/search.php"),
                 Answer::bytes("<html><body><div class=\"col-4 search_book p-2\"><p>改版</p></div></body></html>"));
    const SourceVerdict verdict = check();
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::PageNotUnderstood);
    EXPECT_TRUE(verdict.detail.contains(QStringLiteral("h2"))) << verdict.detail.toStdString();
}

// 小说楼 answers a search with the one book it finds; for a name it has no book of (the default probe name on the
// sample site), that page names another book: no hits, not a page the adapter failed to read. Its own name still
// finds the book.
TEST(SourceCheckOneBookAnswer, AnotherBooksPageMeansNoBookOfThatName) {
    test_support::SampleSite site(QStringLiteral("Xslou"));
    // Stops here if the sample site could not be set up, since both verdicts below would then say
    // nothing about the adapter.
    ASSERT_TRUE(site.ready());
    const SourceVerdict other = SourceCheck::check_one({DOWN_SOURCE, QStringLiteral("Xslou")}, DEFAULT_PROBE_NAME, 5);
    EXPECT_EQ(other.kind, SourceVerdict::Kind::NoHits) << other.detail.toStdString();
    const SourceVerdict own = SourceCheck::check_one({DOWN_SOURCE, QStringLiteral("Xslou")}, QStringLiteral("星河尽头"), 5);
    EXPECT_EQ(own.kind, SourceVerdict::Kind::Works) << own.detail.toStdString();
    EXPECT_EQ(own.hits, 1);
}

// A class that is not registered must give a verdict and not an exception. With no adapter to ask
// for a display name, the class name takes its place.
TEST(SourceCheckSources, UnknownClassIsAFailedVerdict) {
    const SourceVerdict verdict = SourceCheck::check_one({DOWN_SOURCE, QStringLiteral("Soxs")}, QStringLiteral("x"), 1);
    EXPECT_EQ(verdict.kind, SourceVerdict::Kind::Failed);
    EXPECT_EQ(verdict.display_name, QStringLiteral("Soxs"));
}

TEST(SourceCheckSources, FamiliesInTableOrderAndBothWithoutOne) {
    const CheckedSources down = sources_of_family(DOWN_SOURCE);
    const CheckedSources read = sources_of_family(ONLINE_SOURCE);
    // An empty family asks for both families in one list.
    const CheckedSources all = sources_of_family(QString());
    EXPECT_EQ(down.size(), registered_classes(DOWN_SOURCE).size());
    // An ASSERT, because first() and last() below need a list with entries. The sum also shows
    // that no source is dropped or listed twice when the families are joined.
    ASSERT_EQ(all.size(), down.size() + read.size());
    EXPECT_EQ(all.first().family, DOWN_SOURCE);
    EXPECT_EQ(all.last().family, ONLINE_SOURCE);
    for (const CheckedSource& source : down)
        EXPECT_EQ(source.family, DOWN_SOURCE);
}

// ---- The check over many sources at once --------------------------------------------------------------------

const QString kFamily = QStringLiteral("SourceCheckTest");

// What one run delivered. finished counts the end signals, and elapsed_ms stays at -1 until the
// end signal brings the real time.
struct Received {
    QList<SourceVerdict> verdicts;
    int finished = 0;
    qint64 elapsed_ms = -1;
};

// The loop is the context object of both connections, so the slots run on this thread and may
// write to received without a lock. Events for one object are delivered in the order they were
// posted, so the verdicts sent before the end are in the list when the loop quits.
Received run_check(SourceCheck& check) {
    Received received;
    QEventLoop loop;
    QObject::connect(
        &check, &SourceCheck::verdict_signal, &loop,
        [&received](const SourceVerdict& verdict) { received.verdicts.append(verdict); }, Qt::QueuedConnection);
    QObject::connect(
        &check, &SourceCheck::check_finished, &loop,
        [&](qint64 elapsed) {
            ++received.finished;
            received.elapsed_ms = elapsed;
            loop.quit();
        },
        Qt::QueuedConnection);
    // Both connections must exist by now, since a check without sources can end immediately.
    // Because they are queued, an end signal sent before exec() waits for the loop; a direct call
    // would quit a loop that is not yet running, and exec() would then not return.
    check.start();
    loop.exec();
    // The callers keep the check as a local object, so its thread has to be over before they leave
    // their scope.
    check.wait();
    return received;
}

TEST(SourceCheckTask, AsksEverySourceAtOnceAndSendsEachVerdictThenTheEnd) {
    constexpr int kSources = 4;
    // Every search waits at the gate until all four are searching: a check that asked one after another would
    // leave each search at the gate until its time-out, and none would see hits.
    Gate all_searching(kSources, 5000);
    std::vector<std::unique_ptr<ScopedAdapter>> adapters;
    CheckedSources sources;
    for (int i = 0; i < kSources; ++i) {
        const QString class_name = QStringLiteral("Check%1").arg(i);
        // The gate is captured by reference and is declared before the check, so it outlives the
        // searches; i is copied because the loop moves on.
        AdapterScript script =
            AdapterScript::searching([&all_searching, i](const QString& name, int page, const ExtendParam& extras) {
                SearchAnswer answer;
                // Hits are given just when the gate opened and the request is a plain first
                // search: the given name, page 0 and no extras. If one of these fails, the answer
                // stays without hits and the verdict cannot be Works.
                if (all_searching.arrive_and_wait() && name == QStringLiteral("星河") && page == 0 && extras.isEmpty())
                    answer.result = blank_hits(i + 1);
                return answer;
            });
        // Differs from the class name, so the comparison below can tell a real display name from a
        // fallback.
        script.display_name = QStringLiteral("书源%1").arg(i);
        adapters.push_back(std::make_unique<ScopedAdapter>(kFamily, class_name, script));
        sources.append({kFamily, class_name});
    }
    set_value(DOWN_SOURCE);
    // Taken while another family than the checked one is current, so that a check that switched
    // families or touched the page counts would be noticed afterwards.
    const PageCountList counts_before = DOWN_NAME_LIST();

    SourceCheck check(sources, QStringLiteral("星河"), 1);
    const Received received = run_check(check);

    ASSERT_EQ(received.verdicts.size(), kSources);
    EXPECT_EQ(received.finished, 1);
    QStringList worked;
    for (const SourceVerdict& verdict : received.verdicts) {
        EXPECT_EQ(verdict.kind, SourceVerdict::Kind::Works) << verdict.class_name.toStdString();
        // The last digit of the class name gives back the script's index: Check2 was made with i =
        // 2 and answers 3 hits. This holds while there are at most ten sources.
        EXPECT_EQ(verdict.hits, verdict.class_name.right(1).toInt() + 1);
        EXPECT_EQ(verdict.display_name, QStringLiteral("书源") + verdict.class_name.right(1));
        // The searches overlap, so a single one may take nearly as long as the whole check but not
        // longer.
        EXPECT_LE(verdict.elapsed_ms, received.elapsed_ms);
        worked << verdict.class_name;
    }
    // Verdicts come in the order the searches end. After sorting, the comparison shows that every
    // source reported exactly once.
    worked.sort();
    EXPECT_EQ(worked, (QStringList{"Check0", "Check1", "Check2", "Check3"}));
    // The main window's search state is left as it was.
    EXPECT_EQ(get_value(), DOWN_SOURCE);
    EXPECT_EQ(DOWN_NAME_LIST(), counts_before);
}

TEST(SourceCheckTask, EscapedFailureIsAVerdictAndTheEndStillComes) {
    ScopedAdapter throwing(kFamily, QStringLiteral("Thrower"),
                           AdapterScript::searching([](const QString&, int, const ExtendParam&) -> SearchAnswer {
                               // The exception leaves the adapter's search itself, so the check
                               // has to catch it; its message becomes the verdict's detail, and
                               // the end signal must still follow or run_check would not return.
                               throw std::runtime_error("escaped");
                           }));
    SourceCheck check({{kFamily, QStringLiteral("Thrower")}}, QStringLiteral("x"), 1);
    const Received received = run_check(check);
    ASSERT_EQ(received.verdicts.size(), 1);
    EXPECT_EQ(received.verdicts.first().kind, SourceVerdict::Kind::Failed);
    EXPECT_EQ(received.verdicts.first().detail, QStringLiteral("escaped"));
    EXPECT_EQ(received.finished, 1);
}

// With nothing to search, the end signal alone has to release the loop in run_check.
TEST(SourceCheckTask, NoSourcesEndsAtOnce) {
    SourceCheck check({}, QStringLiteral("x"), 1);
    const Received received = run_check(check);
    EXPECT_TRUE(received.verdicts.isEmpty());
    EXPECT_EQ(received.finished, 1);
}

} // namespace
