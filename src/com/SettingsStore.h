#pragma once

// The one settings store: a Qt INI store (UTF-8) on the configuration file. Every operation takes the process-wide
// settings lock (com/Settings.h); a caller that needs several operations to stay together (read, change, write,
// sync) holds that lock around them and calls these operations inside it.

#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

// One row of a list-valued key: texts, a missing value being an invalid QVariant.
using SettingsRow = QVariantList;
using SettingsRows = QList<SettingsRow>;

class SettingsStore {
public:
    // Opens the store on an INI file; the path is made absolute now, so later changes of the working folder do not
    // move it. A missing or unreadable file gives an empty store that keeps its values in memory.
    explicit SettingsStore(const QString& path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The absolute path of the configuration file.
    QString file_name() const;

    // A key such as "main_windows/width" gives its value, or an invalid QVariant when absent. A value written in
    // this run reads back with the type it was written with; after a restart every scalar reads back as text.
    QVariant value(const QString& key) const;
    // As value, but a key of the template that is absent (a file from an older version) reads as its template value.
    QVariant value_or_template(const QString& key) const;
    bool contains(const QString& key) const;
    void set_value(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to the file. Fails when the file cannot be written (the values stay in memory).
    QSettings::Status sync();
    QSettings::Status status() const;

    // A list-valued key ("history/read", "history/download", "history/book_shelf"): absent reads as no rows.
    SettingsRows rows(const QString& key) const;
    // Stored as a list of lists in Qt's INI notation; no rows are stored as an invalid value (read back: absent).
    void set_rows(const QString& key, const SettingsRows& rows);

private:
    class LockedSettings;
    std::unique_ptr<LockedSettings> settings_;
};
