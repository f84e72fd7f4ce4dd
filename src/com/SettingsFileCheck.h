#pragma once

// Reads a configuration file's bytes before the store trusts them. Qt's INI reader turns a damaged typed value into
// text without a word ("@Variant(" cut off mid-row), or throws while decoding one (a list that announces billions of
// rows). Here every typed value is decoded on its own, with its counts checked against the bytes that are there, so
// the store opens on a file only when all of it can be read back.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>

struct SettingsFileReading {
    // Why the file cannot be read whole; empty when every line and every value could be read.
    QString problem;
    // The values that could be read, by key ("history/download"); for a file read whole, all of them.
    QMap<QString, QVariant> readable;

    bool whole() const { return problem.isEmpty(); }
};

// Reads the bytes of an INI file (UTF-8) as the settings store would. Never throws.
SettingsFileReading read_settings_file(const QByteArray& bytes);
