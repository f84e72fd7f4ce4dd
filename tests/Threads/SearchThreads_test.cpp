/*
 * Runs SearchThreads against scripted adapters and checks which signals reach the window thread,
 * in what order, and how long a task lives. A test registers adapters under a private family name,
 * makes that family current and builds a task, which picks up the family at that moment. A
 * Receiver must be connected before the task starts. Its queued slots then turn the signals into
 * events on the test's thread while spin_until waits for the end signal. Expected and received
 * events are compared as short texts, sorted first where parallel workers may answer in either
 * order.
 */
#include "Threads/SearchThreads.h"

#include "Threads/TaskKeeper.h"
#include "Util/Log.h"
#include "com/AppState.h"
#include "support/FixtureServer.h"
#include "support/Printers.h"
#include "support/ScriptedAdapter.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <thread>

using test_support::AdapterScript;
using test_support::Gate;
using test_support::LogCapture;
using test_support::ScopedAdapter;
using test_support::spin_until;

namespace {

// The fixture makes this family current before each test, so a task built in the test looks up its
// class names among the scripted adapters instead of the real sources.
const QString kFamily = QStringLiteral("FanOutTest");
// An answer holding this text in place of a hit list yields a page-count message and a log line
// but no hits signal.
const QString kNoHits = QStringLiteral("抱歉，搜索没有结果！");

// One signal as the window thread received it, tagged with the fan-out that sent it.
struct Event {
    // The kind decides which of the payload fields below has a meaning; End has no payload at all.
    enum Kind { Pages, Extras, Hits, End };
    Event(Kind kind, int fan_out) : kind(kind), fan_out(fan_out) {}

    Kind kind;
    int fan_out;
    // Just the field that matches the kind is filled in; the other two stay default-constructed
    // and describe() does not read them.
    QString pages;
    ExtendParam extras;
    SearchHits hits;
};

// Text form of an event for comparisons and failure output: "pages W1_2", "extras W1_search_id=7", "hits W1 2",
// "end".
QString describe(const Event& event) {
    switch (event.kind) {
    case Event::Pages:
        return QStringLiteral("pages ") + event.pages;
    case Event::Extras: {
        QStringList entries;
        for (auto it = event.extras.constBegin(); it != event.extras.constEnd(); ++it)
            entries << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        return QStringLiteral("extras ") + entries.join(QLatin1Char(','));
    }
    case Event::Hits:
        // The source name is taken from the first hit, which an empty list does not have, hence
        // the dash: two hits from Src give "hits Src 2", an empty list gives "hits - 0".
        return QStringLiteral("hits %1 %2")
            .arg(event.hits.isEmpty() ? QStringLiteral("-") : event.hits.first().source)
            .arg(event.hits.size());
    case Event::End:
        return QStringLiteral("end");
    }
    // Reached just for a value outside the enumeration, since every enumerator returns inside the
    // switch.
    return {};
}

// Lives on the test's (window) thread and records the four signals of the fan-outs it listens to, in arrival
// order, through queued connections as the main window does.
class Receiver : public QObject {
public:
    // Call this before the task starts, or early signals are lost. The lambdas copy fan_out, so
    // one receiver can listen to several tasks and still tell their events apart. With this
    // receiver as the context object, the slots run on its thread, and the connections go away
    // when it is destroyed.
    void listen(SearchThreads* task, int fan_out = 0) {
        connect(
            task, &SearchThreads::pages_signal, this,
            [=](const QString& text) {
                Event event(Event::Pages, fan_out);
                event.pages = text;
                add(event);
            },
            Qt::QueuedConnection);
        connect(
            task, &SearchThreads::extend_param_signal, this,
            [=](const ExtendParam& extras) {
                Event event(Event::Extras, fan_out);
                event.extras = extras;
                add(event);
            },
            Qt::QueuedConnection);
        connect(
            task, &SearchThreads::datas_signal, this,
            [=](const SearchHits& hits) {
                Event event(Event::Hits, fan_out);
                event.hits = hits;
                add(event);
            },
            Qt::QueuedConnection);
        connect(
            task, &SearchThreads::search_button_signal, this,
            [=](bool finished) {
                // The flag is checked on arrival because the End event does not keep it.
                EXPECT_TRUE(finished);
                add(Event(Event::End, fan_out));
            },
            Qt::QueuedConnection);
    }
    // Counts end signals instead of answering yes or no, so that a test can also demand exactly
    // one. Each matching event adds 1 through the bool-to-int conversion.
    int ends(int fan_out = 0) const {
        int count = 0;
        for (const Event& event : events)
            count += event.kind == Event::End && event.fan_out == fan_out;
        return count;
    }
    // Keeps arrival order within one fan-out and leaves out events tagged with another number.
    QStringList described(int fan_out = 0) const {
        QStringList all;
        for (const Event& event : events) {
            if (event.fan_out == fan_out)
                all << describe(event);
        }
        return all;
    }

