// Converts a generated 10 MB novel of 3,000 chapters (30 volumes) to EPUB with our kaf-cli, and the same text with
// calibre's ebook-convert as the reference, and prints wall time, CPU time, chapters per second and peak memory
// of each side by side.
//
// Then: the floor of packing, gzip -6 on the same text, and the ratio of kaf-cli's EPUB to it (the goal: at most
// 2.5 times, judged on CPU time, as the machine may be shared);
// a text without a single line break (--flat-mb megabytes, 200 by default; 0 skips it), one paragraph that the
// book spreads over many pages, with its wall time, CPU time and peak memory;
// a text without line breaks (--one-line-mb, 40 by default; 0 skips it) made into EPUB alone and into EPUB and azw3,
// with the ratio of the two (the goal: the azw3 in about the time of the EPUB);
// texts of a quarter of --headings and of --headings chapter headings (1,000,000 by default; 0 skips them), each
// with a line of text, with time per thousand headings and peak memory, which grow linearly.
//
// Usage: kaf_cli_bench [--runs N] [--no-reference] [--flat-mb N] [--one-line-mb N] [--headings N]

#include "NovelBench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace novel_bench;

// Paragraphs run together without line breaks, as a text that lost its line ends comes.
QByteArray generate_flat_text(qint64 bytes) {
    QRandomGenerator random(20240602);
    QByteArray unit;
    while (unit.size() < 64 * 1024)
        unit += paragraph(random).toUtf8();
    QByteArray text;
    text.reserve(static_cast<int>(bytes + unit.size()));
    while (text.size() < bytes)
        text += unit;
    return text;
}

void print_row(const char* name, const Measure& m, int chapters) {
    if (!m.ran) {
        std::printf("%-22s  failed (see its output in the work folder)\n", name);
        return;
    }
    std::printf("%-22s %9.3f %9.3f %13.0f %10.1f\n", name, m.wall_seconds, m.cpu_seconds, chapters / m.wall_seconds,
                m.peak_mb);
}

// Converts the text without line breaks once and prints its figures.
bool run_flat_text(const QString& kaf_cli, int megabytes) {
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("flat.txt"));
    {
        const QByteArray text = generate_flat_text(qint64(megabytes) * 1024 * 1024);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
    }
    std::printf("\nflat text: %d MB without a line break\n", megabytes);
    std::printf("%-22s %9s %9s %13s %10s\n", "converter", "wall s", "cpu s", "text MB/s", "peak MB");
    const Measure m =
        measure({kaf_cli, QStringLiteral("-filename"), path, QStringLiteral("-format"), QStringLiteral("epub")},
                work.path(), work.filePath(QStringLiteral("flat.out")));
    if (!m.ran) {
        std::printf("%-22s  failed\n", "kaf-cli (ours)");
        return false;
    }
    std::printf("%-22s %9.3f %9.3f %13.1f %10.1f\n", "kaf-cli (ours)", m.wall_seconds, m.cpu_seconds,
                megabytes / m.wall_seconds, m.peak_mb);
    std::printf("kaf-cli EPUB: %.1f MB\n", QFileInfo(work.filePath(QStringLiteral("flat.epub"))).size() / 1048576.0);
    return true;
}

constexpr double PACKING_GOAL = 2.5;

// gzip -6 on the novel, the best of runs, and kaf-cli's EPUB against it.
void run_gzip_floor(const QString& novel_path, const QString& folder, int runs, const Measure& ours) {
    const QString gzip = QStandardPaths::findExecutable(QStringLiteral("gzip"));
    if (gzip.isEmpty()) {
        std::printf("\ngzip is not installed: no packing floor\n");
        return;
    }
    Measure best;
    for (int i = 0; i < runs; ++i) {
        const Measure m = measure({gzip, QStringLiteral("-6"), QStringLiteral("-c"), novel_path}, folder,
                                  QDir(folder).filePath(QStringLiteral("novel.txt.gz")));
        if (!best.ran || m.cpu_seconds < best.cpu_seconds)
            best = m;
    }
    std::printf("\n%-22s %9.3f %9.3f\n", "gzip -6 (same text)", best.wall_seconds, best.cpu_seconds);
    const double cpu_ratio = ours.cpu_seconds / qMax(best.cpu_seconds, 0.001);
    std::printf("kaf-cli EPUB / gzip -6: %.2fx CPU, %.2fx wall (goal <= %.1fx CPU: %s)\n", cpu_ratio,
                ours.wall_seconds / qMax(best.wall_seconds, 0.001), PACKING_GOAL,
                cpu_ratio <= PACKING_GOAL ? "met" : "MISSED");
}

bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The same text without line breaks to EPUB, and to EPUB and azw3 (the azw3 run makes both).
bool run_one_line(const QString& kaf_cli, int megabytes) {
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("one-line.txt"));
    if (!write_file(path, generate_flat_text(qint64(megabytes) * 1024 * 1024)))
        return false;
    std::printf("\none line: %d MB without a line break\n", megabytes);
    std::printf("%-22s %9s %9s %10s\n", "format", "wall s", "cpu s", "peak MB");
    Measure results[2];
    const char* formats[] = {"epub", "azw3"};
    for (int i = 0; i < 2; ++i) {
        results[i] = measure(
            {kaf_cli, QStringLiteral("-filename"), path, QStringLiteral("-format"), QString::fromLatin1(formats[i])},
            work.path(), work.filePath(QStringLiteral("one-line.out")));
        if (!results[i].ran) {
            std::printf("%-22s  failed\n", formats[i]);
            return false;
        }
        std::printf("%-22s %9.3f %9.3f %10.1f\n", i == 0 ? "epub" : "epub + azw3", results[i].wall_seconds,
                    results[i].cpu_seconds, results[i].peak_mb);
    }
    std::printf("azw3 alone / epub: %.2fx CPU\n",
                (results[1].cpu_seconds - results[0].cpu_seconds) / qMax(results[0].cpu_seconds, 0.001));
    return true;
}

