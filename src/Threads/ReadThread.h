#pragma once

#include "Adapter/SourceAdapter.h"
#include "Threads/RunFence.h"
#include "com/Records.h"

#include <QByteArray>
#include <QThread>

#include <memory>

// The loading tasks make their adapter when they are made; a source without one (a stored row naming a source the
// program no longer has) ends in the "source not available" message instead of a load. Every failure ends in one
// message on error_signal.

// Loads a book's information page, its chapter list and cover, without blocking the window.
class ReadThread : public QThread {
    Q_OBJECT
public:
    ReadThread(const BookRef& values, const QString& module_name, QObject* parent = nullptr);
    ~ReadThread() override;

Q_SIGNALS:
    void datas_signal(const BookInfo& info); // 11 fields: the family name appended
    void img_signal(const QByteArray& cover);
    void error_signal(const QString& message);

protected:
    void run() override;

private:
    // "读取《title》小说异常：error"
    QString failure_text(const QString& error) const;

    BookRef values_;
    QString module_name_;
    std::unique_ptr<SourceAdapter> client_;
    RunFence fence_;
};
