/*
 * Builds a repeatable Chinese test novel and times one child process at a time. generate_novel
 * composes headings from chinese_number and filler from paragraph, all drawn from one fixed-seed
 * generator, and write_novel puts the bytes on disk as input for a converter. measure then runs a
 * given command to its end and turns the exit status and resource usage into a Measure. The two
 * halves share no state, so a caller writes the novel first and passes its path in the command.
 */
#pragma once

// What the converter benchmarks share: the generated 10 MB novel of 3,000 chapters in 30 volumes, and running a
// program as a child measured through wait4 (wall time, CPU time, peak memory).

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace novel_bench {

constexpr int VOLUMES = 30;
constexpr int CHAPTERS_PER_VOLUME = 100;
constexpr qint64 TARGET_BYTES = 10 * 1024 * 1024;

inline const QString COMMON = QStringLiteral(
    "的一是了我不人在他有这个上们来到时大地为子中你说生国年着就那和要她出也得里后自以会家可下而过天去能对小多然于心"
    "学么之都好看起发当没成只如事把还用第样道想作种开美总从无情己面最女但现前些所同日手又行意动方期它头经长儿回位分爱"
    "老因很给名法间斯知世什两次使身者被高已亲其进此话常与活正感见明问力理尔点文几定本公特做外孩相西果走将月十实向声车"
    "全信重三机工物气每并别真打太新比才便夫再书部水像眼等体却加电主界门利海受听表德少克代员许稜先口由死安写性马光白或"
    "住难望教命花结乐色更拉东神记处让母父应直字场平报友关放至张认接告入笑内英军候民岁往何度山觉路带万男边风解叫任金快");

// Holds for 0 to 9999, as only four decimal places are read. 1005 gives 一千零五: the two empty places
// leave a single 零, written just before the 5. Trailing zeros write nothing, so 20 gives 二十.
inline QString chinese_number(int n) {
    static const QString digits = QStringLiteral("零一二三四五六七八九");
    static const QString units[] = {QString(), QStringLiteral("十"), QStringLiteral("百"), QStringLiteral("千")};
    if (n == 0)
        return digits.left(1);
    QString text;
    bool pending_zero = false;
    for (int place = 3; place >= 0; --place) {
        int power = 1;
        for (int i = 0; i < place; ++i)
            power *= 10;
        const int digit = (n / power) % 10;
        if (digit == 0) {
            pending_zero = !text.isEmpty();
            continue;
        }
        if (pending_zero)
            text += digits.at(0);
        pending_zero = false;
        // A leading 一 is dropped before 十 only: 12 is 十二, but 112 is 一百一十二.
        if (!(digit == 1 && place == 1 && text.isEmpty()))
            text += digits.at(digit);
        text += units[place];
    }
    return text;
}

inline QString paragraph(QRandomGenerator& random) {
    // The upper bound is exclusive, so a paragraph has 20 to 119 characters besides its indent and
    // punctuation.
    const int length = random.bounded(20, 120);
    QString text = QStringLiteral("\u3000\u3000");
    for (int i = 0; i < length; ++i) {
        text += COMMON.at(random.bounded(COMMON.size()));
        if (i % 17 == 16)
            text += QChar(u'，');
    }
    return text + QChar(u'。');
}

inline QByteArray generate_novel() {
    QRandomGenerator random(20240601);
    // 10485760 / 3000 gives 3495 bytes for each chapter's body.
    const qint64 chapter_bytes = TARGET_BYTES / (VOLUMES * CHAPTERS_PER_VOLUME);
    QByteArray novel = QStringLiteral("基准之书\n作者：无名\n内容简介：一个很长的故事。\n\n").toUtf8();
    int chapter = 0;
    for (int volume = 1; volume <= VOLUMES; ++volume) {
        // mid(2, 4) skips the two-space indent and ends before the first comma, which follows 17
        // characters.
        novel += QStringLiteral("第%1卷 %2\n").arg(chinese_number(volume), paragraph(random).mid(2, 4)).toUtf8();
        for (int i = 0; i < CHAPTERS_PER_VOLUME; ++i) {
            ++chapter;
            // Odd chapters get Chinese numerals and even ones Arabic digits, so a converter meets
            // both heading forms.
            const QString number = chapter % 2 ? chinese_number(chapter) : QString::number(chapter);
            novel += QStringLiteral("第%1章 %2\n").arg(number, paragraph(random).mid(2, 6)).toUtf8();
            const qint64 start = novel.size();
            // Whole paragraphs are added until the quota is reached, so a body may overshoot by
            // part of one, and headings come on top.
            while (novel.size() - start < chapter_bytes)
                novel += paragraph(random).toUtf8() + '\n';
        }
    }
    return novel;
}

// Writes the generated novel to path; its size in bytes, or -1 when it could not be written.
inline qint64 write_novel(const QString& path) {
    const QByteArray novel = generate_novel();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(novel) != novel.size())
        return -1;
    return novel.size();
}

struct Measure {
    bool ran = false;
    double wall_seconds = 0;
    double cpu_seconds = 0;
    double peak_mb = 0;
};

// Runs a program in folder with its output in output_path, and measures it through wait4.
inline Measure measure(const QStringList& command, const QString& folder, const QString& output_path) {
    // argv points into these arrays, so they must stay alive and unchanged until execv.
    std::vector<QByteArray> owned;
    for (const QString& part : command)
        owned.push_back(QFile::encodeName(part));
    std::vector<char*> argv;
    for (QByteArray& part : owned)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    const QByteArray folder_name = QFile::encodeName(folder);
    const QByteArray output_name = QFile::encodeName(output_path);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before chdir, so a relative output_path is resolved against the caller's folder,
        // not the child's.
        const int output = open(output_name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(folder_name.constData()) != 0 || output < 0)
            _exit(126);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execv(argv[0], argv.data());
        // _exit leaves the parent's copied stdio buffers unflushed; 126 and 127 both end as ran ==
        // false.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();

    Measure result;
    result.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.wall_seconds = std::chrono::duration<double>(end - start).count();
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in kilobytes.
    result.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return result;
}

} // namespace novel_bench
