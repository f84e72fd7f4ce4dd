#pragma once

// Update packages and keys for the updater's tests: zip archives whose entry names are stored as GBK bytes without
// the UTF-8 flag (as the maker's tool writes them), and a throw-away Ed25519 key pair.

#include "UpOnline/UpdateSetup.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace test_support {

struct PackageEntry {
    QString name;        // stored in GBK; a name ending in "/" with no data is a folder
    QByteArray data;     // empty: an entry of size 0
    bool link = false;   // stored as a symbolic link (Unix attributes) whose target is data
    QByteArray raw_name; // when set, stored instead of name, byte for byte
    int mode = 0;        // when set, stored as the entry's Unix permission bits (as 0755)
};

// A version newer than any the program will have.
inline const QString NEWER_VERSION = QStringLiteral("v9.9.9");

// The bytes of a zip archive holding the entries in this order, with version in its comment as the maker's tool
// writes it (no comment when version is empty).
QByteArray make_package(const QList<PackageEntry>& entries, const QString& version = NEWER_VERSION);

// The package with every stored copy of the entry name from (local header and central directory) overwritten by to,
// which has the same length: a name libzip itself would not write, such as one with a NUL byte.
QByteArray with_name_bytes(QByteArray package, const QByteArray& from, const QByteArray& to);

// The package with the stated uncompressed size of the entry named name set to size (local header and central
// directory): an entry that inflates to more than it states.
QByteArray with_stated_size(QByteArray package, const QByteArray& name, quint32 size);

// Bytes that do not compress, so a package is about as large as the program in it.
QByteArray incompressible(int size);

struct TestKeys {
    QByteArray public_key;
    QByteArray secret_key;
    static TestKeys make();
    QByteArray sign(const QByteArray& bytes) const; // detached, 64 bytes
};

// What a test's update set-up records instead of starting and quitting.
struct HandOverRecord {
    QStringList started; // programs asked to start
    QStringList folders; // their working folders
    int quits = 0;
};

// A set-up for a loopback server: its port and netrc, a short time-out, the test key, the given working folder,
// and the hand-over recorded into record (which must outlive the set-up's use).
UpdateSetup loopback_setup(int port, const QString& netrc_file, const TestKeys& keys, const QString& work_dir,
                           HandOverRecord* record, int timeout_seconds = 10);

} // namespace test_support
