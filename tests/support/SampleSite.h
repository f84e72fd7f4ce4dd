#pragma once

// A source's demo site, served as the sample-sites program of `./run demo` serves it (its demo folder and routes),
// with the source's address settings named in its sources.txt pointed at it. Tests of the demo pages use it.

#include "support/FixtureServer.h"

#include <QByteArray>
#include <QString>

namespace test_support {

class SampleSite {
public:
    explicit SampleSite(const QString& class_key);

    // The routes were read and the addresses pointed at the server.
    bool ready() const { return ready_; }
    FixtureServer& server() { return server_; }
    // A file below the demo folder.
    QString file(const QString& relative) const;

private:
    QString folder_;
    FixtureServer server_;
    bool ready_ = false;
};

// A file's bytes; empty when it cannot be read.
QByteArray read_bytes(const QString& path);

} // namespace test_support
