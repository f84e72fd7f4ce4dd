#pragma once

// The flow the two download tasks share: the adapter saves the book as a text file in the download folder, the
// text is converted to the chosen format, the result lands in the download folder, temporary files go, the download
// history gets its row and one success message goes out. DownloadThread (whole book) and LatestDownloadThread
// (newest N chapters) differ only in the few hooks below.

#include "Adapter/SourceAdapter.h"
#include "ConvertFile/ConvertFile.h"
#include "Threads/DownloadOutcome.h"
#include "Threads/RunFence.h"
#include "com/Records.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <memory>
#include <optional>

class QTemporaryDir;

// A number of a size text or a message: rounded to two decimals, then written in its shortest form with at least
// one decimal (1.5, 2.0, 12.35, 0.0).
QString number_text(double value);
// Bytes as megabytes of 1048576 bytes, followed by "MB" ("1.5MB").
QString size_text(qint64 bytes);
// The no-cover image in the converter folder; it is never removed.
QString no_img_path();

class DownloadTaskBase : public QThread {
    Q_OBJECT
public:
    ~DownloadTaskBase() override;

    // Ends a running transfer: sets the adapter's stop flag. Safe from any thread; the task itself never checks it.
    void stop();

    const BookRef& entity() const { return entity_; }
    const QString& file_format() const { return file_format_; }
    const QString& path() const { return path_; }

Q_SIGNALS:
    // Every message that ends a download: the adapter's and the converter's failures and the task's success, each
    // marked as what it is.
    void msg_signal(const DownloadOutcome& outcome);
    // Always true: the conversion to an e-book starts now.
    void bool_signal(bool converting);

protected:
    // What the adapter answered, in one shape for both twins.
    struct Saved {
        bool ok = false;
        qint64 size = 0;
        double seconds = 0;
        std::optional<QByteArray> cover;
        std::optional<QString> encoding; // of the saved text; absent means UTF-8
    };

    DownloadTaskBase(const BookRef& entity, const QString& file_format, const QString& path, QObject* parent);

    // Makes the adapter of the book's source in the current family; the error sink is always msg_signal.
    void make_client(AdapterSinks sinks);
    bool has_client() const { return client_ != nullptr; }
    SourceAdapter& client() { return *client_; }

    // The folder the adapter saves into and the conversions work in: a hidden folder inside the download folder,
    // removed with everything in it when the run ends. Only finished files leave it, under free names.
    QString work_folder() const;

    // Asks the adapter to save the text file into the work folder.
    virtual Saved save_text() = 0;
    // The adapter's text file: the work folder, "/", the base name, ".txt".
    virtual QString text_file_path() const = 0;
    // The encoding the saved text is re-encoded from.
    virtual std::optional<QString> source_encoding(const Saved& saved) const = 0;
    // How the messages name the download: 《title》, or 《title》最新N章.
    virtual QString book_words() const = 0;

    void run() final;
    // Waits for the run to end; every destructor of the line calls it first.
    void wait_for_run();

private:
    void finish_text(const Saved& saved);
    void finish_ebook(const Saved& saved);
    bool make_ebook(const QString& cover);
    QString choose_cover(const std::optional<QByteArray>& cover_bytes) const;
    void fail(const QString& message);
    void succeed(const QString& message);
    void record(const QString& file_path, const QString& size);
    QString base_name() const;
    bool make_work_folder();
    // Moves a finished file into the download folder under the first free name of its series; empty on failure
    // (reported).
    QString deliver(const QString& file, const QString& name);
    // After a failed conversion the downloaded text is kept under a name that says it was not converted.
    void keep_unconverted_text();

    BookRef entity_;
    QString file_format_;
    QString record_note_; // added to the success message when the history could not keep the book
    QString path_;
    ConvertFile convert_;
    std::unique_ptr<SourceAdapter> client_;
    std::unique_ptr<QTemporaryDir> work_folder_; // made and removed by the run
    RunFence fence_;
};
