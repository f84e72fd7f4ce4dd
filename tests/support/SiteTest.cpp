/*
 * Prepares a site's settings, server and folder for each test and reads back what the adapters
 * did. SetUp points the address fields at the server, and TearDown clears them. Adapters come from
 * the registry with sinks that append to the fixture's record, while the file helpers read either
 * the download folder or the site's fixtures.
 */
#include "support/SiteTest.h"

#include "Adapter/Charset.h"
#include "Sources/Registry.h"
#include "support/TestEnvironment.h"

#include <QFile>

namespace test_support {

QByteArray cover_bytes() {
    // The space ends the last escape; without it the "c" of "cover" would be read as another hex
    // digit.
    return QByteArrayLiteral("\xFF\xD8\xFF\xE0 cover bytes");
}

SiteTest::SiteTest(const QString& class_key, const QStringList& address_fields, const QString& family)
    : class_key_(class_key), address_fields_(address_fields), family_(family) {}

void SiteTest::SetUp() {
    // A failed ASSERT leaves SetUp before any address is changed; gtest then skips the test body
    // but still runs TearDown.
    ASSERT_TRUE(registered_classes(family_).contains(class_key_)) << class_key_.toStdString();
    ASSERT_TRUE(folder.isValid());
    for (const QString& field : address_fields_)
        point_source(class_key_, field, server.base_url());
    take_pauses(); // pauses of earlier tests are not this test's
}

void SiteTest::TearDown() {
    for (const QString& field : address_fields_)
        point_source(class_key_, field, QString());
}

std::unique_ptr<SourceAdapter> SiteTest::adapter() {
    return adapter_with(recording_sinks());
}

std::unique_ptr<SourceAdapter> SiteTest::adapter_with(AdapterSinks sinks) const {
    return make_adapter(family_, class_key_, std::move(sinks));
}

AdapterSinks SiteTest::recording_sinks() {
    // The sinks capture this fixture, so an adapter using them must not call them after the test
    // object is gone.
    return AdapterSinks{[this](const QString& text) { sinks.errors << text; },
                        [this](double megabytes) { sinks.numbers << megabytes; },
                        [this](const QString& text) { sinks.texts << text; }};
}

QStringList SiteTest::targets() const {
    QStringList all;
    for (const RecordedRequest& request : server.requests())
        all << request.target();
    return all;
}

QByteArray SiteTest::file_bytes(const QString& name) const {
    QFile file(folder.path() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<missing>");
}

QString SiteTest::file_text(const QString& name) const {
    return QString::fromUtf8(file_bytes(name));
}

QByteArray SiteTest::site_bytes(const QString& name) const {
    QFile file(FixtureServer::sites_dir() + QLatin1Char('/') + class_key_ + QLatin1Char('/') + name);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The test
    // is marked failed and goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << "missing fixture " << name.toStdString();
    return file.readAll();
}

Answer SiteTest::site_file(const QString& name) const {
    return Answer::file(class_key_ + QLatin1Char('/') + name);
}

QByteArray SiteTest::site_gbk_page(const QString& name, const Fills& fills) const {
    return gbk_page(class_key_ + QLatin1Char('/') + name, fills);
}

Page SiteTest::page_of(const QByteArray& bytes) {
    const Result<QString> text = decode_detected(bytes);
    // The streamed error is evaluated only when the check fails, so error() is not called on a
    // good result. After a failure an empty text is parsed, and the caller still gets a Page.
    EXPECT_TRUE(text.ok()) << text.error().toStdString();
    return Page::parse(text.ok() ? text.value() : QString());
}

} // namespace test_support
