#pragma once

#include "Threads/DownloadTaskBase.h"

#include <memory>

// Downloads a whole book as the site serves it, converts it to the chosen format and records it.
class DownloadThread final : public DownloadTaskBase {
    Q_OBJECT
public:
    // Waits for a running flow here, before this class's part of the object is gone.
    ~DownloadThread() override;

    // A task for the book's source, or nothing when the current family has no adapter for that source that serves
    // whole books (the caller then shows source_not_available_text). The adapter is made here, on the window
    // thread; file_format is "txt_utf-8", "txt_utf-16", "txt_gbk", "epub", "azw3" or "mobi".
    static std::unique_ptr<DownloadThread> create(const BookRef& entity, const QString& file_format,
                                                  const QString& path, QObject* parent = nullptr);

Q_SIGNALS:
    // Megabytes of the book received so far.
    void number_signal(double megabytes);

protected:
    Saved save_text() override;
    QString text_file_path() const override;
    std::optional<QString> source_encoding(const Saved& saved) const override;
    QString book_words() const override;

private:
    DownloadThread(const BookRef& entity, const QString& file_format, const QString& path, QObject* parent);
};
