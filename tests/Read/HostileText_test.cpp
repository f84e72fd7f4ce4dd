// The reading and book windows, offscreen, with what a hostile site sends: chapters of 30 nested tables, pictures
// naming /dev/zero, a FIFO or local files, a data: picture declaring 30000x30000, and cover bombs. Each window
// shows, reads no file and decodes no large picture: the document records every resource asked of it, a FIFO
// opened would block the test for ever, and /dev/zero read would exhaust it.
#include "NorvaneGui/MessageBox.h"
#include "Read/ReadContent.h"
#include "Read/ReadOnline.h"
#include "Read/ReadingWindowTest.h"
#include "Read/ResourceFreeDocument.h"
#include "Read/ScriptedBook.h"
#include "Util/Util.h"
#include "support/Pictures.h"
#include "support/TestEnvironment.h"
#include "support/ThreadTesting.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_support::png_of;

using test_support::LogCapture;
using test_support::spin_until;

QString hostile(const char* name) {
    QFile file(test_support::fixture_path(QStringLiteral("hostile/") + QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

// The pictures a document holds.
int pictures_in(const QTextDocument& document) {
    int pictures = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().isImageFormat())
                ++pictures;
        }
    }
    return pictures;
}

// The FIFO and the local picture the hostile chapters name, there while a test runs.
class LocalTraps {
public:
    LocalTraps() {
        ::unlink(FIFO);
        made_fifo_ = ::mkfifo(FIFO, 0600) == 0;
        QImage secret(200, 200, QImage::Format_RGB32);
        secret.fill(Qt::green);
        made_secret_ = !QFile::exists(QString::fromUtf8(SECRET)) && secret.save(QString::fromUtf8(SECRET), "PNG");
    }
    ~LocalTraps() {
        if (made_fifo_)
            ::unlink(FIFO);
        if (made_secret_)
            QFile::remove(QString::fromUtf8(SECRET));
    }
    bool ready() const { return made_fifo_; }

private:
    static constexpr const char* FIFO = "/tmp/quillora-fifo";
    static constexpr const char* SECRET = "/tmp/quillora-secret.png";
    bool made_fifo_ = false;
    bool made_secret_ = false;
};

const char* const CHAPTERS[] = {"read-chapter-nested-tables-30.html", "read-chapter-img-dev-zero.html",
                                "read-chapter-local-files.html", "read-chapter-fifo.html",
                                "read-chapter-data-png-bomb.html"};

class HostileChapterWindow : public test_support::ReadingWindowTest, public testing::WithParamInterface<const char*> {
protected:
    LocalTraps traps;
};

TEST_P(HostileChapterWindow, ShowsItsTextAndAsksForNoResource) {
    ASSERT_TRUE(traps.ready());
    ChapterPage page = test_support::ScriptedBook(1).page(1);
    page.text = hostile(GetParam());
    ReadContent* window = show(new ReadContent(QStringLiteral("星河尽头"), page));
    const auto* view = window->findChild<QTextBrowser*>(QStringLiteral("chapter_text"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->document(), window->text_document());
    EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("正文")) ||
                view->toPlainText().contains(QStringLiteral("第1章")));
    EXPECT_TRUE(window->text_document()->refused().isEmpty())
        << window->text_document()->refused().join(' ').toStdString();
    EXPECT_EQ(pictures_in(*view->document()), 0);
    EXPECT_FALSE(view->toHtml().contains(QStringLiteral("<table")));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileChapterWindow, testing::ValuesIn(CHAPTERS));

// The second wall: even markup that names resources gets none from the document.
TEST(ResourceFreeDocument, RefusesEveryResourceTheMarkupNames) {
    LocalTraps traps;
    ASSERT_TRUE(traps.ready());
    for (const char* name : {"read-chapter-local-files.html", "read-chapter-fifo.html",
                             "read-chapter-img-dev-zero.html", "read-chapter-data-png-bomb.html"}) {
        ResourceFreeDocument document;
        document.setHtml(hostile(name));
        document.setTextWidth(600);
        (void)document.size(); // lays the document out, pictures included
        // Qt may drop an address as long as the data: picture's without asking for it.
        if (QByteArray(name) != "read-chapter-data-png-bomb.html") {
            EXPECT_FALSE(document.refused().isEmpty()) << name;
        }
        for (const QString& resource : document.refused()) {
            const QImage picture = document.resource(QTextDocument::ImageResource, QUrl(resource)).value<QImage>();
            EXPECT_LE(picture.width() * picture.height(), 1) << name << " " << resource.toStdString();
        }
    }
}

class HostileBookWindow : public test_support::ReadingWindowTest {
protected:
    BookInfo book(const QString& description) {
        BookInfo info;
        info.source = test_support::BOOK_SOURCE;
        info.title = QStringLiteral("星河尽头");
        info.description = description;
        info.family = ONLINE_SOURCE;
        return info;
    }
    static QLabel* label(QWidget* window, const char* name) {
        return window->findChild<QLabel*>(QString::fromUtf8(name));
    }
    LocalTraps traps;
};

TEST_F(HostileBookWindow, ADescriptionOfNestedTablesAndLocalPicturesShowsAsText) {
    ASSERT_TRUE(traps.ready());
    ReadOnline* window =
        show(new ReadOnline(book(hostile("read-chapter-nested-tables-30.html") +
                                 hostile("read-chapter-local-files.html") + hostile("read-chapter-fifo.html"))));
    const QString shown = label(window, "description")->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("第1章")));
    for (const char* gone : {"<table", "<img", "<link", "<a ", "<script", "/etc/", "/tmp/"})
        EXPECT_FALSE(shown.contains(QString::fromUtf8(gone))) << gone;
}

TEST_F(HostileBookWindow, ACoverBombKeepsTheDefaultCoverAndALargeCoverIsKeptSmall) {
    ReadOnline* window = show(new ReadOnline(book(QStringLiteral("简介"))));
    QList<QSize> shown;
    QObject::connect(window, &ReadOnline::cover_shown, window, [&shown](const QSize& size) { shown.append(size); });
    LogCapture log;
    QFile bomb(test_support::fixture_path(QStringLiteral("hostile/cover-png-bomb-30000x30000.png")));
    ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
    window->set_img(bomb.readAll());
    ASSERT_TRUE(wait_for_kept_tasks(10000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("<---图片无法显示：图片过大：30000x30000")));

    window->set_img(png_of(QSize(3000, 3600)));
    ASSERT_TRUE(spin_until([&] { return !shown.isEmpty(); }));
    EXPECT_EQ(shown, QList<QSize>{QSize(150, 180)});
    EXPECT_EQ(label(window, "cover")->pixmap(Qt::ReturnByValue).size(), QSize(150, 180));
}

} // namespace

namespace {

// A failure message names what the site wrote (a chapter title): the box shows it as it stands.
TEST(HostileMessage, AChapterTitleOfMarkupIsShownAsItStands) {
    const QString title = QStringLiteral("<table><tr><td><img src=\"/dev/zero\">第1章</td></tr></table>");
    const std::unique_ptr<QMessageBox> box(
        make_message_box(nullptr, MessageKind::Critical, QStringLiteral("读取%1异常：超时").arg(title)));
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), QStringLiteral("读取%1异常：超时").arg(title));
}

} // namespace
