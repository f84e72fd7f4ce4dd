#pragma once

// The book information window: a book's cover and information, the "加入书架" link and the whole chapter list as
// links, three to a row. A chapter link loads the chapter behind the busy window and opens it in a new reading
// window. The window deletes itself when closed and keeps its size in the settings.

#include "Loading/ConvertLoad.h"
#include "com/Records.h"

#include <QByteArray>
#include <QPointer>
#include <QSize>
#include <QWidget>

class QCloseEvent;
class QGridLayout;
class QLabel;

class ReadOnline : public QWidget {
    Q_OBJECT
public:
    explicit ReadOnline(const BookInfo& info, QWidget* parent = nullptr);

    const BookInfo& info() const { return info_; }
    // The cover picture: the bytes decoded, off the window thread and at the size shown, in place of the default
    // cover. Bytes that are no image, or a picture too large to decode, keep the cover shown.
    void set_img(const QByteArray& cover);
    // The grid of chapter links (chapter i at row i / 3, column i % 3).
    QGridLayout* chapter_grid() const { return chapter_grid_; }
    // The busy window of the last chapter click; absent once closed.
    ConvertLoad* loading() const { return loading_; }

public Q_SLOTS:
    // "加入书架": puts the book on the bookshelf, or tells why not.
    void book_shelf_click();
    // A chapter link: loads the chapter and opens it in a new reading window.
    void chapter_click(const QString& href, const QString& title);

Q_SIGNALS:
    // A chapter click opened this reading window (tests and callers that track the windows).
    void chapter_opened(QWidget* reading_window);
    // A cover from set_img is shown, at this size.
    void cover_shown(const QSize& size);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* build_information();
    QWidget* build_chapter_list();
    QLabel* chapter_link(const ChapterEntry& chapter);
    void show_shelf_state(bool on_shelf);
    void chapter_back(const ChapterPage& page);
    void chapter_error_back(const QString& message);

    BookInfo info_;
    QLabel* cover_label_ = nullptr;
    QLabel* shelf_label_ = nullptr;
    QGridLayout* chapter_grid_ = nullptr;
    QPointer<ConvertLoad> loading_;
};
