#pragma once

#include <QString>

// The address a source is reached at: setting "sources/<class_key>_<field>" (field "url", "down_url", "read_url",
// ...), without a trailing "/"; empty when neither the setting nor a shipped default names one.
QString source_address(const QString& class_key, const QString& field);
