#include "UpOnline/Unzip.h"

#include "UpOnline/MyFtp.h"
#include "Util/Constants.h"
#include "Util/Iconv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct Entry {
    zip_uint64_t index = 0;
    QString shown;  // how a message names it: the name when it is short and printable, else its number
    QString target; // absolute path inside the destination
    bool folder = false;
    qint64 size = 0;
    mode_t executable = 0; // the stored executable bits
};

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ZipCloser>;
using EntryFile = std::unique_ptr<zip_file_t, int (*)(zip_file_t*)>;

constexpr qint64 CHUNK = 65536;

Archive open_archive(const QByteArray& package) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(package.constData(), package.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (source && !archive)
        zip_source_free(source);
    zip_error_fini(&error);
    return Archive(archive);
}

quint32 u16(const QByteArray& bytes, qint64 at) {
    return quint32(quint8(bytes[int(at)])) | quint32(quint8(bytes[int(at + 1)])) << 8;
}
quint64 u32(const QByteArray& bytes, qint64 at) {
    return quint64(u16(bytes, at)) | quint64(u16(bytes, at + 2)) << 16;
}
quint64 u64(const QByteArray& bytes, qint64 at) {
    return u32(bytes, at) | u32(bytes, at + 4) << 32;
}
bool signature_at(const QByteArray& bytes, qint64 at, const char* magic) {
    return at >= 0 && at + 4 <= bytes.size() && bytes.mid(int(at), 4) == QByteArray(magic, 4);
}

