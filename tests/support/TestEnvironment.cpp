#include "support/TestEnvironment.h"

#include "Util/Util.h"
#include "com/Log.h"
#include "com/Records.h"

#include <QMutex>
#include <QMutexLocker>

namespace test_support {

namespace {
QMutex pauses_mutex;
QList<int> pauses;
} // namespace

void prepare_process() {
    register_record_types();
    set_resource_dir(QStringLiteral(QUILLORA_RESOURCES));
    set_sleeper([](int milliseconds) {
        QMutexLocker lock(&pauses_mutex);
        pauses.append(milliseconds);
    });
}

QList<int> take_pauses() {
    QMutexLocker lock(&pauses_mutex);
    QList<int> taken;
    taken.swap(pauses);
    return taken;
}

struct LogCapture::State {
    mutable QMutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : state_(new State) {
    State* state = state_;
    set_log_observer([state](const QString& line) {
        QMutexLocker lock(&state->mutex);
        state->lines.append(line);
    });
}

LogCapture::~LogCapture() {
    set_log_observer({});
    delete state_;
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(const QString& line) const { return lines().contains(line); }

QString fixture_path(const QString& relative) { return QStringLiteral(QUILLORA_FIXTURES "/") + relative; }

} // namespace test_support
