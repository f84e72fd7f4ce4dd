#pragma once

#include "Adapter/SourceAdapter.h"
#include "Threads/RunFence.h"
#include "com/Records.h"

#include <QThread>

#include <memory>

// The loading tasks make their adapter when they are made; a source without one (a stored row naming a source the
// program no longer has) ends in the "source not available" message instead of a load. Every failure ends in one
// message on error_signal.

// Loads one chapter.
class ReadContentThread : public QThread {
    Q_OBJECT
public:
    ReadContentThread(const ChapterRef& values, const QString& module_name, QObject* parent = nullptr);
    ~ReadContentThread() override;

Q_SIGNALS:
    void datas_signal(const ChapterPage& page); // 7 fields: the family name appended
    void error_signal(const QString& message);

protected:
    void run() override;

private:
    void load();

    ChapterRef values_;
    QString module_name_;
    std::unique_ptr<SourceAdapter> client_;
    RunFence fence_;
};
