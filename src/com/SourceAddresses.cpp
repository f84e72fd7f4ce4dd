#include "com/SourceAddresses.h"

// Placeholder until the settings store lands: no addresses.
QString source_address(const QString& class_key, const QString& field) {
    (void)class_key;
    (void)field;
    return {};
}
