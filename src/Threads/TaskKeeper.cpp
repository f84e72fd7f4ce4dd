#include "Threads/TaskKeeper.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QThread>

#include <mutex>

namespace {
std::mutex& keeper_mutex() {
    static std::mutex mutex;
    return mutex;
}
QSet<QThread*>& kept() {
    static QSet<QThread*> tasks;
    return tasks;
}
} // namespace

void keep_until_finished(QThread* task) {
    task->setParent(nullptr);
    {
        std::lock_guard<std::mutex> lock(keeper_mutex());
        kept().insert(task);
    }
    QObject::connect(task, &QThread::finished, task, [task] {
        {
            std::lock_guard<std::mutex> lock(keeper_mutex());
            kept().remove(task);
        }
        task->deleteLater();
    });
    // A task that ended before the connection was made sends no more finished signal: delete it now. (Deleting
    // twice cannot happen: deleting the task drops the other pending deletion with it.)
    if (task->isFinished()) {
        std::lock_guard<std::mutex> lock(keeper_mutex());
        kept().remove(task);
        task->deleteLater();
    }
}

bool wait_for_kept_tasks(int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    QSet<QThread*> running;
    {
        std::lock_guard<std::mutex> lock(keeper_mutex());
        running = kept();
    }
    for (QThread* task : running) {
        if (!task->wait(deadline))
            return false;
    }
    return true;
}
