/*
 * Decodes the update key from hex text into raw bytes.
 */
#include "UpOnline/MakerKey.h"

QByteArray maker_public_key() {
    return QByteArray::fromHex("8f3ba88d9bc55b979d0c95c867e0ded4b75bb4ffed0cc0114cff4012ba760e78");
}
