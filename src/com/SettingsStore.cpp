#include "com/SettingsStore.h"

#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/Settings.h"
#include "com/SettingsFileCheck.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextCodec>

#include <optional>

// QSettings writes itself back from the event loop of the thread that made it when values changed. That write must
// take the settings lock like every other use of the store, since download tasks write from their own threads.
class SettingsStore::LockedSettings : public QSettings {
public:
    explicit LockedSettings(const QString& path) : QSettings(path, QSettings::IniFormat) {
        setIniCodec(QTextCodec::codecForName("UTF-8"));
    }

protected:
    bool event(QEvent* event) override {
        std::lock_guard lock(settings_lock());
        try {
            return QSettings::event(event);
        } catch (...) {
            return true;
        }
    }
};

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Qt's INI reader decodes values when they are first asked for and may throw on a damaged one (the file checked at
// opening can change on disk later). No exception leaves the store: the operation logs and does nothing.
template <typename Action> bool guarded(const QString& file, Action action) {
    try {
        action();
        return true;
    } catch (...) {
        log_line(QStringLiteral("<---读写配置文件出错：") + native(file));
        return false;
    }
}

// Why the store could not write its file, as far as the file system tells.
QString write_problem_reason(const QFileInfo& file) {
    if (file.isDir())
        return QStringLiteral("同名的文件夹已存在");
    if (file.exists() && !file.isWritable())
        return QStringLiteral("文件是只读的");
    if (!QFileInfo(file.absolutePath()).isWritable())
        return QStringLiteral("所在文件夹没有写入权限");
    return QStringLiteral("写入失败");
}

QString write_failure(const QString& path, QSettings::Status status) {
    if (status == QSettings::FormatError)
        return QStringLiteral("配置文件 %1 格式有误，无法读取").arg(native(path));
    return QStringLiteral("无法写入配置文件 %1：%2").arg(native(path), write_problem_reason(QFileInfo(path)));
}

bool same_bytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Copies the bytes of an unreadable file beside it as "<name>.bad-<time>". A copy made at an earlier start with the
// same bytes serves again, so a file that stays damaged does not fill its folder.
Result<QString> back_up(const QString& path, const QByteArray& bytes) {
    const QFileInfo original(path);
    const QString prefix = original.fileName() + QStringLiteral(".bad-");
    const QDir folder = original.dir();
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name)) {
        if (same_bytes(folder.filePath(name), bytes))
            return folder.filePath(name);
    }
    const QString stamp = now_local().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString backup = folder.filePath(prefix + stamp);
    for (int n = 2; QFileInfo::exists(backup); ++n)
        backup = folder.filePath(prefix + stamp + QStringLiteral("-%1").arg(n));
    QFile file(backup);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Failure{file.errorString()};
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        file.remove();
        return Failure{reason};
    }
    return backup;
}

QString unreadable_text(const QString& path, const QString& why, const QByteArray& bytes) {
    const Result<QString> backup = back_up(path, bytes);
    const QString kept = backup ? QStringLiteral("已备份为 %1").arg(native(*backup))
                                : QStringLiteral("备份失败：%1").arg(backup.error());
    return QStringLiteral("配置文件 %1 无法完整读取（%2），文件保持原样，%3。修复或删除该文件后，设置才会重新保存")
        .arg(native(path), why, kept);
}

bool is_row(const QVariant& entry) {
    return entry.userType() == QMetaType::QVariantList || entry.userType() == QMetaType::QStringList;
}

} // namespace

SettingsStore::SettingsStore(const QString& path) : path_(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {
    std::lock_guard lock(settings_lock());
    if (!QFileInfo(path_).isFile()) {
        open_file();
        return;
    }
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        read_problem_ = QStringLiteral("无法读取配置文件 %1：%2，文件保持原样。修复该文件后，设置才会重新保存")
                            .arg(native(path_), file.errorString());
        open_in_memory({});
        return;
    }
    const QByteArray bytes = file.readAll();
    const SettingsFileReading reading = read_settings_file(bytes);
    if (reading.whole()) {
        open_file();
        return;
    }
    read_problem_ = unreadable_text(path_, reading.problem, bytes);
    open_in_memory(reading.readable);
}

