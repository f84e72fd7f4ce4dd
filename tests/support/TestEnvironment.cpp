#include "support/TestEnvironment.h"

#include "Util/Log.h"
#include "Util/Util.h"
#include "com/Records.h"
#include "com/Settings.h"

#include <mutex>

#if defined(__SANITIZE_THREAD__)
// Thread-sanitizer builds: Qt is not built with the sanitizer and synchronises through mutexes the sanitizer cannot
// see, so memory accesses made inside uninstrumented libraries are not trusted, and the few Qt internals that
// still show up are suppressed (tests/tsan.supp). Options in TSAN_OPTIONS come on top of these.
extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1 second_deadlock_stack=1 suppressions=" QUILLORA_TSAN_SUPPRESSIONS;
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Address-sanitizer builds: Qt's offscreen platform plugin and the font libraries below it keep allocations for the
// life of the process and never free them; tests/lsan.supp names those libraries so leak reports (which would fail
// every test binary at exit, listing its tests included) show only leaks of our own code. Options in
// LSAN_OPTIONS come on top of these.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0 suppressions=" QUILLORA_LSAN_SUPPRESSIONS;
}
// Undefined behaviour fails the test that ran into it instead of scrolling past in its output.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1 print_stacktrace=1";
}
#endif

namespace test_support {

namespace {
std::mutex pauses_mutex;
QList<int> pauses;
} // namespace

void prepare_process() {
    register_record_types();
    set_resource_dir(QStringLiteral(QUILLORA_RESOURCES));
    set_sleeper([](int milliseconds) {
        std::lock_guard<std::mutex> lock(pauses_mutex);
        pauses.append(milliseconds);
    });
}

QList<int> take_pauses() {
    std::lock_guard<std::mutex> lock(pauses_mutex);
    QList<int> taken;
    taken.swap(pauses);
    return taken;
}

struct LogCapture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

LogCapture::LogCapture() : state_(new State) {
    State* state = state_;
    set_log_observer([state](const QString& line) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lines.append(line);
    });
}

LogCapture::~LogCapture() {
    set_log_observer({});
    delete state_;
}

QStringList LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(const QString& line) const {
    return lines().contains(line);
}

void point_source(const QString& class_key, const QString& field, const QString& address) {
    const QString key = QStringLiteral("sources/%1_%2").arg(class_key, field);
    if (address.isEmpty())
        settings().remove(key); // back to the shipped default
    else
        settings().set_value(key, address);
}

QString fixture_path(const QString& relative) {
    return QStringLiteral(QUILLORA_FIXTURES "/") + relative;
}

} // namespace test_support
