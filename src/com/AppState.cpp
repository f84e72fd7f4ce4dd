/*
 * Keeps process-wide state behind free functions. One mutex guards the source family and all
 * speech state, while the bookshelf flag is an atomic outside it. Getters return copies made under
 * the lock, except engine(), which hands out a bare pointer.
 */
#include "com/AppState.h"

#include <atomic>
#include <mutex>

namespace {

struct SpeechState {
    std::unique_ptr<SpeechEngine> engine;
    QStringList voices_item;
    QMap<QString, QString> voice_list;
    bool voice_flag = true;
    QString problem; // why there is no read-aloud, in the engine's words
};

// A static inside a function is built at its first use, so the state is ready even for a caller
// that runs during static initialisation.
std::mutex& state_mutex() {
    static std::mutex mutex;
    return mutex;
}

QString& prefix() {
    static QString family;
    return family;
}

std::atomic<bool> book_shelf_flag{false};

SpeechState& speech() {
    static SpeechState state;
    return state;
}

} // namespace

void set_value(const QString& family) {
    std::lock_guard lock(state_mutex());
    prefix() = family;
}

QString get_value() {
    std::lock_guard lock(state_mutex());
    return prefix();
}

void set_thread_safe_value(bool value) {
    book_shelf_flag = value;
}

bool get_thread_safe_value() {
    return book_shelf_flag;
}

SpeechEngine* engine() {
    std::lock_guard lock(state_mutex());
    // The lock covers only reading the pointer. Ownership stays here, so the pointer is valid
    // until set_engine replaces the engine.
    return speech().engine.get();
}

QStringList voices_item() {
    std::lock_guard lock(state_mutex());
    return speech().voices_item;
}

QMap<QString, QString> voice_list() {
    std::lock_guard lock(state_mutex());
    return speech().voice_list;
}

bool voice_flag() {
    std::lock_guard lock(state_mutex());
    return speech().voice_flag;
}

// Speech state is left as it is. set_value takes the mutex itself, and std::mutex is not
// recursive, so this must not be called with the lock held.
void reset_process_state() {
    set_thread_safe_value(false);
    set_value(QString());
}

void set_voice_flag(bool flag) {
    std::lock_guard lock(state_mutex());
    speech().voice_flag = flag;
    if (flag)
        speech().problem.clear();
}

QString take_speech_problem() {
    std::lock_guard lock(state_mutex());
    QString problem;
    // The swap reads and clears in one locked step, so two callers cannot both get the reason.
    problem.swap(speech().problem);
    return problem;
}

void set_speech_problem(const QString& problem) {
    std::lock_guard lock(state_mutex());
    speech().problem = problem;
}

void set_engine(std::unique_ptr<SpeechEngine> new_engine) {
    std::unique_ptr<SpeechEngine> old;
    {
        std::lock_guard lock(state_mutex());
        old = std::move(speech().engine);
        speech().engine = std::move(new_engine);
    }
    // The old engine ends outside the lock: ending espeak-ng may wait for speech in progress.
    old.reset();
}

void set_voices(const QStringList& names, const QMap<QString, QString>& ids_by_name) {
    std::lock_guard lock(state_mutex());
    speech().voices_item = names;
    speech().voice_list = ids_by_name;
}
