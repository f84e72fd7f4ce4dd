/*
 * Runs the two loading tasks, one for a book and one for a chapter, and checks which signals reach
 * the window thread and in which order. A scripted adapter is registered for one family, the task
 * is started with that family, and its signals are queued to a Receiver that notes them as short
 * texts. The test thread keeps handling events until the queued end of the thread has arrived, and
 * then compares the notes. The adapter's script runs on the task's thread, so what it stores for
 * the test is guarded by a mutex. A last test registers no adapter and expects the message for an
 * unavailable source.
 */
#include "Threads/ReadContentThread.h"
#include "Threads/ReadThread.h"

#include "Sources/Registry.h"
#include "support/Printers.h"
#include "support/ScriptedAdapter.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <stdexcept>

using test_support::AdapterScript;
using test_support::LogCapture;
using test_support::ScopedAdapter;
using test_support::spin_until;

namespace {

// A source the registry knows by display name; its adapter is scripted by each test.
const QString kSource = QStringLiteral("丹书铁卷");
// The class name under which the scripted adapter is registered. It has to be the one the registry
// lists for kSource, otherwise the task finds no adapter and reports the source as not available.
const QString kClass = QStringLiteral("Dstiejuan");

// The signals of one task as the window thread received them, in order: "datas", "img <bytes>", "error <text>".
class Receiver : public QObject {
public:
    // A template because each task class declares its own error_signal. Passing this as the
    // context together with a queued connection makes the handlers run in the Receiver's thread,
    // so call it before the task starts and let that thread handle events.
    template <typename Task> void listen(Task* task) {
        connect(
            task, &Task::error_signal, this, [this](const QString& text) { add(QStringLiteral("error ") + text); },
            Qt::QueuedConnection);
        // Queued like the other signals and sent last by the task's thread. Events from one thread
        // to one receiver arrive in order, so once finished is true, everything the task sent
        // before has been noted as well.
        connect(
            task, &QThread::finished, this, [this] { finished = true; }, Qt::QueuedConnection);
    }

    // Holds the order of the signals in a form that is easy to compare. The objects themselves go
    // into books and chapters, where their fields are checked.
    QStringList events;
    QList<BookInfo> books;
    QList<ChapterPage> chapters;
    bool finished = false;
    bool off_window_thread = false;

