#pragma once

// A download's progress on standard error: on a terminal one bar redrawn in place (megabytes received for a whole
// book, chapters done of N for the newest chapters); elsewhere plain lines (one per whole megabyte, one per
// chapter), so a log file stays readable.

#include "Threads/ChapterPace.h"
#include "cli/Client.h"

#include <QObject>
#include <QString>
#include <QStringList>

class DownloadProgress : public QObject {
    Q_OBJECT
public:
    // chapters: N for the newest N chapters, 0 for a whole book.
    DownloadProgress(ClientIo& io, int chapters);

public Q_SLOTS:
    void megabytes(double received);
    void chapter_done(const QString& line);
    // A whole book chapter by chapter: chapters finished of those asked for, with the speed and the time left.
    void chapters(int done, int total, int failed);
    // The completeness report after a whole book, one line each.
    void report(const QStringList& lines);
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
    ChapterPace pace_;
    int tenths_written_ = 0; // lines written off a terminal: one per tenth of the chapters
};
