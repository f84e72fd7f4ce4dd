#pragma once

// Short Chinese texts that tell a reader why a site could not be read: a network failure (by its libcurl code) or
// an HTTP status other than success. The technical detail (libcurl's own words) goes to the log, not to the user.

#include <QString>

// The text for a libcurl result code (CURLcode); codes without their own text get a general one with the number.
QString network_failure_text(int curl_code);

// The text for an HTTP status a page answered with, such as "网站返回 404：页面不存在".
QString http_status_text(int status);

// Whether a message tells a network failure (one of the texts above): giving the book's name by hand cannot help
// then.
bool tells_network_failure(const QString& message);
