#pragma once

// Stand-ins for the download pipeline's collaborators: a source adapter that writes the text file at once and
// answers as told, and converter programs (small shell scripts) in a resource folder of their own.

#include "Adapter/SourceAdapter.h"
#include "com/Records.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace test_support {

// Runs the event loop until the condition holds or the time is up; gives the condition's last value.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 10000);

// The download history as stored, oldest last; a row that cannot be read comes back as an empty record, so that it
// fails the comparisons.
QList<DownloadRecord> download_history();

// What a fake adapter does when asked to download. An adapter copies the plan when it is made.
struct FakeDownloadPlan {
    QByteArray text = QByteArrayLiteral("\n第1章 开始\n\n   正文。\n\n");
    bool write_file = true;
    bool ok = true;
    std::optional<qint64> size; // the size answered; default: the text's size
    double seconds = 1.25;
    std::optional<QByteArray> cover;
    std::optional<QString> charset; // the whole book's charset
    QList<double> numbers;          // sent on the number sink while the file is written
    QStringList texts;              // sent on the text sink while the file is written
    QStringList errors;             // sent on the error sink before the answer
    bool has_download = true;
    bool until_stopped = false; // runs until its stop flag is set (at most 10 s), then fails as a stopped transfer
    bool held = false;          // waits for FakeSource::release (at most 10 s) after the sinks, before the answer
    std::function<void()> before_answer;
    std::optional<BookInfo> book; // what read_online answers; absent: a failure
};

// Registers fake adapters for a source (by its display name) in a family while it lives.
class FakeSource {
public:
    explicit FakeSource(const QString& display_name = QStringLiteral("下书网"), const QString& family = DOWN_SOURCE);
    ~FakeSource();
    FakeSource(const FakeSource&) = delete;
    FakeSource& operator=(const FakeSource&) = delete;

    // Read when an adapter is made; change it between tasks, not while one is being made.
    FakeDownloadPlan plan;

    int made() const;            // adapters made
    int running() const;         // downloads begun
    int finished() const;        // downloads answered
    QList<int> chapters() const; // N of each newest-chapters download, in order
    QStringList folders() const; // the folder of each download, in order
    // Lets the held downloads go on, one more each call (in the order they began).
    void release();

    struct State;

private:
    QString family_;
    QString class_name_;
    std::shared_ptr<State> state_;
};

// Converter programs that write what the real ones would, in a resource folder of their own (the resource folder
// is restored when this goes). kaf-cli writes BASE.epub, and BASE.azw3 unless asked for epub, copies the cover it
// is given to seen_cover.bin and its arguments to args.txt; kindlegen writes BASE.mobi beside the epub.
class FakeConverterTools {
public:
    enum class Kaf { Succeeds, Fails, ReportsSuccessWithoutFile, WaitsForGo };
    enum class Kindle { Succeeds, WritesNothing, Missing };

    explicit FakeConverterTools(Kaf kaf = Kaf::Succeeds, Kindle kindle = Kindle::Succeeds);
    ~FakeConverterTools();

    // The converter folder, without a trailing separator.
    QString folder() const;
    QStringList kaf_arguments() const;
    QByteArray seen_cover() const;
    // Names in the converter folder other than the tools' own files.
    QStringList leftovers() const;
    // Lets a kaf-cli that waits for it finish.
    void go();

private:
    QTemporaryDir resources_;
};

} // namespace test_support
