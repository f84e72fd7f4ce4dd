/*
 * Runs downloads without a network or real converters. FakeSource registers a factory whose
 * adapters copy its plan and report into a State they share with it, so a test can count, hold and
 * release downloads that run on other threads. FakeConverterTools writes shell scripts into a
 * temporary resource folder and points the program at it; the scripts leave files behind that its
 * getters read back. wait_until ties the two sides together by polling a condition while the
 * calling thread's events are still delivered.
 */
#include "support/DownloadTestKit.h"

#include "Adapter/SafeFileName.h"
#include "Sources/Registry.h"
#include "Threads/DownloadHistory.h"
#include "Util/Util.h"
#include "com/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace test_support {

QList<DownloadRecord> download_history() {
    QList<DownloadRecord> records;
    // Gives exactly one record for each stored row, readable or not, so positions and counts match
    // the stored list.
    for (const SettingsRow& row : settings().rows(DOWNLOAD_HISTORY_KEY))
        records.append(DownloadRecord::from_row(row).value_or(DownloadRecord{}));
    return records;
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        // The condition is tried once more after the deadline, so a change that came in during the
        // last sleep still counts.
        if (deadline.hasExpired())
            return condition();
        // Signals queued for this thread are delivered only while its events are processed;
        // without this call a condition that depends on such a slot would never come true. The
        // short sleep after it keeps the loop from using a whole processor.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// ---- The fake adapter ---------------------------------------------------------------------------------------

struct FakeSource::State {
    // Guards all the fields below, which adapters on download threads change while the test thread
    // reads them.
    std::mutex mutex;
    std::condition_variable changed;
    int made = 0;
    // Only ever goes up: end() adds to finished and leaves this alone, so the downloads in
    // progress are running minus finished.
    int running = 0;
    int finished = 0;
    int held = 0; // downloads that began held
    int released = 0;
    QList<int> chapters;
    QStringList folders;
};

namespace {

// Upper bound for held and until_stopped downloads, so a test that forgets to release or stop one
// ends instead of hanging.
constexpr auto kLongest = std::chrono::seconds(10);

class FakeDownloadAdapter : public SourceAdapter {
public:
    FakeDownloadAdapter(AdapterSinks sinks, FakeDownloadPlan plan, std::shared_ptr<FakeSource::State> state,
                        QString display_name)
        : SourceAdapter(std::move(sinks)), plan_(std::move(plan)), state_(std::move(state)),
          display_name_(std::move(display_name)) {}

    QString class_name() const override { return display_name_; }
    SearchAnswer search(const QString&, int, const ExtendParam&) override { return {}; }
    std::optional<BookAnswer> read_online(const BookRef&) override {
        std::optional<BookAnswer> answer(std::in_place);
        if (plan_.book) {
            answer->info = *plan_.book;
            answer->cover = plan_.cover;
        } else {
            answer->info = Failure{QStringLiteral("没有这本书")};
        }
        return answer;
    }
    bool has_download() const override { return plan_.has_download; }

    LatestDownloadResult latest_download(const QString& path, const BookRef& values, int chapter) override {
        if (!work(path, chapter, latest_file_path(path, values.title, chapter)))
            return {};
        return {true, answered_size(), plan_.seconds, plan_.cover};
    }
    DownloadResult download(const QString& path, const BookRef& values) override {
        // The chapter -1 marks a whole-book download, which begin() leaves out of the list of
        // chapters.
        if (!work(path, -1, whole_book_file_path(path, values.title)))
            return {};
        return {true, answered_size(), plan_.seconds, plan_.cover, plan_.charset};
    }

private:
    qint64 answered_size() const { return plan_.size.value_or(plan_.text.size()); }

    // The download's turn among the held ones.
    int begin(const QString& path, int chapter) {
        std::lock_guard lock(state_->mutex);
        if (chapter >= 0)
            state_->chapters.append(chapter);
        state_->folders.append(path);
        ++state_->running;
        state_->changed.notify_all();
        // The old value of held is the turn: the first held download gets 0, the second 1.
        // Downloads that are not held get -1 and use up no turn.
        return plan_.held ? state_->held++ : -1;
    }
    void end() {
        std::lock_guard lock(state_->mutex);
        ++state_->finished;
        state_->changed.notify_all();
    }

    // Plays the plan in a fixed order: errors, file, numbers, texts, the wait for release, the
    // wait for the stop flag, before_answer, then the count of finished downloads. The result is
    // false if the plan says so or the download ran until stopped, and the callers then return an
    // empty result.
    bool work(const QString& path, int chapter, const QString& file_path) {
        const int turn = begin(path, chapter);
        for (const QString& error : plan_.errors)
            emit_error(error);
        if (plan_.write_file) {
            // The file is closed at the end of this block, so its text is on disk before the first
            // number or text is sent.
            QFile file(file_path);
            if (file.open(QIODevice::WriteOnly))
                file.write(plan_.text);
        }
        for (double number : plan_.numbers)
            emit_number(number);
        for (const QString& text : plan_.texts)
            emit_text(text);
        if (plan_.held) {
            std::unique_lock lock(state_->mutex);
            // Turn 0 goes on once released is 1, turn 1 once it is 2. A release() made before the
            // download gets here counts too, because the number is compared and not just the
            // wake-up.
            state_->changed.wait_for(lock, kLongest, [&] { return state_->released > turn; });
        }
        bool stopped = false;
        if (plan_.until_stopped) {
            const auto until = std::chrono::steady_clock::now() + kLongest;
            while (!stop && std::chrono::steady_clock::now() < until)
                QThread::msleep(2);
            stopped = true;
        }
        // Runs with the state's mutex free, so the hook may call FakeSource's getters, and before
        // end(), so finished() does not yet include this download.
        if (plan_.before_answer)
            plan_.before_answer();
        end();
        return plan_.ok && !stopped;
    }

    FakeDownloadPlan plan_;
    std::shared_ptr<FakeSource::State> state_;
    QString display_name_;
};

} // namespace

FakeSource::FakeSource(const QString& display_name, const QString& family)
    : family_(family), class_name_(WEBSITES(display_name)), state_(std::make_shared<State>()) {
    std::shared_ptr<State> state = state_;
    // The factory reads plan through this object each time it makes an adapter, but holds the
    // state by shared pointer, so an adapter that outlives the FakeSource can still report.
    register_adapter_for_tests(family_, class_name_, [this, state, display_name](AdapterSinks sinks) {
        {
            std::lock_guard lock(state->mutex);
            ++state->made;
        }
        return std::make_unique<FakeDownloadAdapter>(std::move(sinks), plan, state, display_name);
    });
}

FakeSource::~FakeSource() {
    // Passes an empty factory under the same family and class name, since the one registered by
    // the constructor points to this object.
    register_adapter_for_tests(family_, class_name_, {});
}

int FakeSource::made() const {
    std::lock_guard lock(state_->mutex);
    return state_->made;
}

int FakeSource::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

int FakeSource::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

QList<int> FakeSource::chapters() const {
    std::lock_guard lock(state_->mutex);
    return state_->chapters;
}

QStringList FakeSource::folders() const {
    std::lock_guard lock(state_->mutex);
    return state_->folders;
}

void FakeSource::release() {
    std::lock_guard lock(state_->mutex);
    ++state_->released;
    // Wakes all waiters because each one checks its own turn; waking a single one might pick a
    // download whose turn has not come.
    state_->changed.notify_all();
}

// ---- The fake converter programs --------------------------------------------------------------------------------

namespace {

const QStringList kToolFiles = {QStringLiteral("kaf-cli"), QStringLiteral("no_img.png"), QStringLiteral("args.txt"),
                                QStringLiteral("seen_cover.bin"), QStringLiteral("go")};

// Builds the script from parts. It saves its arguments one per line before the loop shifts them
// away, and takes the output name from the input: book.txt gives the base name book. Files go to
// the current folder, so the caller has to start it in the converter folder for the getters to
// find them.
QByteArray kaf_cli_script(FakeConverterTools::Kaf kaf) {
    QByteArray script = "#!/bin/sh\n"
                        "printf '%s\\n' \"$@\" > args.txt\n"
                        "while [ $# -gt 0 ]; do\n"
                        "  case \"$1\" in\n"
                        "    -filename) file=\"$2\"; shift ;;\n"
                        "    -format) format=\"$2\"; shift ;;\n"
                        "    -cover) cover=\"$2\"; shift ;;\n"
                        "    -author) shift ;;\n"
                        "  esac\n"
                        "  shift\n"
                        "done\n"
                        "base=$(basename \"$file\" .txt)\n"
                        "if [ -n \"$cover\" ]; then cp \"$cover\" seen_cover.bin; fi\n";
    using Kaf = FakeConverterTools::Kaf;
    // Checks for the file 1000 times with 0.01 s between, so about 10 seconds at the least, then
    // carries on without it.
    if (kaf == Kaf::WaitsForGo)
        script += "i=0; while [ ! -f go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done\n";
    // The closing echo makes the script exit with 0, so this failure shows only in the printed
    // message and the absent files.
    if (kaf == Kaf::Fails)
        return script + "echo '出错了'\n";
    if (kaf != Kaf::ReportsSuccessWithoutFile)
        script += "printf 'epub of %s' \"$base\" > \"$base.epub\"\n"
                  "if [ \"$format\" != epub ]; then printf 'azw3 of %s' \"$base\" > \"$base.azw3\"; fi\n";
    return script + "echo \"$base 转换完成\"\n";
}

QByteArray kindlegen_script(FakeConverterTools::Kindle kindle) {
    QByteArray script = "#!/bin/sh\n";
    // Swaps the ending of its first argument: dir/book.epub gives dir/book.mobi. Otherwise the
    // script is just its first line and writes nothing.
    if (kindle == FakeConverterTools::Kindle::Succeeds)
        script += "printf 'mobi' > \"${1%.epub}.mobi\"\n";
    return script;
}

void write_program(const QString& path, const QByteArray& body) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(body);
    file.close();
    // A newly created file is not executable, so the owner's right to run it has to be added.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

FakeConverterTools::FakeConverterTools(Kaf kaf, Kindle kindle) {
    write_program(resources_.filePath(QStringLiteral("kaf-cli/kaf-cli")), kaf_cli_script(kaf));
    if (kindle != Kindle::Missing)
        write_program(resources_.filePath(QStringLiteral("kindlegen/kindlegen")), kindlegen_script(kindle));
    QFile::copy(QStringLiteral(QUILLORA_RESOURCES "/kaf-cli/no_img.png"),
                resources_.filePath(QStringLiteral("kaf-cli/no_img.png")));
    // Comes last, when the folder already holds the programs and the picture.
    set_resource_dir(resources_.path());
}

FakeConverterTools::~FakeConverterTools() {
    // Returns to the built-in folder, not to the one set before, so only one of these objects
    // should be alive at a time.
    set_resource_dir(QStringLiteral(QUILLORA_RESOURCES));
}

QString FakeConverterTools::folder() const {
    return resources_.filePath(QStringLiteral("kaf-cli"));
}

QStringList FakeConverterTools::kaf_arguments() const {
    QStringList lines = QString::fromUtf8(read_bytes(folder() + QStringLiteral("/args.txt"))).split('\n');
    // Each argument ends in a line break, so splitting leaves an empty last piece: "a\nb\n" gives
    // a, b and an empty text. If the script never ran, the one empty piece is removed and the list
    // is empty.
    lines.removeLast();
    return lines;
}

QByteArray FakeConverterTools::seen_cover() const {
    return read_bytes(folder() + QStringLiteral("/seen_cover.bin"));
}

QStringList FakeConverterTools::leftovers() const {
    QStringList names = QDir(folder()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& tool_file : kToolFiles)
        names.removeAll(tool_file);
    return names;
}

void FakeConverterTools::go() {
    // Opening for writing creates the file, and the script tests only that it exists, so it stays
    // empty.
    QFile file(folder() + QStringLiteral("/go"));
    if (file.open(QIODevice::WriteOnly))
        file.close();
}

} // namespace test_support
