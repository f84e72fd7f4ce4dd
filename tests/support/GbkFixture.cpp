/*
 * Turns fixture pages and text into the bytes a test serves, filling placeholders on decoded text
 * so that the replacement never works on raw GBK bytes. The GBK helpers throw std::runtime_error
 * when a file cannot be opened or a conversion fails.
 */
#include "support/GbkFixture.h"

#include "Adapter/Charset.h"
#include "support/FixtureServer.h"

#include <QFile>

#include <stdexcept>

namespace test_support {

QByteArray gbk(const QString& text) {
    const Result<QByteArray> bytes = encode_gbk(text);
    if (!bytes)
        throw std::runtime_error(bytes.error().toStdString());
    return bytes.value();
}

QByteArray gbk_page(const QString& relative, const Fills& fills) {
    QFile file(FixtureServer::sites_dir() + QLatin1Char('/') + relative);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relative.toStdString());
    const Result<QString> text = decode_with(file.readAll(), QStringLiteral("GBK"));
    if (!text)
        throw std::runtime_error(text.error().toStdString());
    QString page = text.value();
    // Fills run in list order over the whole page, so a later fill also replaces its placeholder
    // inside values inserted earlier.
    for (const auto& [placeholder, value] : fills)
        page.replace(placeholder, value);
    return gbk(page);
}

QByteArray filled(const QByteArray& utf8_page, const Fills& fills) {
    QString text = QString::fromUtf8(utf8_page);
    for (const auto& [placeholder, value] : fills)
        text.replace(placeholder, value);
    return text.toUtf8();
}

} // namespace test_support
