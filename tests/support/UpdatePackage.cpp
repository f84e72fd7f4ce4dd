/*
 * Builds zip archives in a temporary folder and hands them back as plain bytes, so tests can
 * damage, sign or serve them without a file. The patching helpers take such bytes and return an
 * altered copy. A signature covers exact bytes, so any patching has to come before signing if the
 * signature is to match. The loopback set-up carries the matching public key and writes hand-over
 * calls into the caller's record.
 */
#include "support/UpdatePackage.h"

#include "Util/Iconv.h"

#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

namespace test_support {

namespace {

QByteArray gbk(const QString& text) {
    Iconv converter("GBK", "UTF-8");
    return converter.convert(text.toUtf8(), Iconv::OnInvalid::Stop).bytes;
}

} // namespace

QByteArray incompressible(int size) {
    QByteArray bytes(size, '\0');
    // The fixed start makes each run produce the same bytes. It must not be zero, because xorshift
    // would then yield only zeros.
    quint32 state = 2463534242u; // xorshift32
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state & 0xff);
    }
    return bytes;
}

QByteArray make_package(const QList<PackageEntry>& entries, const QString& version) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.zip"));
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    QList<QByteArray> kept; // libzip reads the buffers when it closes the archive
    for (const PackageEntry& entry : entries) {
        const QByteArray name = entry.raw_name.isEmpty() ? gbk(entry.name) : entry.raw_name;
        zip_int64_t index = -1;
        if (entry.data.isEmpty() && !entry.link && name.endsWith('/')) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_CP437);
        } else {
            kept.append(entry.data);
            // The list may move its QByteArray objects as it grows, but their character data stays
            // where it is, so earlier pointers remain valid. The final 0 tells libzip not to free
            // the buffer.
            zip_source_t* source = zip_source_buffer(archive, kept.last().constData(), kept.last().size(), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_CP437);
        }
        // The Unix mode belongs in the upper 16 bits: mode 0755 gives 0100755, or 0x81ED, stored
        // as 0x81ED0000. A link ignores the entry's mode.
        if (index >= 0 && entry.link)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
        else if (index >= 0 && entry.mode != 0)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFREG | entry.mode) << 16);
    }
    const QByteArray comment = version.isEmpty() ? QByteArray() : "version=" + version.toLatin1();
    if (!comment.isEmpty())
        zip_set_archive_comment(archive, comment.constData(), static_cast<zip_uint16_t>(comment.size()));
    // A failed close leaves the archive open, so it still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    // The bytes must be read before returning, since the temporary folder is deleted with its
    // object.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray with_name_bytes(QByteArray package, const QByteArray& from, const QByteArray& to) {
    // Headers store name lengths and offsets, so a different length leaves the package untouched.
    // The replacement also reaches entry data, so from should occur only as a name.
    if (from.size() == to.size())
        package.replace(from, to);
    return package;
}

// The headers that carry an entry's name: local (signature PK\3\4, size at 22, name at 30) and central (PK\1\2,
// size at 24, name at 46).
QByteArray with_stated_size(QByteArray package, const QByteArray& name, quint32 size) {
    const auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            package[at + i] = char((value >> (8 * i)) & 0xff);
    };
    const struct {
        QByteArray signature;
        int size_at;
        int name_at;
    } headers[] = {{QByteArray("PK\x03\x04", 4), 22, 30}, {QByteArray("PK\x01\x02", 4), 24, 46}};
    for (const auto& header : headers) {
        for (int at = package.indexOf(header.signature); at >= 0; at = package.indexOf(header.signature, at + 1)) {
            // For a local header at 100, the name is compared at 130 and the size written at 122
            // to 125, lowest byte first. Only the length of name is compared, so longer names
            // beginning with it match too.
            if (package.mid(at + header.name_at, name.size()) == name)
                put32(at + header.size_at, size);
        }
    }
    return package;
}

TestKeys TestKeys::make() {
    // A repeated sodium_init() answers 1, which is fine; only a negative result gives empty keys.
    if (sodium_init() < 0)
        return {};
    TestKeys keys;
    keys.public_key.resize(crypto_sign_PUBLICKEYBYTES);
    keys.secret_key.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(keys.public_key.data()),
                        reinterpret_cast<unsigned char*>(keys.secret_key.data()));
    return keys;
}

QByteArray TestKeys::sign(const QByteArray& bytes) const {
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char*>(secret_key.constData()));
    return signature;
}

UpdateSetup loopback_setup(int port, const QString& netrc_file, const TestKeys& keys, const QString& work_dir,
                           HandOverRecord* record, int timeout_seconds) {
    UpdateSetup setup;
    setup.server.host = QStringLiteral("127.0.0.1");
    setup.server.port = port;
    setup.server.timeout_seconds = timeout_seconds;
    setup.server.netrc_file = netrc_file;
    setup.public_key = keys.public_key;
    setup.work_dir = work_dir;
    // Reports success without launching anything. Both lists grow together, so equal indexes
    // belong to one call.
    setup.start_program = [record](const QString& program, const QString& folder) {
        record->started.append(program);
        record->folders.append(folder);
        return true;
    };
    setup.quit_application = [record] { ++record->quits; };
    return setup;
}

} // namespace test_support
