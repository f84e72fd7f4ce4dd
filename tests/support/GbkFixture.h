#pragma once

// GBK site pages for adapter tests: fixture files are stored as the GBK bytes such sites send, with {placeholders}
// (the test server's address, a cover's address, ...) that a test fills before serving the page.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace test_support {

using Fills = QList<QPair<QString, QString>>;

// The GBK fixture below tests/fixtures/sites, read as GBK, every placeholder filled, written as GBK again.
QByteArray gbk_page(const QString& relative, const Fills& fills = {});

// Text as GBK bytes.
QByteArray gbk(const QString& text);

// A UTF-8 page with its placeholders filled (for the sites that serve UTF-8).
QByteArray filled(const QByteArray& utf8_page, const Fills& fills);

} // namespace test_support