    QList<Event> events;
    // Once set it stays set, so TearDown can check it after the events themselves have been
    // cleared.
    bool off_window_thread = false;

private:
    // Every slot ends here, which makes this the one place where the delivering thread is checked.
    // The list has no lock: it relies on the slots running on the window thread.
    void add(const Event& event) {
        off_window_thread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        events.append(event);
    }
};

// Numbers the hits from 1, so a count of 2 gives /book/1.html and /book/2.html, and a count of 0
// gives an empty list. The class name goes into source, where describe() finds it.
SearchHits hits_of(const QString& class_name, int count) {
    SearchHits hits;
    for (int i = 1; i <= count; ++i) {
        SearchHit hit;
        hit.book_url = QStringLiteral("/book/%1.html").arg(i);
        hit.source = class_name;
        hit.title = QStringLiteral("书%1").arg(i);
        hits.append(hit);
    }
    return hits;
}

// last becomes the number in the page-count message, and the search id is derived from it: class
// Src with last 2 gives "pages Src_2" and, with extras, "extras Src_search_id=200". Without extras
// the map stays empty and no extras signal is expected.
SearchAnswer answer_with_hits(const QString& class_name, int count, int last = 1, bool with_extras = false) {
    SearchAnswer answer;
    answer.result = hits_of(class_name, count);
    answer.last = last;
    if (with_extras)
        answer.extras = ExtendParam{{class_name + QStringLiteral("_search_id"), last * 100}};
    return answer;
}

// Puts text where a hit list would otherwise be and leaves last at its default, for which the
// tests expect a page count of 1.
SearchAnswer answer_with_message(const QString& message) {
    SearchAnswer answer;
    answer.result = message;
    return answer;
}

// A class without a matching count gets 0. That is enough for a new search at page 0, which asks
// every listed source whatever its count; later pages need real counts.
PageCountList rows(const QStringList& class_names, const QList<int>& counts = {}) {
    PageCountList list;
    for (int i = 0; i < class_names.size(); ++i)
        list.append({class_names[i], counts.value(i, 0)});
    return list;
}

// Holds what the tests share: the current family, the receiver and the registered adapters. Tests
// that run several searches must clear the receiver's events between them, because an old end
// signal would satisfy the next wait at once.
class SearchThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { set_value(kFamily); }
    void TearDown() override {
        // Checked here so that it covers every test of the fixture without each having to ask.
        EXPECT_FALSE(receiver.off_window_thread) << "a signal reached its receiver off the window thread";
        set_value(QString());
    }

    // Runs one fan-out to its end signal and answers the events it sent.
    QStringList run_fan_out(const QString& name, const PageCountList& list, int page, const ExtendParam& extras = {}) {
        // The task is a local object, so this method may not return before its thread has ended.
        SearchThreads task(name, list, page, extras);
        receiver.listen(&task);
        task.start();
        // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
        // method that returns a list.
        EXPECT_TRUE(spin_until([&] { return receiver.ends() > 0; }));
        // The end signal can arrive while the thread is still winding down; waiting here lets it
        // finish before the task is destroyed.
        task.wait();
        QCoreApplication::processEvents(); // nothing may follow the end signal
        const QStringList events = receiver.described();
        // Without this a second call in the same test would find the old end signal and stop
        // spinning before its own search had answered.
        receiver.events.clear();
        return events;
    }

    // The adapter stays registered until the vector is cleared or the fixture is destroyed, so it
    // outlasts the search that uses it.
    void add_adapter(const QString& class_name, AdapterScript script) {
        adapters.push_back(std::make_unique<ScopedAdapter>(kFamily, class_name, std::move(script)));
    }

    Receiver receiver;
    std::vector<std::unique_ptr<ScopedAdapter>> adapters;
};

