#pragma once

// A download's progress on standard error: on a terminal one bar redrawn in place (megabytes received for a whole
// book, chapters done of N for the newest chapters); elsewhere plain lines (one per whole megabyte, one per
// chapter), so a log file stays readable.

#include "cli/Client.h"

#include <QObject>
#include <QString>

class DownloadProgress : public QObject {
    Q_OBJECT
public:
    // chapters: N for the newest N chapters, 0 for a whole book.
    DownloadProgress(ClientIo& io, int chapters);

public Q_SLOTS:
    void megabytes(double received);
    void chapter_done(const QString& line);
    void converting(bool started);
    // Ends the bar's line, if one was drawn.
    void end();

private:
    void draw(const QString& text);
    void write_line(const QString& text);

    ClientIo& io_;
    int chapters_;
    int chapters_done_ = 0;
    int whole_megabytes_ = 0; // the last whole megabyte written as a line
    bool bar_open_ = false;
};
