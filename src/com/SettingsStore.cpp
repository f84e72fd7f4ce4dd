#include "com/SettingsStore.h"

#include "Util/Constants.h"
#include "com/Settings.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QTextCodec>

// QSettings writes itself back from the event loop of the thread that made it when values changed. That write must
// take the settings lock like every other use of the store, since download tasks write from their own threads.
class SettingsStore::LockedSettings : public QSettings {
public:
    explicit LockedSettings(const QString& path) : QSettings(path, QSettings::IniFormat) {}

protected:
    bool event(QEvent* event) override {
        std::lock_guard lock(settings_lock());
        return QSettings::event(event);
    }
};

SettingsStore::SettingsStore(const QString& path)
    : settings_(std::make_unique<LockedSettings>(QDir::cleanPath(QFileInfo(path).absoluteFilePath()))) {
    std::lock_guard lock(settings_lock());
    settings_->setIniCodec(QTextCodec::codecForName("UTF-8"));
}

SettingsStore::~SettingsStore() {
    std::lock_guard lock(settings_lock());
    settings_.reset();
}

QString SettingsStore::file_name() const {
    return settings_->fileName();
}

QVariant SettingsStore::value(const QString& key) const {
    std::lock_guard lock(settings_lock());
    return settings_->value(key);
}

QVariant SettingsStore::value_or_template(const QString& key) const {
    const QVariant stored = value(key);
    return stored.isValid() ? stored : template_value(key);
}

bool SettingsStore::contains(const QString& key) const {
    std::lock_guard lock(settings_lock());
    return settings_->contains(key);
}

void SettingsStore::set_value(const QString& key, const QVariant& value) {
    std::lock_guard lock(settings_lock());
    settings_->setValue(key, value);
}

void SettingsStore::remove(const QString& key) {
    std::lock_guard lock(settings_lock());
    settings_->remove(key);
}

QSettings::Status SettingsStore::sync() {
    std::lock_guard lock(settings_lock());
    settings_->sync();
    return settings_->status();
}

QSettings::Status SettingsStore::status() const {
    std::lock_guard lock(settings_lock());
    return settings_->status();
}

SettingsRows SettingsStore::rows(const QString& key) const {
    // Held while the shared list is unpacked, so no copy of it outlives a writer's change unseen.
    std::lock_guard lock(settings_lock());
    SettingsRows result;
    const QVariantList stored = value(key).toList();
    for (const QVariant& row : stored)
        result.append(row.toList());
    return result;
}

void SettingsStore::set_rows(const QString& key, const SettingsRows& rows) {
    std::lock_guard lock(settings_lock());
    if (rows.isEmpty()) {
        set_value(key, QVariant());
        return;
    }
    QVariantList stored;
    stored.reserve(rows.size());
    for (const SettingsRow& row : rows)
        stored.append(QVariant(row));
    set_value(key, stored);
}
