#pragma once

#include "Threads/DownloadTaskBase.h"

#include <memory>

// Downloads the newest N chapters of a book into one UTF-8 text file, converts it to the chosen format and records
// it.
class LatestDownloadThread final : public DownloadTaskBase {
    Q_OBJECT
public:
    // Waits for a running flow here, before this class's part of the object is gone.
    ~LatestDownloadThread() override;

    // A task for the book's source, or nothing when the current family has no adapter for that source (the caller
    // then shows source_not_available_text). The adapter is made here, on the window thread.
    static std::unique_ptr<LatestDownloadThread> create(const BookRef& entity, const QString& file_format,
                                                        const QString& path, int chapter, QObject* parent = nullptr);

    int chapter() const { return chapter_; }

Q_SIGNALS:
    // One line per chapter, as the adapter reports it.
    void text_signal(const QString& text);

protected:
    Saved save_text() override;
    QString text_file_path() const override;
    std::optional<QString> source_encoding(const Saved& saved) const override;
    QString book_words() const override;

private:
    LatestDownloadThread(const BookRef& entity, const QString& file_format, const QString& path, int chapter,
                         QObject* parent);

    int chapter_;
};
