/*
 * Checks a package against its detached signature with libsodium; the first step that fails ends
 * the check with its own message.
 */
#include "UpOnline/PackageSignature.h"

#include <sodium.h>

QString signature_name(const QString& package_name) {
    return package_name + QStringLiteral(".sig");
}

Status verify_package(const QByteArray& package, const QByteArray& signature, const QByteArray& public_key) {
    // A repeated call returns 1, not an error, so only a negative result counts as failure.
    if (sodium_init() < 0)
        return Failure{QStringLiteral("无法启动签名检查")};
    // The verify call below takes the key and the signature as bare pointers without lengths, so a
    // short one would be read past its end.
    if (public_key.size() != crypto_sign_PUBLICKEYBYTES)
        return Failure{QStringLiteral("程序没有可用的更新公钥")};
    if (signature.size() != crypto_sign_BYTES)
        return Failure{QStringLiteral("签名文件的长度不对")};
    const int verified = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                                     reinterpret_cast<const unsigned char*>(package.constData()),
                                                     static_cast<unsigned long long>(package.size()),
                                                     reinterpret_cast<const unsigned char*>(public_key.constData()));
    if (verified != 0)
        return Failure{QStringLiteral("签名与更新包不符")};
    return done();
}
