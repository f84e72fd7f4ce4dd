// sample-sites: the sample sites of the demo. Every source with a folder tests/fixtures/sites/<Class>/demo gets a
// fixture server of its own on 127.0.0.1, serving that folder and the routes of its routes.txt; a new configuration
// file points the address settings named in its sources.txt at that server. The servers run until the program gets
// SIGINT or SIGTERM, or its parent ends.
//   sample-sites --config FOLDER/norvane_config.ini --download-path FOLDER/downloads

#include "Util/Constants.h"
#include "support/FixtureServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/prctl.h>

using test_support::FixtureServer;

namespace {

struct Options {
    QString config;
    QString download_path;
};

bool parse(const QStringList& arguments, Options& options) {
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--config"))
            options.config = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--download-path"))
            options.download_path = arguments[i + 1];
        else
            return false;
    }
    return arguments.size() % 2 == 0 && !options.config.isEmpty();
}

// Lines of a small text file without comments and blanks.
QStringList meaningful_lines(const QString& path) {
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine().section(QLatin1Char('#'), 0, 0).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

// A value in the settings file's own quoting, so that commas and blanks stay part of it.
QString quoted(QString value) {
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

struct Site {
    QString class_name;
    std::unique_ptr<FixtureServer> server;
    QStringList fields;
};

// One server per source that has a sample site.
std::vector<Site> start_sites() {
    std::vector<Site> sites;
    const QDir root(FixtureServer::sites_dir());
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString demo = root.filePath(name + QStringLiteral("/demo"));
        if (!QFileInfo::exists(demo + QStringLiteral("/routes.txt")))
            continue;
        Site site{name, std::make_unique<FixtureServer>(), meaningful_lines(demo + QStringLiteral("/sources.txt"))};
        if (site.server->port() == 0) {
            std::fprintf(stderr, "sample-sites: %s: no free port\n", qPrintable(name));
            continue;
        }
        site.server->serve_folder(demo);
        site.server->load_routes(demo + QStringLiteral("/routes.txt"));
        sites.push_back(std::move(site));
    }
    return sites;
}

// The template of a new configuration file with the download folder set and the sources pointed at the sites.
bool write_config(const Options& options, const std::vector<Site>& sites) {
    QString text = INIT;
    text.replace(QStringLiteral("download_path=\n"),
                 QStringLiteral("download_path=") + quoted(options.download_path) + QLatin1Char('\n'));
    text += QStringLiteral("\n[sources]\n");
    for (const Site& site : sites) {
        for (const QString& field : site.fields)
            text += QStringLiteral("%1_%2=%3\n").arg(site.class_name, field, site.server->base_url());
    }
    QSaveFile file(options.config);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

int main(int argc, char** argv) {
    // The servers' threads inherit this mask, so the stop signals reach sigwait below alone.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM); // the demo script's end ends the servers too

    QCoreApplication app(argc, argv);
    Options options;
    if (!parse(app.arguments().mid(1), options)) {
        std::fprintf(stderr, "usage: sample-sites --config FILE [--download-path FOLDER]\n");
        return 2;
    }
    const std::vector<Site> sites = start_sites();
    if (sites.empty()) {
        std::fprintf(stderr, "sample-sites: no sample site below %s\n", qPrintable(FixtureServer::sites_dir()));
        return 1;
    }
    if (!write_config(options, sites)) {
        std::fprintf(stderr, "sample-sites: cannot write %s\n", qPrintable(options.config));
        return 1;
    }
    for (const Site& site : sites)
        std::printf("%s %s\n", qPrintable(site.class_name), qPrintable(site.server->base_url()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop_signals, &received);
    return 0;
}
