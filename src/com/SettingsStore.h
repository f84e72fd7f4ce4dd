#pragma once

// The one settings store: a Qt INI store (UTF-8) on the configuration file. Every operation takes the process-wide
// settings lock (com/Settings.h); a caller that needs several operations to stay together (read, change, write,
// sync) holds that lock around them and calls these operations inside it. No operation throws.

#include "Util/Result.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <memory>

class QTemporaryDir;

// One row of a list-valued key: texts, a missing value being an invalid QVariant.
using SettingsRow = QVariantList;
using SettingsRows = QList<SettingsRow>;

class SettingsStore {
public:
    // Opens the store on an INI file; the path is made absolute now, so later changes of the working folder do not
    // move it. A missing file gives an empty store that writes the file at its first sync. A file that cannot be
    // read whole is never written: it is copied beside itself as "<name>.bad-<time>", what could be read of it is
    // kept in memory, and read_problem() says so.
    explicit SettingsStore(const QString& path);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The absolute path of the configuration file.
    QString file_name() const;
    // Why the file could not be read whole and where its copy is; empty when it was read whole or did not exist.
    QString read_problem() const;

    // A key such as "main_windows/width" gives its value, or an invalid QVariant when absent. A value written in
    // this run reads back with the type it was written with; after a restart every scalar reads back as text.
    QVariant value(const QString& key) const;
    // As value, but a key of the template that is absent (a file from an older version) reads as its template value.
    QVariant value_or_template(const QString& key) const;
    bool contains(const QString& key) const;
    void set_value(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to the file. The failure names the file and why it could not be written; the values
    // stay in memory. A store on a file that could not be read whole writes nothing and succeeds: start-up has said
    // so once.
    Status sync();

    // A list-valued key ("history/read", "history/download", "history/book_shelf"): absent reads as no rows. An
    // entry that is no row is skipped with a log line.
    SettingsRows rows(const QString& key) const;
    // Stored as a list of lists in Qt's INI notation; no rows are stored as an invalid value (read back: absent).
    // Entries of the stored list that are no rows stay in it, behind the rows.
    void set_rows(const QString& key, const SettingsRows& rows);

private:
    class LockedSettings;
    void open_file();
    void open_in_memory(const QMap<QString, QVariant>& readable);
    QVariantList stored_entries(const QString& key) const;

    QString path_;
    QString read_problem_;
    std::unique_ptr<QTemporaryDir> memory_folder_; // holds a stand-in file while the real one is left alone
    std::unique_ptr<LockedSettings> settings_;
};