// The names as the central directory stores them, byte for byte. libzip turns a NUL byte of a name into a blank, so
// a name with a NUL can only be seen here. Only the plain layout that the maker's tool writes is read (the end
// record at the very end); anything else refuses the package.
Result<QList<QByteArray>> stored_names(const QByteArray& bytes) {
    const Failure unreadable{QStringLiteral("更新包的目录无法读出")};
    qint64 end = -1;
    for (qint64 at = bytes.size() - 22; at >= 0 && at >= bytes.size() - 22 - 65535; --at) {
        if (signature_at(bytes, at, "PK\x05\x06") && at + 22 + qint64(u16(bytes, at + 20)) == bytes.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return unreadable;
    quint64 count = u16(bytes, end + 10);
    quint64 offset = u32(bytes, end + 16);
    if (count == 0xffff || offset == 0xffffffff) {
        const qint64 locator = end - 20;
        if (!signature_at(bytes, locator, "PK\x06\x07"))
            return unreadable;
        const quint64 record = u64(bytes, locator + 8);
        if (quint64(bytes.size()) < 56 || record > quint64(bytes.size()) - 56 ||
            !signature_at(bytes, qint64(record), "PK\x06\x06"))
            return unreadable;
        count = u64(bytes, qint64(record) + 32);
        offset = u64(bytes, qint64(record) + 48);
    }
    QList<QByteArray> names;
    quint64 at = offset;
    for (quint64 i = 0; i < count; ++i) {
        if (at > quint64(bytes.size()) || quint64(bytes.size()) - at < 46 ||
            !signature_at(bytes, qint64(at), "PK\x01\x02"))
            return unreadable;
        const quint64 name_length = u16(bytes, qint64(at) + 28);
        const quint64 length = 46 + name_length + u16(bytes, qint64(at) + 30) + u16(bytes, qint64(at) + 32);
        if (quint64(bytes.size()) - at < length)
            return unreadable;
        names.append(bytes.mid(int(at + 46), int(name_length)));
        at += length;
    }
    return names;
}

Result<QString> gbk_name(const QByteArray& bytes) {
    Iconv converter("UTF-8", "GBK");
    const Iconv::Output decoded = converter.convert(bytes, Iconv::OnInvalid::Stop);
    if (decoded.stopped_at >= 0 || decoded.incomplete)
        return Failure{QStringLiteral("无法读出的条目名")};
    return QString::fromUtf8(decoded.bytes);
}

QString shown_name(const QString& name, zip_uint64_t index) {
    bool printable = name.size() <= 60;
    for (const QChar c : name)
        printable = printable && c.isPrint();
    return printable ? QStringLiteral("“%1”").arg(name) : QStringLiteral("第 %1 个条目").arg(index + 1);
}

bool is_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

mode_t executable_bits(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return 0;
    return mode_t((attributes >> 16) & 0111);
}

// A relative name without "..": no leading "/" or "\", no drive letter, no part that climbs.
bool stays_inside(const QString& name) {
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || drive.match(path).hasMatch())
        return false;
    return !path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString refused(const QString& shown, const QString& why) {
    return QStringLiteral("更新包中的%1%2，已拒绝解压").arg(shown, why);
}

// The folders from below the destination down to path (path included).
QStringList steps_down(const QString& destination, const QString& path) {
    QStringList steps;
    for (QString at = path; at != destination && at.startsWith(destination + QLatin1Char('/'));
         at = QFileInfo(at).path())
        steps.prepend(at);
    return steps;
}

Result<Entry> checked_entry(zip_t* archive, zip_uint64_t index, const QByteArray& stored, const QString& destination) {
    zip_stat_t stat;
    const char* libzip_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0 || !libzip_name || !(stat.valid & ZIP_STAT_SIZE))
        return Failure{QStringLiteral("无法读取更新包的条目")};
    QByteArray blanked = stored;
    blanked.replace('\0', ' ');
    if (blanked != QByteArray(libzip_name))
        return Failure{QStringLiteral("更新包的目录无法读出")};
    // libzip would hand such a name on with a blank in place of the NUL.
    if (stored.contains('\0'))
        return Failure{refused(shown_name(QString(QChar(0)), index), QStringLiteral("的名字含有空字符"))};
    const Result<QString> name = gbk_name(stored);
    const QString shown = name ? shown_name(*name, index) : shown_name(QString(QChar(0)), index);
    if (!name)
        return Failure{refused(shown, QStringLiteral("的名字无法读出"))};
    const QString target = QDir::cleanPath(destination + QLatin1Char('/') + *name);
    if (!stays_inside(*name) || !target.startsWith(destination + QLatin1Char('/')))
        return Failure{refused(shown, QStringLiteral("不在程序文件夹内"))};
    if (is_link(archive, index))
        return Failure{refused(shown, QStringLiteral("是链接"))};
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return Failure{refused(shown, QStringLiteral("已加密"))};
    if (target == QDir(destination).filePath(FTP_EXE) || target == QDir(destination).filePath(FTP_VERSION))
        return Failure{refused(shown, QStringLiteral("占用了更新程序自己的文件名"))};
    const bool folder = name->endsWith(QLatin1Char('/')) || name->endsWith(QLatin1Char('\\'));
    if (folder && stat.size > 0)
        return Failure{refused(shown, QStringLiteral("是带内容的文件夹"))};
    if (stat.size > quint64(std::numeric_limits<qint64>::max()))
        return Failure{refused(shown, QStringLiteral("过大"))};
    return Entry{index, shown, target, folder, qint64(stat.size), executable_bits(archive, index)};
}

// What is on disk must not lead elsewhere: no link on the way, no file where a folder goes, no folder where a file
// goes. (A link at a file's own place is replaced, never followed.)
Status check_on_disk(const Entry& entry, const QString& destination) {
    const QStringList steps = steps_down(destination, entry.target);
    for (const QString& step : steps) {
        const QFileInfo info(step);
        const bool last = step == entry.target;
        if (last && !entry.folder) {
            if (info.isDir() && !info.isSymLink())
                return Failure{refused(entry.shown, QStringLiteral("的位置上已有同名文件夹"))};
            break;
        }
        if (info.isSymLink())
            return Failure{refused(entry.shown, QStringLiteral("的路径经过一个链接"))};
        if (info.exists() && !info.isDir())
            return Failure{refused(entry.shown, QStringLiteral("的路径经过一个文件"))};
    }
    return done();
}

Result<QList<Entry>> checked_entries(zip_t* archive, const QByteArray& package, const QString& destination,
                                     const UnpackLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || count > limits.max_entries)
        return Failure{QStringLiteral("更新包的条目超过 %1 个，已拒绝解压").arg(limits.max_entries)};
    const Result<QList<QByteArray>> stored = stored_names(package);
    if (!stored)
        return Failure{stored.error()};
    if (stored->size() != count)
        return Failure{QStringLiteral("更新包的目录无法读出")};

    QList<Entry> entries;
    QSet<QString> targets;
    QSet<QString> files;
    qint64 total = 0;
    bool has_file = false;
    for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
        const Result<Entry> entry = checked_entry(archive, index, stored->at(int(index)), destination);
        if (!entry)
            return Failure{entry.error()};
        // "dup.txt" and "./dup.txt" are one file: the cleaned targets are compared.
        if (targets.contains(entry->target))
            return Failure{refused(entry->shown, QStringLiteral("与另一个条目指向同一个位置"))};
        targets.insert(entry->target);
        if (!entry->folder)
            files.insert(entry->target);
        if (entry->size > limits.max_total_bytes - total)
            return Failure{
                QStringLiteral("更新包解压后的总大小超过上限（%1 字节），已拒绝解压").arg(limits.max_total_bytes)};
        total += entry->size;
        has_file = has_file || !entry->folder;
        entries.append(*entry);
    }
    if (!has_file)
        return Failure{QStringLiteral("更新包中没有文件")};
    for (const Entry& entry : entries) {
        for (const QString& step : steps_down(destination, QFileInfo(entry.target).path()))
            if (files.contains(step))
                return Failure{refused(entry.shown, QStringLiteral("位于一个文件之下"))};
        if (const Status on_disk = check_on_disk(entry, destination); !on_disk)
            return Failure{on_disk.error()};
    }
    return entries;
}