QByteArray headings_text(int headings) {
    QByteArray text;
    text.reserve(headings * 30);
    for (int i = 1; i <= headings; ++i)
        text += "\xE7\xAC\xAC" + QByteArray::number(i) +
                "\xE7\xAB\xA0\n\xE3\x80\x80\xE3\x80\x80\xE9\xA3\x8E\xE8\xB5\xB7\xE3\x80\x82\n"; // 第N章, 　　风起。
    return text;
}

// A quarter of the headings and all of them, to EPUB: the time per thousand headings and the memory stay in step.
bool run_headings(const QString& kaf_cli, int headings) {
    std::printf("\nchapter headings, each with a line of text (EPUB)\n");
    std::printf("%-12s %9s %9s %14s %10s %14s\n", "headings", "wall s", "cpu s", "cpu ms/1000", "peak MB",
                "KB/heading");
    for (const int count : {headings / 4, headings}) {
        QTemporaryDir work;
        const QString path = work.filePath(QStringLiteral("headings.txt"));
        if (!write_file(path, headings_text(count)))
            return false;
        const Measure m =
            measure({kaf_cli, QStringLiteral("-filename"), path, QStringLiteral("-format"), QStringLiteral("epub")},
                    work.path(), work.filePath(QStringLiteral("headings.out")));
        if (!m.ran) {
            std::printf("%-12d  failed\n", count);
            return false;
        }
        std::printf("%-12d %9.3f %9.3f %14.2f %10.1f %14.2f\n", count, m.wall_seconds, m.cpu_seconds,
                    m.cpu_seconds * 1e6 / count, m.peak_mb, m.peak_mb * 1024 / count);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool reference = true;
    int flat_megabytes = 200;
    int one_line_megabytes = 40;
    int headings = 1000000;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--runs") && i + 1 < argc)
            runs = qMax(1, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (argument == QLatin1String("--no-reference"))
            reference = false;
        else if (argument == QLatin1String("--flat-mb") && i + 1 < argc)
            flat_megabytes = qMax(0, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (argument == QLatin1String("--one-line-mb") && i + 1 < argc)
            one_line_megabytes = qMax(0, QString::fromLocal8Bit(argv[++i]).toInt());
        else if (argument == QLatin1String("--headings") && i + 1 < argc)
            headings = qMax(0, QString::fromLocal8Bit(argv[++i]).toInt());
    }

    const QString kaf_cli = QStringLiteral(QUILLORA_RESOURCES "/kaf-cli/kaf-cli");
    if (!QFile::exists(kaf_cli)) {
        std::printf("kaf-cli is not built: %s\n", qPrintable(kaf_cli));
        return 1;
    }
    QTemporaryDir work;
    const QString novel_path = work.filePath(QStringLiteral("novel.txt"));
    const qint64 novel_bytes = write_novel(novel_path);
    if (novel_bytes < 0)
        return 1;
    const int chapters = VOLUMES * CHAPTERS_PER_VOLUME;
    std::printf("novel: %.1f MB, %d chapters in %d volumes\n\n", novel_bytes / 1048576.0, chapters, VOLUMES);
    std::printf("%-22s %9s %9s %13s %10s\n", "converter", "wall s", "cpu s", "chapters/s", "peak MB");

    // The best of several runs: the machine is shared, and the best run is the tool's own time.
    Measure best;
    for (int i = 0; i < runs; ++i) {
        const Measure m =
            measure({kaf_cli, QStringLiteral("-author"), QStringLiteral("无名"), QStringLiteral("-filename"),
                     novel_path, QStringLiteral("-format"), QStringLiteral("epub")},
                    work.path(), work.filePath(QStringLiteral("kaf-cli.out")));
        if (!m.ran || !best.ran || m.cpu_seconds < best.cpu_seconds)
            best = m;
        if (!m.ran)
            break;
    }
    print_row("kaf-cli (ours)", best, chapters);
    QFile report(work.filePath(QStringLiteral("kaf-cli.out")));
    if (report.open(QIODevice::ReadOnly))
        std::printf("%-22s  %s", "", report.readAll().split('\n').value(1).constData()); // "找到N章，分M卷"
    std::printf("\n");
    std::fflush(stdout);

    const QString calibre = QStandardPaths::findExecutable(QStringLiteral("ebook-convert"));
    if (!reference) {
        std::printf("%-22s  skipped (--no-reference)\n", "calibre ebook-convert");
    } else if (calibre.isEmpty()) {
        std::printf("%-22s  not installed (Debian package calibre)\n", "calibre ebook-convert");
    } else {
        const Measure m = measure({calibre, novel_path, work.filePath(QStringLiteral("reference.epub")),
                                   QStringLiteral("--input-encoding"), QStringLiteral("utf-8")},
                                  work.path(), work.filePath(QStringLiteral("calibre.out")));
        print_row("calibre ebook-convert", m, chapters);
    }
    const QFileInfo epub(work.filePath(QStringLiteral("novel.epub")));
    std::printf("\nkaf-cli EPUB: %.1f MB\n", epub.size() / 1048576.0);
    if (best.ran)
        run_gzip_floor(novel_path, work.path(), runs, best);
    const bool flat_ran = flat_megabytes == 0 || run_flat_text(kaf_cli, flat_megabytes);
    const bool one_line_ran = one_line_megabytes == 0 || run_one_line(kaf_cli, one_line_megabytes);
    const bool headings_ran = headings == 0 || run_headings(kaf_cli, headings);
    return best.ran && flat_ran && one_line_ran && headings_ran ? 0 : 1;
}