// ---- what one source sends ----------------------------------------------------------------------------------

TEST_F(SearchThreadsTest, EachAnswerKindSendsItsSignalsAndLogLine) {
    struct Case {
        const char* what;
        SearchAnswer answer;
        QStringList events;
        // The expected log line joins the class name and either the number of hits or the site's
        // message with a full-width colon.
        QString log;
    };
    const QString src = QStringLiteral("Src");
    // The page-count message comes first in every case. Search ids follow it when the answer has
    // some, and a hit list closes the group even when it is empty, as "hits - 0". A text answer
    // sends no hits signal, which is how the window can tell it from an empty list.
    const QList<Case> cases = {
        {"hits", answer_with_hits(src, 2, 3), {"pages Src_3", "hits Src 2", "end"}, "Src：2"},
        {"hits and search ids",
         answer_with_hits(src, 1, 2, true),
         {"pages Src_2", "extras Src_search_id=200", "hits Src 1", "end"},
         "Src：1"},
        {"empty list", answer_with_hits(src, 0, 1), {"pages Src_1", "hits - 0", "end"}, "Src：0"},
        {"empty list with search ids",
         answer_with_hits(src, 0, 1, true),
         {"pages Src_1", "extras Src_search_id=100", "hits - 0", "end"},
         "Src：0"},
        {"no-hit message", answer_with_message(kNoHits), {"pages Src_1", "end"}, "Src：抱歉，搜索没有结果！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script refers to the current case without copying it. That holds because run_fan_out
        // returns after the task has ended, within the same pass of the loop.
        ScopedAdapter adapter(
            kFamily, src, AdapterScript::searching([&](const QString&, int, const ExtendParam&) { return c.answer; }));
        LogCapture log;
        EXPECT_EQ(run_fan_out(QStringLiteral("星河"), rows({src}), 0), c.events);
        EXPECT_TRUE(log.contains(c.log)) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(SearchThreadsTest, EachWorkersSignalsArriveTogetherInOrderNeverInterleaved) {
    // Many workers answer at the same moment, and each stalls inside its own emissions (at its log line, between
    // the search ids and the hits), so without the fan-out's lock another worker's signals would slip in.
    const int workers = 12;
    QStringList names;
    for (int i = 1; i <= workers; ++i)
        names << QStringLiteral("W%1").arg(i);
    // Whether signals would mix depends on how the threads happen to be scheduled, so a single
    // clean round would prove little.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // Counts twelve arrivals and then lets the workers go together. Each round needs a fresh
        // gate that nobody has passed yet; the scripts share its ownership by copying the pointer.
        auto gate = std::make_shared<Gate>(workers);
        for (int i = 0; i < workers; ++i) {
            const QString name = names[i];
            const int kind = i % 3; // hits with search ids, hits only, the no-hit message
            add_adapter(name, AdapterScript::searching([=](const QString&, int, const ExtendParam&) {
                            gate->arrive_and_wait();
                            // Hit count and last page differ from worker to worker, so a signal
                            // that ended up in the wrong group would not match: W1 (i = 0) answers
                            // 1 hit, last page 2, and W2 (i = 1) answers 2 hits, last page 3.
                            return kind == 2 ? answer_with_message(kNoHits)
                                             : answer_with_hits(name, i + 1, i + 2, kind == 0);
                        }));
        }
        // The prefix limits the delay to lines that start like the worker names. Two milliseconds
        // at that point give the other workers, released at the same moment, time to push in.
        set_log_observer([](const QString& line) {
            if (line.startsWith(QLatin1Char('W')))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        const QStringList events = run_fan_out(QStringLiteral("星河"), rows(names), 0);
        // Takes the delay away again before other searches log anything.
        set_log_observer({});
        // The next round registers the same names with scripts bound to its own gate, so this
        // round's adapters have to go first.
        adapters.clear();

        // Stops here on an empty list, since last() and the slicing below need at least one event.
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), QStringLiteral("end"));
        // Cut the stream at each page-count message: every group must be exactly one worker's signals in order.
        QStringList groups_seen;
        QStringList group;
        for (const QString& event : events.mid(0, events.size() - 1)) {
            // The check for an empty group keeps the very first message from closing a group that
            // has not begun. If W2 slipped in after W1's page count, the cut would leave "pages
            // W1_2" alone, which matches no expected group.
            if (event.startsWith(QStringLiteral("pages ")) && !group.isEmpty()) {
                groups_seen << group.join(QLatin1String(" | "));
                group.clear();
            }
            group << event;
        }
        // The last group has no page-count message after it to close it, so it is added by hand.
        groups_seen << group.join(QLatin1String(" | "));
        QStringList expected;
        for (int i = 0; i < workers; ++i) {
            const QString name = names[i];
            const int kind = i % 3;
            // Rebuilds each worker's group from its index. W1 gives "pages W1_2 | extras
            // W1_search_id=200 | hits W1 1", W2 gives "pages W2_3 | hits W2 2", and W3, with the
            // no-hit message, gives just "pages W3_1".
            QStringList own = {QStringLiteral("pages %1_%2").arg(name).arg(kind == 2 ? 1 : i + 2)};
            if (kind == 0)
                own << QStringLiteral("extras %1_search_id=%2").arg(name).arg((i + 2) * 100);
            if (kind != 2)
                own << QStringLiteral("hits %1 %2").arg(name).arg(i + 1);
            expected << own.join(QLatin1String(" | "));
        }
        // Workers may take their turns in any order; the order inside a group is already fixed in
        // its joined text, so sorting hides nothing that matters.
        groups_seen.sort();
        expected.sort();
        EXPECT_EQ(groups_seen, expected);
    }
}

// ---- which sources are asked --------------------------------------------------------------------------------

TEST_F(SearchThreadsTest, AsksEverySourceWhoseCountAllowsThePageInListOrder) {
    struct Case {
        int page;
        QList<int> counts; // of A, B, C
        QStringList asked;
    };
    // Page 0 ignores the counts; a later page needs a count at least as large. For page 3 with
    // counts 1, 3 and 5, A is left out (1 < 3), B just qualifies (3 = 3) and C does too.
    const QList<Case> cases = {
        {0, {0, 1, 5}, {"A", "B", "C"}}, // a new search asks everyone
        {3, {1, 3, 5}, {"B", "C"}},
        {1, {0, 0, 1}, {"C"}},
        {6, {1, 3, 5}, {}}, // beyond every source: no worker, the end signal at once
    };
    // Filled in on the worker's own thread, the one place where the current thread's name is the
    // worker's.
    struct Call {
        QString class_name;
        QString thread_name;
        int page;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        // Searches run at the same time on several threads and append to the shared lists, so both
        // hooks lock this.
        std::mutex mutex;
        QStringList made;
        QList<Call> calls;
        for (const QString name : {"A", "B", "C"}) {
            AdapterScript script;
            // The name is captured by copy because the loop variable is gone by the time the hook
            // runs; the lists and the mutex outlive the task and are captured by reference.
            script.made = [&, name] {
                std::lock_guard<std::mutex> lock(mutex);
                made << name;
            };
            script.search = [&, name](const QString&, int page, const ExtendParam&) {
                std::lock_guard<std::mutex> lock(mutex);
                calls.append({name, QThread::currentThread()->objectName(), page});
                return answer_with_hits(name, 1);
            };
            add_adapter(name, script);
        }
        PageCountList list = rows({"A", "B", "C"}, c.counts);
        SearchThreads task(QStringLiteral("星河"), list, c.page, {});
        // The task works on what it was given when it was made: the window's later changes do not reach it.
        list.clear();
        // If the task looked up the family when it started instead of when it was made, it would
        // find none of A, B and C and the comparison of made below would fail.
        set_value(QStringLiteral("SomeOtherFamily"));
        receiver.listen(&task);
        task.start();
        ASSERT_TRUE(spin_until([&] { return receiver.ends() > 0; }));
        task.wait();
        // The next pass builds its task under the current family, so it has to be the test's own
        // again.
        set_value(kFamily);
        // The scripts refer to this pass's mutex and lists, so they are dropped before those go
        // out of scope, and after wait() so that none is still running.
        adapters.clear();

        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(made, c.asked); // the workers are made in list order
        QStringList pages;
        for (const QString& name : c.asked)
            pages << QStringLiteral("pages %1_1").arg(name);
        // Page-count messages arrive in whatever order the workers answer, whereas the expected
        // list follows A, B, C; sorting makes the two comparable.
        QStringList pages_seen = receiver.described().filter(QStringLiteral("pages "));
        pages_seen.sort();
        EXPECT_EQ(pages_seen, pages);
        EXPECT_EQ(receiver.described().last(), QStringLiteral("end"));
        // Calls are checked pair by pair inside each record and not by position, because parallel
        // searches may be recorded in any order.
        ASSERT_EQ(calls.size(), c.asked.size());
        for (const Call& call : calls) {
            EXPECT_EQ(call.thread_name, call.class_name); // each worker's thread bears its source's name
            EXPECT_EQ(call.page, c.page);
        }
        receiver.events.clear();
    }
}

TEST_F(SearchThreadsTest, WorkersGetTheSearchTextPageAndExtrasOfTheRequest) {
    std::mutex mutex;
    QString seen_name;
    ExtendParam seen_extras;
    add_adapter(QStringLiteral("A"), AdapterScript::searching([&](const QString& name, int, const ExtendParam& extras) {
                    std::lock_guard<std::mutex> lock(mutex);
                    seen_name = name;
                    seen_extras = extras;
                    return answer_with_hits(QStringLiteral("A"), 1, 2);
                }));
    // The key carries another source's name on purpose of the comparison below: the worker for A
    // is to receive the whole map, not a selection. Page 2 is allowed because A's count is 2, and
    // no extras event is expected since the answer brings none.
    const ExtendParam extras{{QStringLiteral("XQishu_search_id"), 77}};
    EXPECT_EQ(run_fan_out(QStringLiteral("剑来"), rows({"A"}, {2}), 2, extras),
              QStringList({"pages A_2", "hits A 1", "end"}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen_name, QStringLiteral("剑来"));
    EXPECT_EQ(seen_extras, extras);
}

// ---- failures -----------------------------------------------------------------------------------------------

TEST_F(SearchThreadsTest, TheEndSignalComesWhenSourcesFail) {
    // The return type is spelled out because a body that just throws would otherwise be deduced as
    // void, which does not fit the search hook.
    const auto throws_standard = [](const QString&, int, const ExtendParam&) -> SearchAnswer {
        throw std::runtime_error("连接被重置");
    };
    // An int is not a std::exception, so it has no message to report; the log then shows the text
    // for an unknown error.
    const auto throws_other = [](const QString&, int, const ExtendParam&) -> SearchAnswer { throw 42; };
    add_adapter(QStringLiteral("Standard"), AdapterScript::searching(throws_standard));
    add_adapter(QStringLiteral("Other"), AdapterScript::searching(throws_other));
    AdapterScript not_made;
    // This one fails while the adapter is being made, before there is any search to call.
    not_made.made = [] { throw std::runtime_error("无法创建"); };
    add_adapter(QStringLiteral("NotMade"), not_made);
    add_adapter(QStringLiteral("Healthy"), AdapterScript::searching([](const QString&, int, const ExtendParam&) {
                    return answer_with_hits(QStringLiteral("Healthy"), 2);
                }));
    // "Missing" has no adapter in the family at all.
    const QStringList failing = {"Standard", "Other", "NotMade", "Missing"};

    LogCapture log;
    // Healthy is registered by now but not in this list, so it is not asked. The four failing
    // sources leave no page count and no hits, just the end.
    EXPECT_EQ(run_fan_out(QStringLiteral("星河"), rows(failing), 0), QStringList({"end"}));
    EXPECT_TRUE(log.contains(QStringLiteral("<---搜索小说异常：连接被重置")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---搜索小说异常：未知错误")));
    EXPECT_TRUE(log.contains(QStringLiteral("<---搜索小说异常：无法创建")));

    // A healthy source among them still gets through.
    EXPECT_EQ(run_fan_out(QStringLiteral("星河"), rows(failing + QStringList{"Healthy"}), 0),
              QStringList({"pages Healthy_1", "hits Healthy 2", "end"}));
}

// The window names the sources whose search failed or timed out: each such source says so once, with its reason.
TEST_F(SearchThreadsTest, SourcesThatFailedOrTimedOutAreNamed) {
    // Builds a script whose answer carries a trouble instead of throwing. The kind is copied into
    // the inner lambda, which runs long after this call has returned.
    const auto with_trouble = [](SearchTrouble::Kind kind) {
        return AdapterScript::searching([kind](const QString&, int, const ExtendParam&) {
            SearchAnswer answer;
            answer.trouble = SearchTrouble{kind, QStringLiteral("detail")};
            return answer;
        });
    };
    add_adapter(QStringLiteral("Slow"), with_trouble(SearchTrouble::Kind::TimeOut));
    add_adapter(QStringLiteral("Away"), with_trouble(SearchTrouble::Kind::Connection));
    add_adapter(QStringLiteral("Changed"), with_trouble(SearchTrouble::Kind::PageNotUnderstood));
    add_adapter(QStringLiteral("Throws"),
                AdapterScript::searching(
                    [](const QString&, int, const ExtendParam&) -> SearchAnswer { throw std::runtime_error("坏了"); }));
    add_adapter(QStringLiteral("Healthy"), AdapterScript::searching([](const QString&, int, const ExtendParam&) {
                    return answer_with_hits(QStringLiteral("Healthy"), 2);
                }));

    // Filled by a slot that runs on the receiver's thread, this one, so it needs no lock.
    QStringList named;
    SearchThreads task(QStringLiteral("星河"), rows({"Slow", "Away", "Changed", "Throws", "Missing", "Healthy"}), 0,
                       {});
    QObject::connect(
        &task, &SearchThreads::trouble_signal, &receiver,
        [&named](const QString& class_name, const QString& reason) { named << class_name + QLatin1Char(' ') + reason; },
        Qt::QueuedConnection);
    receiver.listen(&task);
    task.start();
    ASSERT_TRUE(spin_until([&] { return receiver.ends() > 0; }));
    task.wait();
    // Delivers what is still queued, so that a source naming itself twice would show up as an
    // extra entry.
    QCoreApplication::processEvents();
    named.sort();
    // The reason comes from the kind of trouble, not from its "detail" text. A thrown exception
    // and a class without an adapter both get the general failure text, and Healthy does not
    // appear.
    EXPECT_EQ(named,
              QStringList({"Away 连接失败", "Changed 页面无法解析", "Missing 失败", "Slow 超时", "Throws 失败"}));
}

// ---- a real source ------------------------------------------------------------------------------------------

TEST_F(SearchThreadsTest, AoshiOverTheFixtureSite) {
    test_support::FixtureServer server;
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), server.base_url());
    // Replaces the fixture's family, because this test runs the registered Aoshi adapter and not a
    // scripted one.
    set_value(DOWN_SOURCE);
    struct Case {
        QString page_file;
        QStringList events;
        QString log;
    };
    // The page-count message and the log line use the class name Aoshi, while the hits bear the
    // site's display name; the expected events show both.
    const QList<Case> cases = {
        {QStringLiteral("Aoshi/search.html"), {"pages Aoshi_1", "hits 傲世中文网 2", "end"}, "Aoshi：2"},
        {QStringLiteral("Aoshi/search_none.html"), {"pages Aoshi_1", "end"}, "Aoshi：抱歉，搜索没有结果！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page_file.toStdString());
        // The second pass routes the same path again, so the same search now meets the page
        // without hits.
        server.route(QStringLiteral("/search.php"), test_support::Answer::file(c.page_file));
        LogCapture log;
        SearchThreads task(QStringLiteral("星河"), rows({"Aoshi"}), 0, {});
        EXPECT_EQ(task.family(), DOWN_SOURCE);
        receiver.listen(&task);
        task.start();
        ASSERT_TRUE(spin_until([&] { return receiver.ends() > 0; }));
        task.wait();
        EXPECT_EQ(receiver.described(), c.events);
        EXPECT_TRUE(log.contains(c.log));
        for (const Event& event : receiver.events) {
            if (event.kind == Event::Hits) {
                EXPECT_EQ(event.hits.at(0).title, QStringLiteral("星河尽头"));
                // The adapter turns the site's link into a full address under the configured base,
                // here the fixture server's.
                EXPECT_EQ(event.hits.at(0).book_url, server.base_url() + QStringLiteral("/book/1234.html"));
            }
        }
        receiver.events.clear();
    }
    // TearDown resets the family but not this address, so the test clears it itself.
    test_support::point_source(QStringLiteral("Aoshi"), QStringLiteral("url"), QString());
}

// ---- lifetime -----------------------------------------------------------------------------------------------

TEST_F(SearchThreadsTest, AnOlderFanOutKeepsDeliveringAndIsDeletedWhenItEnds) {
    auto slow_gate = std::make_shared<Gate>();
    for (const QString name : {"Slow1", "Slow2"}) {
        add_adapter(name, AdapterScript::searching([=](const QString&, int, const ExtendParam&) {
                        slow_gate->arrive_and_wait(); // held until the test opens it
                        return answer_with_hits(name, 1);
                    }));
    }
    add_adapter(QStringLiteral("Fast"), AdapterScript::searching([](const QString&, int, const ExtendParam&) {
                    return answer_with_hits(QStringLiteral("Fast"), 3);
                }));

    // The window starts a search, then a newer one before the first has ended, and names only the newer one.
    // Each task has the window as its parent, as a task made by a window would.
    auto first = new SearchThreads(QStringLiteral("星河"), rows({"Slow1", "Slow2"}), 0, {}, &receiver);
    receiver.listen(first, 1);
    keep_until_finished(first);
    first->start();
    auto second = new SearchThreads(QStringLiteral("星河"), rows({"Fast"}), 0, {}, &receiver);
    receiver.listen(second, 2);
    keep_until_finished(second);
    second->start();
    // A QPointer turns null when its object is deleted. From the next spin on, the raw pointers
    // may dangle, so the test looks at these instead.
    const QPointer<SearchThreads> older(first);
    const QPointer<SearchThreads> newer(second);

    // Two conditions, because the end signal and the deletion are separate steps: the signal is
    // sent while the task is still there.
    ASSERT_TRUE(spin_until([&] { return receiver.ends(2) == 1 && newer.isNull(); }));
    EXPECT_EQ(receiver.described(2), QStringList({"pages Fast_1", "hits Fast 3", "end"}));
    EXPECT_FALSE(older.isNull()); // still running: alive
    EXPECT_TRUE(receiver.described(1).isEmpty());

    slow_gate->open();
    ASSERT_TRUE(spin_until([&] { return receiver.ends(1) == 1 && older.isNull(); }));
    QStringList older_events = receiver.described(1);
    // The end must be last even here; once it is taken off, the rest is sorted because Slow1 and
    // Slow2 are released together.
    EXPECT_EQ(older_events.takeLast(), QStringLiteral("end"));
    older_events.sort();
    EXPECT_EQ(older_events, QStringList({"hits Slow1 1", "hits Slow2 1", "pages Slow1_1", "pages Slow2_1"}));
    EXPECT_TRUE(wait_for_kept_tasks(1000));
}

// The fixture's own receiver is not connected here, so the test follows the task through a
// QPointer instead of waiting for an end signal.
TEST_F(SearchThreadsTest, ClosingTheWindowDuringASearchLeavesTheFanOutToEndAlone) {
    auto gate = std::make_shared<Gate>();
    add_adapter(QStringLiteral("Slow"), AdapterScript::searching([=](const QString&, int, const ExtendParam&) {
                    gate->arrive_and_wait();
                    return answer_with_hits(QStringLiteral("Slow"), 1);
                }));
    auto window = std::make_unique<Receiver>();
    auto task = new SearchThreads(QStringLiteral("星河"), rows({"Slow"}), 0, {}, window.get());
    window->listen(task);
    // Has to come before the window is destroyed: a QObject deletes its children, and this call is
    // what takes the task out of the window's care.
    keep_until_finished(task);
    task->start();
    const QPointer<SearchThreads> running(task);

    window.reset(); // the window closes while its search runs: the task is not its child any more
    // A null pointer here would mean the task was deleted along with the window, in the middle of
    // its search.
    ASSERT_FALSE(running.isNull());
    gate->open();
    EXPECT_TRUE(spin_until([&] { return running.isNull(); }));
    EXPECT_TRUE(wait_for_kept_tasks(1000));
}

// With no sources the thread ends at once, and its finished signal has been delivered before
// keep_until_finished is called. A connection made to that signal afterwards would wait forever,
// so the late call has to notice the ended task. The task has no parent that could delete it
// instead.
TEST_F(SearchThreadsTest, ATaskThatEndedBeforeItWasKeptIsStillDeleted) {
    auto task = new SearchThreads(QStringLiteral("星河"), {}, 0, {});
    task->start();
    task->wait();
    QCoreApplication::processEvents();
    const QPointer<SearchThreads> ended(task);
    keep_until_finished(task);
    EXPECT_TRUE(spin_until([&] { return ended.isNull(); }));
}

} // namespace