// Hands the entry's bytes on in pieces, never more than its stated size; more, fewer or a failed checksum is a
// fault of the package.
Status read_entry(zip_t* archive, const Entry& entry, const std::atomic<bool>* stop,
                  const std::function<bool(const char*, qint64)>& on_piece) {
    EntryFile source(zip_fopen_index(archive, entry.index, 0), zip_fclose);
    if (!source)
        return Failure{QStringLiteral("无法读取更新包中的%1").arg(entry.shown)};
    std::vector<char> buffer(CHUNK);
    qint64 seen = 0;
    for (;;) {
        if (stop && stop->load())
            return Failure{UPDATE_STOPPED_TEXT};
        // One byte more than is left shows an entry that inflates beyond its stated size.
        const qint64 wanted = std::min<qint64>(CHUNK, entry.size - seen + 1);
        const zip_int64_t read = zip_fread(source.get(), buffer.data(), zip_uint64_t(wanted));
        if (read < 0)
            return Failure{QStringLiteral("更新包中的%1已损坏").arg(entry.shown)};
        if (read == 0)
            break;
        seen += read;
        if (seen > entry.size)
            return Failure{QStringLiteral("更新包中的%1比标明的大小更大，已拒绝解压").arg(entry.shown)};
        if (!on_piece(buffer.data(), read))
            return Failure{QStringLiteral("无法写入%1").arg(entry.shown)};
    }
    if (seen != entry.size)
        return Failure{QStringLiteral("更新包中的%1已损坏").arg(entry.shown)};
    return done();
}

// The files written beside their targets, renamed onto them only at the end; whatever was made is undone when the
// unpacking does not get that far.
class Staging {
public:
    ~Staging() { undo(); }

