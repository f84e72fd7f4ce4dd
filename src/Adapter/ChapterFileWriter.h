#pragma once

#include <QString>

// Writes the newest-chapters file: opened, written and closed around each write; created empty by the first.
// No-break spaces are written as blanks.
class ChapterFileWriter {
public:
    explicit ChapterFileWriter(QString file_path) : path_(std::move(file_path)) {}
    void write(const QString& text); // throws SourceError when the file cannot be written
    const QString& path() const { return path_; }
    // Whether a chapter was written by this writer (the file is new from its first write on).
    bool created() const { return created_; }

private:
    QString path_;
    bool created_ = false;
};
