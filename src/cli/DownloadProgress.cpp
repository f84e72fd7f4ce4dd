/*
 * Turns a running download's signals into text on err. On a terminal the progress slots call draw,
 * which leaves the cursor on an unfinished line and sets bar_open_; elsewhere they call
 * write_line, some only when a counter has moved far enough. Whatever prints a full line after a
 * bar must call end() first, as report and converting do, or its text would land on the bar's
 * line.
 */
#include "cli/DownloadProgress.h"

#include "cli/TextTable.h"

namespace {

constexpr int kBarCells = 30;
constexpr int kWidestLine = 100; // cells a redrawn line may take on a terminal

QString bar(int done, int total) {
    // Integer division rounds down: 7 of 20 gives 210 / 20 = 10 filled cells and 20 empty ones.
    // qMin keeps the second repeat count from going negative when done exceeds total.
    const int filled = total > 0 ? qMin(kBarCells, done * kBarCells / total) : 0;
    return QLatin1Char('[') + QString(filled, QLatin1Char('#')) + QString(kBarCells - filled, QLatin1Char('-')) +
           QLatin1Char(']');
}

// The line cut to what one terminal line shows, so "\r" redraws it in place.
QString fitted(const QString& text) {
    QString line;
    for (const QChar character : text) {
        if (display_width(line + character) > kWidestLine)
            break;
        line += character;
    }
    return line;
}

} // namespace

DownloadProgress::DownloadProgress(ClientIo& io, int chapters) : io_(io), chapters_(chapters) {}

void DownloadProgress::megabytes(double received) {
    if (io_.err_is_terminal) {
        draw(QStringLiteral("下载中：%1 MB").arg(received, 0, 'f', 2));
        return;
    }
    const int whole = static_cast<int>(received);
    // A jump from 1.9 to 4.2 writes one line, for 4; nothing is written below 1.
    if (whole > whole_megabytes_) {
        whole_megabytes_ = whole;
        write_line(QStringLiteral("已下载 %1 MB").arg(whole));
    }
}

void DownloadProgress::chapter_done(const QString& line) {
    ++chapters_done_;
    if (io_.err_is_terminal)
        draw(QStringLiteral("%1 %2/%3 章 %4")
                 .arg(bar(chapters_done_, chapters_))
                 .arg(chapters_done_)
                 .arg(chapters_)
                 .arg(line));
    else
        write_line(line);
}

void DownloadProgress::chapters(int done, int total, int failed) {
    pace_.note(done);
    QString text = QStringLiteral("%1/%2 章").arg(done).arg(total);
    if (failed > 0)
        text += QStringLiteral("，失败 %1").arg(failed);
    const QString pace = pace_.words(total);
    if (!pace.isEmpty())
        text += QStringLiteral("，") + pace;
    if (io_.err_is_terminal) {
        draw(bar(done, total) + QLatin1Char(' ') + text);
        return;
    }
    const int tenths = total > 0 ? done * 10 / total : 10;
    // With 250 chapters, 24 done gives 240 / 250 = 0 and stays silent, while 25 gives 1 and writes
    // a line.
    if (tenths > tenths_written_ || done == total) {
        tenths_written_ = tenths;
        write_line(text);
    }
}

void DownloadProgress::report(const QStringList& lines) {
    end();
    for (const QString& line : lines)
        write_line(line);
}

void DownloadProgress::converting(bool) {
    end();
    write_line(QStringLiteral("正在转换格式……"));
}

void DownloadProgress::end() {
    if (!bar_open_)
        return;
    io_.err << '\n';
    io_.err.flush();
    bar_open_ = false;
}

void DownloadProgress::draw(const QString& text) {
    // "\r" back to the line's start, the text, and "\x1b[K" clears what a longer earlier text left.
    io_.err << '\r' << fitted(text) << "\x1b[K";
    io_.err.flush();
    bar_open_ = true;
}

void DownloadProgress::write_line(const QString& text) {
    io_.err << text << '\n';
    io_.err.flush();
}