    Status make_folder(const QString& destination, const QString& folder) {
        for (const QString& step : steps_down(destination, folder)) {
            if (QFileInfo(step).isDir())
                continue;
            if (!QDir().mkdir(step))
                return Failure{QStringLiteral("无法在程序文件夹中创建文件夹")};
            made_folders_.append(step);
        }
        return done();
    }

    Status stage(zip_t* archive, const Entry& entry, const std::atomic<bool>* stop) {
        auto file = std::make_unique<QTemporaryFile>(QFileInfo(entry.target).path() +
                                                     QStringLiteral("/.quillora-update-XXXXXX"));
        if (!file->open())
            return Failure{QStringLiteral("无法写入%1").arg(entry.shown)};
        staged_.append({file->fileName(), entry.target});
        file->setAutoRemove(false);
        const Status read = read_entry(archive, entry, stop,
                                       [&](const char* data, qint64 size) { return file->write(data, size) == size; });
        if (!read)
            return read;
        // Read and write for the owner, read for the others, and the executable bits the package stores.
        if (!file->flush() || ::fchmod(file->handle(), 0644 | entry.executable) != 0)
            return Failure{QStringLiteral("无法写入%1").arg(entry.shown)};
        file->close();
        return done();
    }

    Status commit() {
        for (const auto& [staged, target] : staged_) {
            // rename(2) replaces a link at the target itself, never what it points to.
            if (std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0)
                return Failure{QStringLiteral("无法替换程序文件夹中的文件")};
        }
        staged_.clear();
        made_folders_.clear();
        return done();
    }

private:
    void undo() {
        for (const auto& pair : staged_)
            QFile::remove(pair.first);
        for (auto folder = made_folders_.crbegin(); folder != made_folders_.crend(); ++folder)
            QDir().rmdir(*folder);
    }

    QList<QPair<QString, QString>> staged_;
    QStringList made_folders_;
};

Result<QString> unpack(zip_t* archive, const QByteArray& package, const QString& destination,
                       const UnpackLimits& limits, const std::atomic<bool>* stop) {
    const Result<QList<Entry>> entries = checked_entries(archive, package, destination, limits);
    if (!entries)
        return Failure{entries.error()};
    // Every file inflates to its stated size with a sound checksum before anything is written.
    for (const Entry& entry : *entries) {
        if (entry.folder)
            continue;
        const Status sound = read_entry(archive, entry, stop, [](const char*, qint64) { return true; });
        if (!sound)
            return Failure{sound.error()};
    }

    Staging staging;
    QString program;
    for (const Entry& entry : *entries) {
        // Looked at again right before its files are made: a link planted since the check is still refused.
        if (const Status on_disk = check_on_disk(entry, destination); !on_disk)
            return Failure{on_disk.error()};
        const Status folder =
            staging.make_folder(destination, entry.folder ? entry.target : QFileInfo(entry.target).path());
        if (!folder)
            return Failure{folder.error()};
        if (entry.folder)
            continue;
        if (const Status staged = staging.stage(archive, entry, stop); !staged)
            return Failure{staged.error()};
        if (entry.size > 0)
            program = entry.target;
    }
    if (stop && stop->load())
        return Failure{UPDATE_STOPPED_TEXT};
    if (program.isEmpty())
        return Failure{QStringLiteral("更新包中没有可启动的程序")};
    if (const Status committed = staging.commit(); !committed)
        return Failure{committed.error()};
    return program;
}

} // namespace

Result<QString> unzip(const QByteArray& package, const QString& destination, const UnpackLimits& limits,
                      const std::atomic<bool>* stop) {
    const QFileInfo folder(destination);
    if (!folder.isDir())
        return Failure{QStringLiteral("程序文件夹不存在")};
    // The destination as it really is, links resolved, so that every step below it can be checked for links.
    const QString real = folder.canonicalFilePath();
    Archive archive = open_archive(package);
    if (!archive)
        return Failure{QStringLiteral("更新包不是可读的 zip 文件")};
    return unpack(archive.get(), package, real, limits, stop);
}
