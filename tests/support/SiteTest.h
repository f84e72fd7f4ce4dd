#pragma once

// The base of every site adapter test: a loopback FixtureServer with the site's address settings pointed at it, a
// temporary download folder, and adapters made through the adapter registry whose three sinks (error, number, text)
// are recorded. A site's fixture names its class and address fields once:
//
//   class AoshiTest : public test_support::SiteTest {
//   protected:
//       AoshiTest() : SiteTest(QStringLiteral("Aoshi"), {QStringLiteral("url"), QStringLiteral("down_url")}) {}
//   };
//   TEST_F(AoshiTest, ...) { server.route(...); adapter()->search(...); EXPECT_EQ(targets(), ...); }

#include "Adapter/Page.h"
#include "Adapter/SourceAdapter.h"
#include "com/Records.h"
#include "support/FixtureServer.h"
#include "support/GbkFixture.h"
#include "support/Printers.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace test_support {

// What an adapter's sinks received, in order.
struct SinkRecord {
    QStringList errors;    // messages for the user
    QList<double> numbers; // megabytes received
    QStringList texts;     // progress lines
};

// Names each case of a parameterised table after its `name` field.
struct ByName {
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// The cover image every site fixture serves: a JPEG start and a few bytes.
QByteArray cover_bytes();

class SiteTest : public ::testing::Test {
protected:
    // class_key names the adapter class in the registry, the settings ("sources/<class_key>_<field>") and the
    // fixture folder (tests/fixtures/sites/<class_key>); each address field is pointed at the server.
    SiteTest(const QString& class_key, const QStringList& address_fields, const QString& family = DOWN_SOURCE);

    void SetUp() override;
    void TearDown() override; // the addresses return to their shipped defaults

    // A new adapter of the site with recorded sinks, or with the sinks given.
    std::unique_ptr<SourceAdapter> adapter();
    std::unique_ptr<SourceAdapter> adapter_with(AdapterSinks sinks) const;
    // The site's own class, for what only it offers; fails the test (and gives nullptr) when the registry makes
    // another.
    template <typename Adapter> std::unique_ptr<Adapter> adapter_as() {
        std::unique_ptr<SourceAdapter> made = adapter();
        auto* typed = dynamic_cast<Adapter*>(made.get());
        EXPECT_NE(typed, nullptr) << "the registry makes another class for " << class_key_.toStdString();
        if (typed)
            made.release();
        return std::unique_ptr<Adapter>(typed);
    }
    // Sinks that append to `sinks`.
    AdapterSinks recording_sinks();

    // Every request's target (path and query), in the order they arrived.
    QStringList targets() const;
    // The server's address, "http://127.0.0.1:PORT".
    QString base() const { return server.base_url(); }

    // A file written into the download folder: its bytes, or "<missing>".
    QByteArray file_bytes(const QString& name) const;
    // The same read as UTF-8.
    QString file_text(const QString& name) const;
    QString folder_path() const { return folder.path(); }

    // The site's fixture files (below tests/fixtures/sites/<class_key>): bytes, an answer serving the file, and a
    // GBK page with its placeholders filled.
    QByteArray site_bytes(const QString& name) const;
    Answer site_file(const QString& name) const;
    QByteArray site_gbk_page(const QString& name, const Fills& fills = {}) const;
    // A page as the adapters read it (decoded with its detected charset, parsed tolerantly), for the site's page
    // readers; and the site's fixture page so read.
    static Page page_of(const QByteArray& bytes);
    Page site_page(const QString& name) const { return page_of(site_bytes(name)); }

    const QString& class_key() const { return class_key_; }

    FixtureServer server;
    QTemporaryDir folder;
    SinkRecord sinks;

private:
    QString class_key_;
    QStringList address_fields_;
    QString family_;
};

} // namespace test_support
