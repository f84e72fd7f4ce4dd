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
    quint32 state = 2463534242u; // xorshift32
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state & 0xff);
    }
    return bytes;
}

QByteArray make_package(const QList<PackageEntry>& entries) {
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
            zip_source_t* source = zip_source_buffer(archive, kept.last().constData(), kept.last().size(), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_CP437);
        }
        if (index >= 0 && entry.link)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TestKeys TestKeys::make() {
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
    setup.start_program = [record](const QString& program, const QString& folder) {
        record->started.append(program);
        record->folders.append(folder);
        return true;
    };
    setup.quit_application = [record] { ++record->quits; };
    return setup;
}

} // namespace test_support
