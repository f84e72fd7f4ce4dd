#include "com/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <memory>

namespace {

std::unique_ptr<SettingsStore>& current_store() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

// Where a process that never opened its configuration keeps a throw-away one.
QString throw_away_config() {
    static QTemporaryDir folder;
    return folder.filePath(QStringLiteral("norvane_config.ini"));
}

Status create_from_template(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Failure{
            QStringLiteral("无法创建配置文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString())};
    const QByteArray text = INIT.toUtf8();
    const bool written = file.write(text) == text.size() && file.flush();
    if (!written) {
        const QString reason = file.errorString();
        file.close();
        file.remove();
        return Failure{QStringLiteral("无法写入配置文件 %1：%2").arg(QDir::toNativeSeparators(path), reason)};
    }
    return done();
}

// The shipped defaults of the "sources" section. A site's address is shipped only where it is known for certain;
// an empty address makes that source's requests fail at once with a log line until the user sets it.
const QMap<QString, QString>& source_defaults() {
    static const QMap<QString, QString> defaults = {
        // The visitor id that Qibaxs sends in its "UM_distinctid" cookie: any id of this form does.
        {QStringLiteral("Qibaxs_visitor_id"),
         QStringLiteral("18f2c7a9d3b41-0a6e5c3f9d2b17-4f1d2c3b-1fa400-18f2c7a9d3b42")},
        // The analytics id whose two cookies Shuhai's search carries: the site's own id, 32 lower-case hex digits.
        {QStringLiteral("Shuhai_analytics_id"), QStringLiteral("6c7f2b3e9a1d4c5b8e0f2a7d3c9b1e4f")},
        // The watermark Wudi writes into its chapter text: its address in mixed full-width and ASCII characters.
        {QStringLiteral("Wudi_watermark"), QStringLiteral("ｗｗｗ.wudi．ｃｃ")},
    };
    return defaults;
}

QString without_trailing_slash(QString address) {
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

} // namespace

std::recursive_mutex& settings_lock() {
    static std::recursive_mutex lock;
    return lock;
}

SettingsStore& settings() {
    std::lock_guard lock(settings_lock());
    if (!current_store())
        current_store() = std::make_unique<SettingsStore>(throw_away_config());
    return *current_store();
}

Status init_config(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    Status created = done();
    if (!QFileInfo::exists(absolute))
        created = create_from_template(absolute);
    std::lock_guard lock(settings_lock());
    current_store() = std::make_unique<SettingsStore>(absolute);
    if (!current_store()->read_problem().isEmpty())
        return Failure{current_store()->read_problem()};
    return created;
}

QString source_setting(const QString& class_name, const QString& field) {
    const QVariant stored = settings().value(QStringLiteral("sources/%1_%2").arg(class_name, field));
    const QString value = stored.isValid() ? stored.toString() : source_default(class_name, field);
    return field.endsWith(QLatin1String("url")) ? without_trailing_slash(value) : value;
}

QString source_default(const QString& class_name, const QString& field) {
    return source_defaults().value(class_name + QLatin1Char('_') + field);
}

QString network_proxy() {
    return settings().value(NETWORK_PROXY_KEY).toString().trimmed();
}

QString HOST() {
    return settings().value(QStringLiteral("up_online/host")).toString();
}

QString USER_NAME() {
    return settings().value(QStringLiteral("up_online/user_name")).toString();
}

QString PASS_WORD() {
    return settings().value(QStringLiteral("up_online/pass_word")).toString();
}