SettingsStore::~SettingsStore() {
    std::lock_guard lock(settings_lock());
    guarded(path_, [this] { settings_.reset(); });
}

void SettingsStore::open_file() {
    settings_ = std::make_unique<LockedSettings>(path_);
}

// The real file is left alone: the store works on a stand-in in a private temporary folder.
void SettingsStore::open_in_memory(const QMap<QString, QVariant>& readable) {
    memory_folder_ = std::make_unique<QTemporaryDir>();
    settings_ = std::make_unique<LockedSettings>(memory_folder_->filePath(QStringLiteral("norvane_config.ini")));
    for (auto entry = readable.begin(); entry != readable.end(); ++entry)
        settings_->setValue(entry.key(), entry.value());
}

QString SettingsStore::file_name() const {
    return path_;
}

QString SettingsStore::read_problem() const {
    return read_problem_;
}

QVariant SettingsStore::value(const QString& key) const {
    std::lock_guard lock(settings_lock());
    QVariant result;
    guarded(path_, [&] { result = settings_->value(key); });
    return result;
}

QVariant SettingsStore::value_or_template(const QString& key) const {
    const QVariant stored = value(key);
    return stored.isValid() ? stored : template_value(key);
}

bool SettingsStore::contains(const QString& key) const {
    std::lock_guard lock(settings_lock());
    bool found = false;
    guarded(path_, [&] { found = settings_->contains(key); });
    return found;
}

void SettingsStore::set_value(const QString& key, const QVariant& value) {
    std::lock_guard lock(settings_lock());
    guarded(path_, [&] { settings_->setValue(key, value); });
}

void SettingsStore::remove(const QString& key) {
    std::lock_guard lock(settings_lock());
    guarded(path_, [&] { settings_->remove(key); });
}

Status SettingsStore::sync() {
    std::lock_guard lock(settings_lock());
    if (memory_folder_)
        return done();
    QSettings::Status status = QSettings::AccessError;
    guarded(path_, [&] {
        settings_->sync();
        status = settings_->status();
    });
    if (status != QSettings::NoError)
        return Failure{write_failure(path_, status)};
    return done();
}

// The entries of a list-valued key: a list's items, or a lone value that is no list (an empty text is none).
QVariantList SettingsStore::stored_entries(const QString& key) const {
    const QVariant stored = value(key);
    if (stored.userType() == QMetaType::QVariantList || stored.userType() == QMetaType::QStringList)
        return stored.toList();
    if (!stored.isValid() || (stored.userType() == QMetaType::QString && stored.toString().isEmpty()))
        return {};
    return {stored};
}

SettingsRows SettingsStore::rows(const QString& key) const {
    // Held while the shared list is unpacked, so no copy of it outlives a writer's change unseen.
    std::lock_guard lock(settings_lock());
    SettingsRows result;
    const QVariantList entries = stored_entries(key);
    for (int i = 0; i < entries.size(); ++i) {
        if (is_row(entries.at(i)))
            result.append(entries.at(i).toList());
        else
            log_line(QStringLiteral("<---跳过无法读取的记录：%1 第%2条").arg(key).arg(i + 1));
    }
    return result;
}

void SettingsStore::set_rows(const QString& key, const SettingsRows& rows) {
    std::lock_guard lock(settings_lock());
    QVariantList stored;
    stored.reserve(rows.size());
    for (const SettingsRow& row : rows)
        stored.append(QVariant(row));
    for (const QVariant& entry : stored_entries(key)) {
        if (!is_row(entry))
            stored.append(entry);
    }
    set_value(key, stored.isEmpty() ? QVariant() : QVariant(stored));
}
