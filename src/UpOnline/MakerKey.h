#pragma once

#include <QByteArray>

// The public half of the key that signs our update packages (Ed25519, 32 bytes). The secret half is kept by the
// maker, outside the repository; scripts/make-update.sh prints the public half of a secret key file.
QByteArray maker_public_key();
