#include "UpOnline/UpdateVersion.h"

#include "Util/Util.h"

#include <zip.h>

namespace {

const QByteArray COMMENT_PREFIX = QByteArrayLiteral("version=");

// A version text of our form: compareToVersion reads it.
bool is_version(const QString& text) {
    // Only whether compareToVersion can read the text matters here; an older version passes too.
    return !text.isEmpty() && compareToVersion(text).ok();
}

} // namespace

Result<QString> read_version_file(const QByteArray& bytes) {
    if (bytes.size() > MAX_VERSION_FILE_BYTES)
        return Failure{QStringLiteral("版本文件过大")};
    QByteArray line = bytes.left(bytes.indexOf('\n'));
    const QString version = QString::fromUtf8(line).trimmed();
    if (version.isEmpty())
        return Failure{QStringLiteral("版本文件是空的或无法读取")};
    if (!is_version(version))
        return Failure{QStringLiteral("版本文件中不是版本号")};
    return version;
}

// Opens the package in memory through libzip and takes the version from the archive comment:
// "version=v1.5.2" gives "v1.5.2".
Result<QString> package_version(const QByteArray& package) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the bytes owned by package, which must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(package.constData(), package.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // An opened archive owns the source and zip_discard releases both; only a failed open leaves
    // it to be freed here.
    if (source && !archive)
        zip_source_free(source);
    zip_error_fini(&error);
    if (!archive)
        return Failure{QStringLiteral("更新包不是可读的 zip 文件")};
    int length = 0;
    const char* comment = zip_get_archive_comment(archive, &length, ZIP_FL_ENC_RAW);
    // Copied because the comment's memory belongs to the archive, discarded next.
    const QByteArray text = comment ? QByteArray(comment, length) : QByteArray();
    zip_discard(archive);
    const QString version = QString::fromLatin1(text.mid(COMMENT_PREFIX.size())).trimmed();
    // The limit of 64 bytes includes the 8 of the prefix.
    if (!text.startsWith(COMMENT_PREFIX) || text.size() > 64 || !is_version(version))
        return Failure{QStringLiteral("更新包中没有版本号")};
    return version;
}

QByteArray version_comment(const QString& version) {
    return COMMENT_PREFIX + version.toLatin1();
}
