#pragma once

// What happens after a result row's "在线" button: the book is loaded behind a busy window, then shown in a new book
// information window, its cover after it. The main window owns one launcher and
// forwards its "在线" slot to it.

#include "Loading/ConvertLoad.h"
#include "Read/ReadOnline.h"
#include "com/Records.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class OnlineReadingLauncher : public QObject {
    Q_OBJECT
public:
    // window: the main window; the busy window opens over it, the message box and the launcher are its children.
    explicit OnlineReadingLauncher(QWidget* window);
    ~OnlineReadingLauncher() override;

    // The loading busy window of the last "在线" click; absent once closed.
    ConvertLoad* loading() const { return loading_; }
    // The book information window opened last; absent once closed.
    ReadOnline* last_read_online() const { return read_online_; }

public Q_SLOTS:
    // "在线" of a row.
    void read_button_clicked(const BookRef& values);

Q_SIGNALS:
    // The book was loaded (the book information window shows it), then its cover.
    void book_loaded(const BookInfo& info);
    void cover_loaded(const QByteArray& cover);
    // The book could not be loaded; the box is shown already (the window returns its search button to idle).
    void read_error(const QString& message);

private:
    void book_back(const BookInfo& info);
    void cover_back(const QByteArray& cover);
    void read_error_back(const QString& message);

    QWidget* window_;
    QPointer<ConvertLoad> loading_;
    QPointer<ReadOnline> read_online_;
};
