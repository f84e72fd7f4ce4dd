#pragma once

// A download that lands at a fixed name in the working folder. It is written into a new file of its own beside that
// name (created exclusively, so a link planted there is never followed), renamed onto the name once complete (the
// rename replaces whatever sits at the name, a link included, and never writes through it) and read back through the
// same open file, so what is read is what was written.

#include "Util/Result.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

class LandingFile {
public:
    explicit LandingFile(const QString& final_path);
    LandingFile(const LandingFile&) = delete;
    LandingFile& operator=(const LandingFile&) = delete;

    // Creates the new file beside the final name.
    Status open();
    bool write(const QByteArray& block);
    // Renames the complete file onto the final name.
    Status land();
    // The landed bytes from the start, read through the open file; more than max_bytes is a failure.
    Result<QByteArray> read_back(qint64 max_bytes);
    // Closes the file; a file that has not landed is removed.
    void close();

    // The final name without its folder, for messages (which never show local paths).
    QString shown_name() const;

private:
    QString final_path_;
    QTemporaryFile file_;
    bool landed_ = false;
};
