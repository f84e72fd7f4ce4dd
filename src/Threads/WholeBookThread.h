#pragma once

#include "Threads/DownloadTaskBase.h"
#include "Threads/WholeBookDownload.h"

#include <QStringList>

#include <memory>

// Downloads a whole book chapter by chapter through the chapter store (resuming what an earlier run saved), writes
// the text file from the store, converts it to the chosen format and records it. Serves every source whose chapters
// can be read, the reading family's above all.
class WholeBookThread final : public DownloadTaskBase {
    Q_OBJECT
public:
    ~WholeBookThread() override;

    // A task for the book's source, or nothing when the current family has no adapter for it. retry_failed asks
    // only for the chapters the last report named.
    static std::unique_ptr<WholeBookThread> create(const BookRef& entity, const QString& file_format,
                                                   const QString& path, ChapterRange range = {},
                                                   bool retry_failed = false, QObject* parent = nullptr);

    // The chapter store's file; default: beside the settings file. Set before start.
    void set_store_path(const QString& store_path) { store_path_ = store_path; }

Q_SIGNALS:
    // Chapters finished (saved or failed) of those asked for, and how many of them failed.
    void progress_signal(int done, int total, int failed);
    // The completeness report, after the chapters are fetched: its summary line first.
    void report_signal(const QStringList& lines);

protected:
    Saved save_text() override;
    QString text_file_path() const override;
    std::optional<QString> source_encoding(const Saved& saved) const override;
    QString book_words() const override;

private:
    WholeBookThread(const BookRef& entity, const QString& file_format, const QString& path, ChapterRange range,
                    bool retry_failed, QObject* parent);

    ChapterRange range_;
    bool retry_failed_;
    QString family_;
    QString store_path_;
    int missing_ = 0; // chapters of the range the file lacks, known once the text is saved
};
