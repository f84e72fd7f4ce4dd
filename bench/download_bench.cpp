// The whole-book download: Aoshi's download (book page, cover, the 302 to the download host, then the body streamed
// into the file in pieces of 1024 bytes with a progress report per piece) from a loopback server, against
// `curl -o` of the same body in the same run. Prints the throughput of each, their
// ratio (goal: at least 0.8) and the peak memory of each, for a 10 MB and a 50 MB body (goal: memory stays flat).
//
// Each download runs in a child process of its own, so its peak memory is its own: ours is this program started
// again with "--client BASE FOLDER", curl is /usr/bin/curl. Several rounds alternate the two; the best round counts.

#include "DownSource/Aoshi.h"
#include "Util/Util.h"
#include "com/Settings.h"
#include "support/FixtureServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRounds = 5;
const char* const kCurl = "/usr/bin/curl";

// A "Name:   123 kB" line of /proc/self/status, in kB.
long status_kb(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(name)) {
            return line.mid(static_cast<int>(std::strlen(name))).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// The child: downloads the book "ours" from the site at base into folder as the whole-book task does and prints
// "<bytes> <seconds> <rss before kB> <peak rss kB>".
int run_client(const QString& base, const QString& folder) {
    settings().set_value(QStringLiteral("sources/Aoshi_url"), base);
    settings().set_value(QStringLiteral("sources/Aoshi_down_url"), base);
    set_sleeper([](int) {}); // the pause before the file request is the site's courtesy, not transfer time
    qint64 progress_reports = 0;
    Aoshi aoshi(AdapterSinks{[](const QString& message) { std::fprintf(stderr, "%s\n", message.toUtf8().constData()); },
                             [&progress_reports](double) { ++progress_reports; }, nullptr});
    const long rss_before = status_kb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const DownloadResult result =
        aoshi.download(folder, {base + QStringLiteral("/book/1234.html"), QStringLiteral("ours"), {}, {}});
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!result.ok) {
        return 1;
    }
    std::printf("%lld %.6f %ld %ld\n", static_cast<long long>(result.bytes), seconds, rss_before, status_kb("VmHWM:"));
    return progress_reports > 0 ? 0 : 1;
}

struct ChildRun {
    bool ok = false;
    std::string output;
    long max_rss_kb = 0; // the child's own peak, from wait4
};

// Starts a program with an argument list (no shell), collects its standard output and its peak memory.
ChildRun run_child(const std::vector<std::string>& arguments) {
    ChildRun run;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return run;
    }
    std::vector<char*> argv; // made before fork: the child may only exec
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return run;
    }
    if (pid == 0) {
        ::dup2(pipe_ends[1], STDOUT_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    char buffer[256];
    ssize_t got = 0;
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        run.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.max_rss_kb = usage.ru_maxrss;
    return run;
}

// The child's figures follow its log lines.
std::string last_line(const std::string& output) {
    const size_t end = output.find_last_not_of('\n');
    if (end == std::string::npos)
        return {};
    const size_t newline = output.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return output.substr(start, end + 1 - start);
}

struct Figures {
    double best_seconds = 0;
    long max_rss_kb = 0;
    long growth_kb = -1; // ours only: peak minus the resident size before the transfer
};

double megabytes_per_second(qint64 bytes, double seconds) {
    return seconds > 0 ? bytes / 1048576.0 / seconds : 0;
}

void keep_best(Figures& figures, double seconds, long max_rss_kb) {
    if (figures.best_seconds == 0 || seconds < figures.best_seconds) {
        figures.best_seconds = seconds;
    }
    figures.max_rss_kb = qMax(figures.max_rss_kb, max_rss_kb);
}

bool measure(const std::string& self, const QString& base, const QString& url, qint64 size, const QString& folder) {
    Figures ours;
    Figures curl;
    const std::string our_file = (folder + QStringLiteral("/ours.txt")).toStdString();
    const std::string curl_file = (folder + QStringLiteral("/curl.txt")).toStdString();
    for (int round = 0; round < kRounds; ++round) {
        const ChildRun mine = run_child({self, "--client", base.toStdString(), folder.toStdString()});
        long long bytes = 0;
        double seconds = 0;
        long rss_before = 0;
        long peak = 0;
        if (!mine.ok ||
            std::sscanf(last_line(mine.output).c_str(), "%lld %lf %ld %ld", &bytes, &seconds, &rss_before, &peak) !=
                4 ||
            bytes != size || QFile(QString::fromStdString(our_file)).size() != size) {
            std::fprintf(stderr, "our download failed: %s\n", mine.output.c_str());
            return false;
        }
        keep_best(ours, seconds, mine.max_rss_kb);
        ours.growth_kb = qMax(ours.growth_kb, peak - rss_before);

        const ChildRun theirs =
            run_child({kCurl, "-s", "-o", curl_file, "-w", "%{time_total} %{size_download}", url.toStdString()});
        double curl_seconds = 0;
        long long curl_bytes = 0;
        if (!theirs.ok || std::sscanf(theirs.output.c_str(), "%lf %lld", &curl_seconds, &curl_bytes) != 2 ||
            curl_bytes != size) {
            std::fprintf(stderr, "curl failed: %s\n", theirs.output.c_str());
            return false;
        }
        keep_best(curl, curl_seconds, theirs.max_rss_kb);
    }
    const double our_speed = megabytes_per_second(size, ours.best_seconds);
    const double curl_speed = megabytes_per_second(size, curl.best_seconds);
    std::printf("body %lld MB (best of %d rounds)\n", static_cast<long long>(size >> 20), kRounds);
    std::printf("  Aoshi download -> file, 1024-byte pieces     : %8.1f MB/s  peak RSS %6ld kB  (growth during the "
                "transfer %ld kB)\n",
                our_speed, ours.max_rss_kb, ours.growth_kb);
    std::printf("  curl -o                                     : %8.1f MB/s  peak RSS %6ld kB\n", curl_speed,
                curl.max_rss_kb);
    std::printf("  throughput ratio ours/curl: %.2f (goal >= 0.80)\n", curl_speed > 0 ? our_speed / curl_speed : 0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--client") == 0) {
        return run_client(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    }
    if (::access(kCurl, X_OK) != 0) {
        std::fprintf(stderr, "%s is missing\n", kCurl);
        return 1;
    }
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    test_support::FixtureServer server;
    server.route(QStringLiteral("/1234/"), test_support::Answer::file(QStringLiteral("Aoshi/list_single.html")));
    server.route(QStringLiteral("/cover/1234.jpg"), test_support::Answer::bytes("cover", QStringLiteral("image/jpeg")));
    bool ok = true;
    for (const qint64 size : {qint64(10) << 20, qint64(50) << 20}) {
        const QString path = QStringLiteral("/book-%1.txt").arg(size);
        server.route(path, test_support::Answer::generated(size));
        server.route(QStringLiteral("/main.php?action-downtxt-id-1234"), test_support::Answer::redirect(path));
        ok = measure(QCoreApplication::applicationFilePath().toStdString(), server.base_url(), server.base_url() + path,
                     size, folder.path()) &&
             ok;
    }
    return ok ? 0 : 1;
}
