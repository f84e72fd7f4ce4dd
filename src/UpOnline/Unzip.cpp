#include "UpOnline/Unzip.h"

#include "Util/Iconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

struct Entry {
    zip_uint64_t index = 0;
    QString name;   // as stored, decoded from GBK
    QString target; // absolute path inside the destination
    bool folder = false;
};

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;

Result<QString> gbk_name(const char* raw) {
    const QByteArray bytes(raw);
    Iconv converter("UTF-8", "GBK");
    const Iconv::Output decoded = converter.convert(bytes, Iconv::OnInvalid::Stop);
    if (decoded.stopped_at >= 0 || decoded.incomplete)
        return Failure{QStringLiteral("更新包中有无法读出的条目名")};
    return QString::fromUtf8(decoded.bytes);
}

bool is_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// A relative name without "..": no leading "/" or "\", no drive letter, no part that climbs.
bool stays_inside(const QString& name) {
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || drive.match(path).hasMatch())
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return !parts.contains(QStringLiteral(".."));
}

QString refused(const QString& name) {
    return QStringLiteral("更新包中的条目“%1”不在程序文件夹内，已拒绝解压").arg(name);
}

Result<QList<Entry>> checked_entries(zip_t* archive, const QString& destination) {
    QList<Entry> entries;
    bool has_file = false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        zip_stat_t stat;
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0)
            return Failure{QStringLiteral("无法读取更新包的条目")};
        const Result<QString> name = gbk_name(stat.name);
        if (!name)
            return Failure{name.error()};
        const QString target = QDir::cleanPath(destination + QLatin1Char('/') + *name);
        if (!stays_inside(*name) || is_link(archive, index) || !target.startsWith(destination + QLatin1Char('/')))
            return Failure{refused(*name)};
        const bool folder = stat.size == 0;
        has_file = has_file || !folder;
        entries.append(Entry{index, *name, target, folder});
    }
    if (!has_file)
        return Failure{QStringLiteral("更新包中没有文件")};
    return entries;
}

// A folder must not lead out of the destination through a link already on disk: its nearest existing ancestor,
// links resolved, lies inside.
bool lands_inside(const QString& folder, const QString& real_destination) {
    QFileInfo existing(folder);
    while (!existing.exists() && existing.absoluteFilePath() != existing.absolutePath())
        existing = QFileInfo(existing.absolutePath());
    const QString real = existing.canonicalFilePath();
    return real == real_destination || real.startsWith(real_destination + QLatin1Char('/'));
}

Status write_file(zip_t* archive, const Entry& entry) {
    if (QFileInfo(entry.target).isSymLink())
        QFile::remove(entry.target); // the entry replaces the link itself, never what it points at
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> source(zip_fopen_index(archive, entry.index, 0), zip_fclose);
    if (!source)
        return Failure{QStringLiteral("无法读取更新包中的 %1").arg(entry.name)};
    QSaveFile file(entry.target);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{QStringLiteral("无法写入 %1：%2").arg(entry.target, file.errorString())};
    char buffer[65536];
    zip_int64_t read = 0;
    while ((read = zip_fread(source.get(), buffer, sizeof buffer)) > 0) {
        if (file.write(buffer, read) != read)
            return Failure{QStringLiteral("无法写入 %1：%2").arg(entry.target, file.errorString())};
    }
    if (read < 0)
        return Failure{QStringLiteral("更新包中的 %1 已损坏").arg(entry.name)};
    if (!file.commit())
        return Failure{QStringLiteral("无法写入 %1：%2").arg(entry.target, file.errorString())};
    return done();
}

Result<QString> unpack(zip_t* archive, const QString& destination) {
    const Result<QList<Entry>> entries = checked_entries(archive, destination);
    if (!entries)
        return Failure{entries.error()};
    const QString real_destination = QFileInfo(destination).canonicalFilePath();
    QString program;
    for (const Entry& entry : *entries) {
        const QString folder = entry.folder ? entry.target : QFileInfo(entry.target).absolutePath();
        if (!lands_inside(folder, real_destination))
            return Failure{refused(entry.name)};
        if (!QDir().mkpath(folder))
            return Failure{QStringLiteral("无法创建文件夹 %1").arg(folder)};
        if (entry.folder)
            continue;
        const Status written = write_file(archive, entry);
        if (!written)
            return Failure{written.error()};
        program = entry.target;
    }
    return program;
}

} // namespace

Result<QString> unzip(const QString& package_path, const QString& destination) {
    const QString folder = QDir::cleanPath(QFileInfo(destination).absoluteFilePath());
    int error = 0;
    Archive archive(zip_open(QFile::encodeName(package_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    Result<QString> result =
        archive ? unpack(archive.get(), folder) : Result<QString>(Failure{QStringLiteral("更新包不是可读的 zip 文件")});
    archive.reset();
    QFile::remove(package_path);
    return result;
}
