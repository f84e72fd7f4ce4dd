#pragma once

// The source check: every source of a family (or of both) searches a probe name at the same time, and each source's
// verdict goes out as soon as it is known, so the whole check takes as long as its slowest source. Each source
// gets its own adapter with short waits; nothing of a window's search (family, page counts, search ids) is read or
// changed.

#include "Threads/RunFence.h"
#include "Threads/SourceVerdict.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

// One source to check.
struct CheckedSource {
    QString family;
    QString class_name;
};
using CheckedSources = QList<CheckedSource>;

// Every source the family provides, in the order of the source table; both families (download first) for an empty
// family.
CheckedSources sources_of_family(const QString& family);

// The seconds each request of a check may wait to connect and for data.
constexpr int SOURCE_CHECK_TIME_OUT = 15;
// The settings key of the name the check searches, and the name searched while it is not set: a title every
// general novel site has.
inline const QString PROBE_NAME_KEY = QStringLiteral("source_check/probe_name");
inline const QString DEFAULT_PROBE_NAME = QStringLiteral("斗破苍穹");
QString probe_name();

class SourceCheck : public QThread {
    Q_OBJECT
public:
    SourceCheck(const CheckedSources& sources, const QString& probe, int time_out_seconds = SOURCE_CHECK_TIME_OUT,
                QObject* parent = nullptr);
    ~SourceCheck() override;

    // One source's verdict, on the calling thread: its adapter is made, its search run and judged and timed.
    static SourceVerdict check_one(const CheckedSource& source, const QString& probe, int time_out_seconds);

    const CheckedSources& sources() const { return sources_; }

Q_SIGNALS:
    // One source's verdict, as soon as it is known.
    void verdict_signal(const SourceVerdict& verdict);
    // After every verdict: the whole check's time.
    void check_finished(qint64 elapsed_ms);

protected:
    void run() override;

private:
    CheckedSources sources_;
    QString probe_;
    int time_out_seconds_;
    RunFence fence_;
};