    void add(const QString& event) {
        // Stays true once a single event came in on another thread, so one check after the run
        // covers all events.
        off_window_thread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        events << event;
    }
};

// Runs the task to its end on its own thread and answers what the window received.
void run_task(ReadThread& task, Receiver& receiver) {
    receiver.listen(&task);
    QObject::connect(
        &task, &ReadThread::datas_signal, &receiver,
        [&](const BookInfo& info) {
            receiver.books << info;
            receiver.add(QStringLiteral("datas"));
        },
        Qt::QueuedConnection);
    // Latin-1 turns each byte into one character, so the bytes of a cover appear in the event
    // unchanged: "JPEG" is noted as "img JPEG".
    QObject::connect(
        &task, &ReadThread::img_signal, &receiver,
        [&](const QByteArray& cover) { receiver.add(QStringLiteral("img ") + QString::fromLatin1(cover)); },
        Qt::QueuedConnection);
    task.start();
    // Waiting with QThread::wait() would block this thread, and the queued signals would not be
    // delivered. Spinning handles them while the task runs.
    EXPECT_TRUE(spin_until([&] { return receiver.finished; }));
    EXPECT_FALSE(receiver.off_window_thread);
}

// The same run for a chapter. This task has no cover to send, so datas and error are the events
// that can appear.
void run_task(ReadContentThread& task, Receiver& receiver) {
    receiver.listen(&task);
    QObject::connect(
        &task, &ReadContentThread::datas_signal, &receiver,
        [&](const ChapterPage& page) {
            receiver.chapters << page;
            receiver.add(QStringLiteral("datas"));
        },
        Qt::QueuedConnection);
    task.start();
    EXPECT_TRUE(spin_until([&] { return receiver.finished; }));
    EXPECT_FALSE(receiver.off_window_thread);
}

// The adapter's answer, without a family. The task has to add that itself, and the tests put it
// into their expected copy in the same way.
BookInfo book_info() {
    BookInfo info;
    info.source = kSource;
    info.title = QStringLiteral("书名");
    info.author = QStringLiteral("作者");
    info.chapters = {{QStringLiteral("/1/1.html"), QStringLiteral("第一章")}};
    info.cover_url = QStringLiteral("/cover.jpg");
    info.book_url = QStringLiteral("/book/1.html");
    return info;
}

ChapterPage chapter_page() {
    return {kSource,
            QStringLiteral("第二章"),
            QStringLiteral("/1/1.html"),
            QStringLiteral("/1/3.html"),
            QStringLiteral("<p>正文</p>"),
            QStringLiteral("/1/2.html"),
            QString()};
}

const BookRef kBook{QStringLiteral("/book/1.html"), QStringLiteral("书名"), QStringLiteral("作者"), kSource};
// The title becomes part of the chapter task's messages, so "读取下一章失败！" contains the 下一章 given here
// and is no fixed wording.
const ChapterRef kNext{kSource, QStringLiteral("/1/2.html"), QStringLiteral("下一章")};

// ---- ReadThread ---------------------------------------------------------------------------------------------

TEST(ReadThreadTest, SendsTheBookWithItsFamilyThenTheCoverOrOneMessage) {
    using Read = std::function<std::optional<BookAnswer>(const BookRef&)>;
    struct Case {
        const char* what;
        Read read;
        QStringList events;
    };
    // Returns a function that holds its own copy of the cover, so it can still be called after
    // this helper has returned. A cover without a value and an empty one are different inputs
    // here, and both must lead to no img event.
    const auto answer = [](std::optional<QByteArray> cover) {
        return [cover](const BookRef&) { return std::optional<BookAnswer>(BookAnswer{book_info(), cover}); };
    };
    // The ways a read can end: a book, a Failure with its reason, no answer at all, and an
    // exception. The last must not leave the thread's run, since an exception escaping there would
    // end the program. An exception that isn't a std::exception carries no text, so its reason
    // becomes 未知错误.
    const QList<Case> cases = {
        {"book and cover", answer(QByteArray("JPEG")), {"datas", "img JPEG"}},
        {"book without cover", answer(std::nullopt), {"datas"}},
        {"book with an empty cover", answer(QByteArray()), {"datas"}},
        {"failure",
         [](const BookRef&) {
             return std::optional<BookAnswer>(BookAnswer{Failure{QStringLiteral("连接超时")}, {}});
         },
         {"error 读取《书名》小说异常：连接超时"}},
        {"nothing", [](const BookRef&) { return std::optional<BookAnswer>(); }, {"error 读取《书名》小说失败！"}},
        {"escaped error",
         [](const BookRef&) -> std::optional<BookAnswer> { throw std::runtime_error("坏页面"); },
         {"error 读取《书名》小说异常：坏页面"}},
        {"escaped non-standard error",
         [](const BookRef&) -> std::optional<BookAnswer> { throw 42; },
         {"error 读取《书名》小说异常：未知错误"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        BookRef asked;
        AdapterScript script;
        script.read_online = [&](const BookRef& values) {
            std::lock_guard<std::mutex> lock(mutex);
            asked = values;
            return c.read(values);
        };
        // Declared before the task and so destroyed after it. Its end also takes the registration
        // away, and the next case can register its own script under the same class.
        ScopedAdapter adapter(ONLINE_SOURCE, kClass, script);
        Receiver receiver;
        ReadThread task(kBook, ONLINE_SOURCE);
        run_task(task, receiver);

        EXPECT_EQ(receiver.events, c.events);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(asked, kBook);
        // Runs zero times in the failing cases. Whether a book had to arrive is already settled by
        // the comparison of the events.
        for (const BookInfo& info : receiver.books) {
            BookInfo expected = book_info();
            expected.family = ONLINE_SOURCE; // field 11
            EXPECT_EQ(info, expected);
        }
    }
}

TEST(ReadThreadTest, TheFamilyFieldIsTheOneTheCreatorPassed) {
    // The bookshelf passes the family stored in its row, whatever the current family is.
    AdapterScript script;
    script.read_online = [](const BookRef&) { return std::optional<BookAnswer>(BookAnswer{book_info(), {}}); };
    // The adapter is registered in DOWN_SOURCE, so a book arrives when the task looks in the
    // family it was given. The same value then has to appear in the book's family field.
    ScopedAdapter adapter(DOWN_SOURCE, kClass, script);
    Receiver receiver;
    ReadThread task(kBook, DOWN_SOURCE);
    run_task(task, receiver);
    ASSERT_EQ(receiver.books.size(), 1);
    EXPECT_EQ(receiver.books.first().family, DOWN_SOURCE);
}

// ---- ReadContentThread --------------------------------------------------------------------------------------

TEST(ReadContentThreadTest, SendsTheChapterWithItsFamilyOrOneMessage) {
    using Read = std::function<std::optional<Result<ChapterPage>>(const ChapterRef&)>;
    struct Case {
        const char* what;
        Read read;
        QStringList events;
        QString log; // the task's own log line; empty: it logs nothing
    };
    // A failure the adapter reports and an exception it throws differ in two ways: the exception's
    // message has an extra mark before the colon, 异常！： instead of 异常：, and the task writes it to
    // the log too.
    const QList<Case> cases = {
        {"chapter",
         [](const ChapterRef&) { return std::optional<Result<ChapterPage>>(chapter_page()); },
         {"datas"},
         QString()},
        {"failure",
         [](const ChapterRef&) {
             return std::optional<Result<ChapterPage>>(Result<ChapterPage>(Failure{QStringLiteral("状态码404")}));
         },
         {"error 读取下一章异常：状态码404"},
         QString()},
        {"nothing",
         [](const ChapterRef&) { return std::optional<Result<ChapterPage>>(); },
         {"error 读取下一章失败！"},
         QString()},
        {"escaped error",
         [](const ChapterRef&) -> std::optional<Result<ChapterPage>> { throw std::runtime_error("解析失败"); },
         {"error 读取下一章异常！：解析失败"},
         QStringLiteral("<---读取下一章异常！：解析失败")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        ChapterRef asked;
        AdapterScript script;
        script.read_content = [&](const ChapterRef& values) {
            std::lock_guard<std::mutex> lock(mutex);
            asked = values;
            return c.read(values);
        };
        ScopedAdapter adapter(ONLINE_SOURCE, kClass, script);
        // A new capture for each case, in place before the task starts, so the lines compared
        // below belong to this run alone.
        LogCapture log;
        Receiver receiver;
        ReadContentThread task(kNext, ONLINE_SOURCE);
        run_task(task, receiver);

        EXPECT_EQ(receiver.events, c.events);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(asked, kNext);
        for (const ChapterPage& page : receiver.chapters) {
            ChapterPage expected = chapter_page();
            expected.family = ONLINE_SOURCE; // field 7
            EXPECT_EQ(page, expected);
        }
        // Compares the complete list of lines, so the three cases without a log text also show
        // that the task stayed silent.
        EXPECT_EQ(log.lines(), c.log.isEmpty() ? QStringList() : QStringList{c.log});
    }
}

// ---- sources without an adapter -----------------------------------------------------------------------------

TEST(LoadingThreadsTest, ASourceWithoutAnAdapterIsReportedNotAvailable) {
    // 新笔下文学 is known by name but no family has its class; the other name is not known at all (a row stored
    // before its source was removed).
    for (const QString source : {"新笔下文学", "已下架的书源"}) {
        SCOPED_TRACE(source.toStdString());
        // Two sources, two families and two kinds of task give eight runs, and each must send
        // exactly one error and no data. The text depends on the source alone, so book and chapter
        // share it.
        for (const QString& family : {ONLINE_SOURCE, DOWN_SOURCE}) {
            Receiver book_receiver;
            ReadThread book(BookRef{QStringLiteral("/b/1.html"), QStringLiteral("书名"), QString(), source}, family);
            run_task(book, book_receiver);
            EXPECT_EQ(book_receiver.events, QStringList{QStringLiteral("error ") + source_not_available_text(source)});

            Receiver chapter_receiver;
            ReadContentThread chapter(ChapterRef{source, QStringLiteral("/b/1/2.html"), QStringLiteral("第二章")},
                                      family);
            run_task(chapter, chapter_receiver);
            EXPECT_EQ(chapter_receiver.events,
                      QStringList{QStringLiteral("error ") + source_not_available_text(source)});
        }
    }
}

} // namespace
