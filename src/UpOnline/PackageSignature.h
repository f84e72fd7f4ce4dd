#pragma once

// The origin check of an update package: a detached Ed25519 signature of the whole package, made by the maker's
// secret key (scripts/make-update.sh) and checked against the public key shipped with the program.

#include "Util/Result.h"

#include <QByteArray>
#include <QString>

// The signature file beside the package on the server: "32bit.zip.sig".
QString signature_name(const QString& package_name);

// Done when signature is a valid Ed25519 signature of package by public_key; otherwise the reason. The bytes checked
// are the bytes that are then unpacked.
Status verify_package(const QByteArray& package, const QByteArray& signature, const QByteArray& public_key);
