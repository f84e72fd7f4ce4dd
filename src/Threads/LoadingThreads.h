#pragma once

#include "Adapter/SourceAdapter.h"
#include "com/Records.h"

#include <QByteArray>
#include <QThread>

#include <memory>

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
    BookRef values_;
    QString module_name_;
    std::unique_ptr<SourceAdapter> client_;
};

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
    ChapterRef values_;
    QString module_name_;
    std::unique_ptr<SourceAdapter> client_;
};
