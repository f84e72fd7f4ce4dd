/*
 * Turns the command line into a checked book address and source, then runs the loading task on its
 * own thread while a local event loop waits for its signals, so callers get one blocking call with
 * one result.
 */
#include "cli/BookLoad.h"

#include "Threads/ReadThread.h"

#include <QEventLoop>

std::optional<BookTarget> book_target(const QCommandLineParser& parser, const QString& command, Refusal& refusal) {
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1 || positional.first().trimmed().isEmpty()) {
        refusal = {QStringLiteral("%1 需要一个书籍地址（search 结果的“书籍地址”）").arg(command)};
        return std::nullopt;
    }
    if (!parser.isSet(QStringLiteral("source"))) {
        refusal = {QStringLiteral("%1 需要 --source：书籍地址所属的书源").arg(command)};
        return std::nullopt;
    }
    // The address test dereferences the source, so it may run only after the source was found.
    const std::optional<NamedSource> source = source_of_option(parser.value(QStringLiteral("source")), {}, refusal);
    if (!source || !address_is_set(*source, refusal))
        return std::nullopt;
    return BookTarget{positional.first().trimmed(), *source};
}

Result<BookInfo> load_book(const BookTarget& target) {
    // The task names the book in its messages by the title, which only the loaded page tells: the address stands in.
    const BookRef book{target.book_url, target.book_url, QString(), target.source.display_name};
    ReadThread task(book, target.source.family);
    std::optional<Result<BookInfo>> loaded;
    QEventLoop loop;
    QObject::connect(
        &task, &ReadThread::datas_signal, &loop, [&loaded](const BookInfo& info) { loaded.emplace(info); },
        Qt::QueuedConnection);
    QObject::connect(
        &task, &ReadThread::error_signal, &loop,
        [&loaded](const QString& message) { loaded.emplace(Failure{message}); }, Qt::QueuedConnection);
    // Queued to the same receiver as the result, so a result sent earlier is stored before the
    // loop quits, and a task that ends before exec() still stops it.
    QObject::connect(&task, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    task.start();
    loop.exec();
    // The finished signal comes slightly before the thread has ended, and a running QThread must
    // not be destroyed.
    task.wait();
    return loaded.value_or(Result<BookInfo>(Failure{QStringLiteral("读取《%1》小说失败！").arg(target.book_url)}));
}
