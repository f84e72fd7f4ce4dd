/*
 * Serves a source's demo folder from a loopback server and points the source's settings at it. The
 * constructor reads the field names from sources.txt, sets each to the server's address, then
 * loads routes.txt. ready() is true only when at least one route and one field were found.
 */
#include "support/SampleSite.h"

#include "support/TestEnvironment.h"

#include <QFile>

namespace test_support {

namespace {
// The address fields a demo names: one per line, "#" starts a comment.
QStringList address_fields(const QString& path) {
    QStringList fields;
    for (const QString& line : QString::fromUtf8(read_bytes(path)).split(QLatin1Char('\n'))) {
        // Keeps what stands before the first "#": "url # main" gives "url", and a line holding
        // only a comment gives nothing.
        const QString field = line.section(QLatin1Char('#'), 0, 0).trimmed();
        if (!field.isEmpty())
            fields.append(field);
    }
    return fields;
}
} // namespace

SampleSite::SampleSite(const QString& class_key)
    : folder_(FixtureServer::sites_dir() + QLatin1Char('/') + class_key + QStringLiteral("/demo")) {
    server_.serve_folder(folder_);
    const QStringList fields = address_fields(file(QStringLiteral("sources.txt")));
    for (const QString& field : fields)
        point_source(class_key, field, server_.base_url());
    ready_ = server_.load_routes(file(QStringLiteral("routes.txt"))).value_or(0) > 0 && !fields.isEmpty();
}

QString SampleSite::file(const QString& relative) const {
    return folder_ + QLatin1Char('/') + relative;
}

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace test_support
