#pragma once

// Process-wide preparation shared by every test executable, and small helpers for tests.

#include <QList>
#include <QString>
#include <QStringList>

namespace test_support {

// Registers the record types, points the resource folder at the build's resources, and replaces real pauses by a
// recorder so the suite stays fast. Called once by the test mains.
void prepare_process();

// The pauses requested since the last call (milliseconds, in order); clears the record.
QList<int> take_pauses();

// Collects log lines while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString& line) const;

private:
    struct State;
    State* state_;
};

// Points a source's address setting ("sources/<class_key>_<field>") at a test server; empty returns it to the
// shipped default.
void point_source(const QString& class_key, const QString& field, const QString& address);

// A path below tests/fixtures.
QString fixture_path(const QString& relative);

} // namespace test_support
