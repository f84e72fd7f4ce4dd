/*
 * Drives the main window through its own widgets and checks what it shows, asks and saves, with
 * scripted answers in place of book sites, message boxes and the folder dialog. A test puts
 * answers into script_, then search() or page() presses a button and waits until the window is
 * idle again. What happened is read back from script_ (the requests), boxes_ (the messages) and
 * grid() (the rows). The window is built at its first use, so settings that should shape it must
 * be written before any helper that reaches window().
 */
#include "NorvaneGui/MainWindow.h"

#include "NorvaneGui/FolderDialog.h"
#include "NorvaneGui/MessageBox.h"
#include "NorvaneGui/Table.h"
#include "Sources/Registry.h"
#include "Threads/TaskKeeper.h"
#include "Util/Constants.h"
#include "com/AppState.h"
#include "com/Settings.h"
#include "support/ScriptedAdapter.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValidator>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// These texts must equal the window's own, character for character: the labels select a family in
// the combo box, and the idle and busy texts tell whether a search is running.
const QString DOWNLOAD_LABEL = QStringLiteral("下载书源 1.3");
const QString READING_LABEL = QStringLiteral("阅读书源 1.3");
const QString IDLE_TEXT = QStringLiteral("搜索(enter)");
const QString BUSY_TEXT = QStringLiteral("搜索中...");
const QString NO_RESULT = QStringLiteral("抱歉，搜索没有结果！");

// ---- Sources that answer at once from a script ----------------------------------------------------------------

using Asked = test_support::AskedSearch;
using test_support::SearchScript;

// Searches the table backwards, from class name to display name. A class that is not in the table
// gives an empty string.
QString display_name_of(const QString& class_name) {
    for (const auto& [display, name] : websites_table()) {
        if (name == class_name)
            return display;
    }
    return {};
}

// Without a url one is built from class and title, so hits with different titles get different
// addresses. The fields are filled by position and must follow the order of SearchHit.
SearchHit hit_of(const QString& class_name, const QString& title, const QString& url = {}) {
    return {url.isEmpty() ? QStringLiteral("https://%1.example/%2").arg(class_name, title) : url,
            display_name_of(class_name),
            title,
            QStringLiteral("第一百章"),
            QStringLiteral("作者甲"),
            QStringLiteral("1.20 MB"),
            QStringLiteral("2024-05-01 10:00:00"),
            QStringLiteral("连载")};
}

// Every page up to pages answers with one hit named after the source and the page.
SearchScript::Answer pages_of_hits(const QString& class_name, int pages) {
    // Source and page count are captured by value because the lambda is called long after this
    // function has returned. The page asked for is not compared with pages, so keeping requests in
    // range is left to the window, which the paging tests check.
    return [class_name, pages](int page) {
        SearchAnswer answer;
        answer.last = pages;
        answer.result = SearchHits{hit_of(class_name, QStringLiteral("第%1页的书").arg(page))};
        return answer;
    };
}

// The page number is ignored: whichever page is asked for, the same hits come back.
SearchScript::Answer fixed_hits(const SearchHits& hits, int pages = 1) {
    return [hits, pages](int) {
        SearchAnswer answer;
        answer.last = pages;
        answer.result = hits;
        return answer;
    };
}

// ---- A window that records its row buttons instead of starting downloads -------------------------------------

struct Click {
    QString kind;
    BookRef book;
    QString chapter;
};

// The overrides do not call the base class, so a click on a row button ends in the list and starts
// nothing. The list keeps the order of the clicks.
class RecordingWindow : public MainWindow {
public:
    QList<Click> clicks;
    void read_button_clicked(const BookRef& book) override { clicks.append({QStringLiteral("read"), book, {}}); }
    void download_button_clicked(const BookRef& book) override {
        clicks.append({QStringLiteral("download"), book, {}});
    }
    void latest_download_button_clicked(const BookRef& book, const QString& chapter) override {
        clicks.append({QStringLiteral("latest"), book, chapter});
    }
};

// A copy of what a box showed, taken while the hook holds a reference to it, so a test can look at
// it after the box is gone.
struct ShownBox {
    QMessageBox::Icon icon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// The settings that SetUp stores and TearDown puts back. A test that changes another key has to
// restore it itself, or add it here.
const QStringList WINDOW_KEYS = {
    QStringLiteral("main_windows/width"),
    QStringLiteral("main_windows/height"),
    QStringLiteral("main_windows/download_path"),
    QStringLiteral("main_windows/latest_chapter"),
    QStringLiteral("main_windows/download_file_type"),
    QStringLiteral("main_windows/book_source"),
};

// ---- Fixture: scripted sources for every class of both families, boxes and folder dialog answered, and the
// registry, page counts, current family and window settings put back afterwards ----------------------------------

class MainWindowTest : public testing::Test {
protected:
    // State is stored first, before anything can change it. No window is made here, which leaves
    // each test free to write settings beforehand.
    void SetUp() override {
        saved_family_ = get_value();
        saved_down_ = DOWN_NAME_LIST();
        saved_read_ = READ_NAME_LIST();
        for (const QString& key : WINDOW_KEYS)
            saved_settings_.insert(key, settings().value(key));
        test_support::ScriptedSearchSources::FamilyClasses classes;
        // The class names are taken from the lists as they stand now. A test that shortens a list
        // later still finds its sources scripted.
        for (const auto& [family, list] : families()) {
            QStringList names;
            for (const PageCountRow& row : list)
                names.append(row.class_name);
            classes.append({family, names});
        }
        sources_.emplace(script_, classes);
        // The lambda holds this, so TearDown must take the hook out again before the fixture is
        // destroyed.
        set_message_box_hook([this](QMessageBox& box) {
            boxes_.append({box.icon(), box.windowTitle(), box.text(), box.standardButtons()});
        });
        // The answer is read when the dialog is asked for, not now, so a test can change
        // folder_answer_ between two choices.
        set_folder_dialog_hook([this] { return folder_answer_; });
    }

    void TearDown() override {
        // The order matters. The window goes first so that late answers have no receiver, then
        // running tasks finish, then their queued events are delivered. Hooks and scripted sources
        // go only after that, because a task may use them until it ends.
        window_.reset();
        EXPECT_TRUE(wait_for_kept_tasks(10000));
        QCoreApplication::processEvents();
        // processEvents() leaves objects marked with deleteLater() alone, so their deletion is
        // asked for by name before the next test begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        set_message_box_hook({});
        set_folder_dialog_hook({});
        sources_.reset();
        for (auto it = saved_settings_.constBegin(); it != saved_settings_.constEnd(); ++it) {
            // An invalid value marks a key that did not exist before the test. It is removed
            // again, because writing it would leave an entry where there was none.
            if (it.value().isValid())
                settings().set_value(it.key(), it.value());
            else
                settings().remove(it.key());
        }
        DOWN_NAME_LIST() = saved_down_;
        READ_NAME_LIST() = saved_read_;
        set_value(saved_family_);
    }

    static QList<QPair<QString, PageCountList>> families() {
        return {{DOWN_SOURCE, DOWN_NAME_LIST()}, {ONLINE_SOURCE, READ_NAME_LIST()}};
    }

    // For tests that need the window gone in mid-test; resetting twice does no harm, so TearDown
    // can repeat it.
    void close_and_destroy_window() { window_.reset(); }

    // Builds and shows the window at the first call and returns the same one afterwards. Since
    // combo(), child() and the other helpers come through here, the first of them fixes which
    // settings the window starts from.
    RecordingWindow& window() {
        if (!window_) {
            window_ = std::make_unique<RecordingWindow>();
            window_->show();
        }
        return *window_;
    }

    template <typename T> T* child(const QString& name) {
        T* found = window().findChild<T*>(name);
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. The name in the message tells which widget was missing.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    QPushButton* search_button() { return child<QPushButton>(QStringLiteral("search_button")); }
    QLineEdit* search_box() { return child<QLineEdit>(QStringLiteral("search_box")); }
    QComboBox* combo() { return child<QComboBox>(QStringLiteral("source_combo")); }
    QTableWidget* grid() { return window().table()->table(); }
    QString label(const char* name) {
        const auto* found = window().findChild<QLabel*>(QString::fromLatin1(name));
        // A missing label reads as empty text, so the comparison in the test fails with a message
        // instead of dereferencing null.
        return found ? found->text() : QString();
    }

    // Runs the event loop for up to ten seconds until the button is enabled, then also requires
    // the idle text. A window that is idle already returns at once, so this also works after a
    // refused request that started nothing.
    bool wait_idle() {
        return QTest::qWaitFor([this] { return search_button()->isEnabled(); }, 10000) &&
               search_button()->text() == IDLE_TEXT;
    }

    // Types the keyword into the box, picks the family and presses the search button; waits for the end.
    void search(const QString& keyword, const QString& family_label = DOWNLOAD_LABEL) {
        // The family is set before the click because the search uses the one selected at that
        // moment. Selecting another one also empties the table.
        combo()->setCurrentText(family_label);
        search_box()->setText(keyword);
        QTest::mouseClick(search_button(), Qt::LeftButton);
        // A failed ASSERT leaves only this helper. The calling test goes on, so its later failures
        // may stem from this one.
        ASSERT_TRUE(wait_idle());
    }

    // Presses a page control (or enters a jump) and waits for the end.
    void page(const QString& button_name, const QString& jump_text = {}) {
        // Null and empty differ here: an omitted argument is null and leaves the field alone,
        // while QString("") is empty but not null and clears it.
        if (!jump_text.isNull())
            child<QLineEdit>(QStringLiteral("jump_field"))->setText(jump_text);
        QTest::mouseClick(child<QPushButton>(button_name), Qt::LeftButton);
        ASSERT_TRUE(wait_idle());
    }

    QStringList box_texts() const {
        QStringList texts;
        for (const ShownBox& box : boxes_)
            texts.append(box.text);
        return texts;
    }

    // The buttons in one cell of a row, by object name.
    QStringList buttons_in(int row, int column) {
        QStringList names;
        QWidget* cell = grid()->cellWidget(row, column);
        // Sets a cell without any widget apart from a cell whose widget holds no buttons, which
        // gives an empty list.
        if (!cell)
            return {QStringLiteral("<no cell>")};
        for (const QPushButton* button : cell->findChildren<QPushButton*>())
            names.append(button->objectName());
        return names;
    }

    QPushButton* button_in(int row, int column, const QString& name) {
        QWidget* cell = grid()->cellWidget(row, column);
        return cell ? cell->findChild<QPushButton*>(name) : nullptr;
    }

    // Shared with sources_: the fixture sets answers and reads requests through this pointer while
    // the scripted sources answer from the same object.
    std::shared_ptr<SearchScript> script_ = std::make_shared<SearchScript>();
    std::optional<test_support::ScriptedSearchSources> sources_;
    QList<ShownBox> boxes_;
    QString folder_answer_;

private:
    // Private so that tests reach it through window(), which builds it when it is missing.
    std::unique_ptr<RecordingWindow> window_;
    QString saved_family_;
    PageCountList saved_down_;
    PageCountList saved_read_;
    QMap<QString, QVariant> saved_settings_;
};

// ---- Starting a search ------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, KeywordsShorterThanFourBytesAreRefused) {
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 1));
    const QString refusal = QStringLiteral("搜索关键字不得少于4个字节");
    // The limit counts bytes, not characters. In UTF-8 剑 takes 3 bytes and is refused, while 剑来
    // takes 6 and passes although it has only two characters.
    const struct {
        QString keyword;
        bool starts;
    } cases[] = {
        {QStringLiteral("abc"), false},
        {QStringLiteral("abcd"), true},
        {QStringLiteral("剑"), false},
        {QStringLiteral("剑来"), true},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.keyword.toStdString());
        boxes_.clear();
        // The record of requests grows over the whole loop, so each case compares against the
        // count before its own search.
        const int asked_before = script_->asked().size();
        search(entry.keyword);
        EXPECT_EQ(script_->asked().size() - asked_before, entry.starts ? 1 : 0);
        if (entry.starts) {
            EXPECT_EQ(script_->asked().constLast().name, entry.keyword);
            EXPECT_TRUE(boxes_.isEmpty());
            EXPECT_EQ(grid()->rowCount(), 1);
        } else {
            ASSERT_EQ(boxes_.size(), 1);
            EXPECT_EQ(boxes_.at(0).text, refusal);
            EXPECT_EQ(boxes_.at(0).icon, QMessageBox::Critical);
            EXPECT_EQ(boxes_.at(0).title, QStringLiteral("提示"));
            EXPECT_EQ(boxes_.at(0).buttons, QMessageBox::Ok);
            // The case before 剑 left one row, so zero rows here also shows that a refused keyword
            // empties the table.
            EXPECT_EQ(grid()->rowCount(), 0);
        }
    }
}

TEST_F(MainWindowTest, AnEmptyKeywordOnlyEmptiesTheTable) {
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 1));
    search(QStringLiteral("剑来"));
    ASSERT_EQ(grid()->rowCount(), 1);
    // The request count stays at the 1 of the first search and no box appears: unlike a short
    // keyword, an empty one is not reported as a mistake.
    search(QString());
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_EQ(script_->asked().size(), 1);
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(MainWindowTest, ReturnStartsASearchOnlyWhileIdle) {
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 1));
    search_box()->setText(QStringLiteral("abcd"));
    QTest::keyClick(search_box(), Qt::Key_Enter); // the keypad's Enter is not the search key
    EXPECT_EQ(search_button()->text(), IDLE_TEXT);

    QTest::keyClick(search_box(), Qt::Key_Return);
    // The busy look is due as soon as the key press returns, before wait_idle() lets further
    // events in.
    EXPECT_EQ(search_button()->text(), BUSY_TEXT);
    EXPECT_FALSE(search_button()->isEnabled());
    QTest::keyClick(search_box(), Qt::Key_Return); // while searching: nothing
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(script_->asked().size(), 1);

    // Sent to the window and not to the box, so the key must work without the focus being in the
    // keyword field. The keyword is still there, hence a second request.
    QTest::keyClick(&window(), Qt::Key_Return); // anywhere in the window
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(script_->asked().size(), 2);
}

TEST_F(MainWindowTest, NoHitsAtAllEndsWithTheNoResultMessage) {
    script_->set(QStringLiteral("Aoshi"), [](int) {
        SearchAnswer answer;
        // result holds either a list of hits or a message text. With the text in it, and last left
        // at its default, the window shows 0 rows, a total of 1 page and the text in a box.
        answer.result = NO_RESULT;
        return answer;
    });
    search(QStringLiteral("没有这本书"));
    EXPECT_EQ(box_texts(), QStringList{NO_RESULT});
    EXPECT_EQ(boxes_.at(0).icon, QMessageBox::Critical);
    EXPECT_EQ(label("row_count_label"), QStringLiteral("本页0条"));
    EXPECT_EQ(label("total_page_label"), QStringLiteral("共1页"));
}

TEST_F(MainWindowTest, TheWindowMayCloseWhileASearchIsStillRunning) {
    std::promise<void> release;
    // A shared_future can be copied into the lambda, whereas a plain future can only be moved. If
    // an ASSERT ends the test early, the promise's destructor makes the future ready too, so the
    // task does not sit out its ten seconds.
    std::shared_future<void> released = release.get_future().share();
    script_->set(QStringLiteral("Aoshi"), [released](int) {
        released.wait_for(std::chrono::seconds(10)); // bounded: the test releases it at once
        SearchAnswer answer;
        answer.result = SearchHits{hit_of(QStringLiteral("Aoshi"), QStringLiteral("甲"))};
        return answer;
    });
    search_box()->setText(QStringLiteral("剑来"));
    QTest::mouseClick(search_button(), Qt::LeftButton);
    // Makes sure that the search is really under way; otherwise closing the window would prove
    // nothing.
    ASSERT_EQ(search_button()->text(), BUSY_TEXT);
    ASSERT_TRUE(window().close());
    close_and_destroy_window();
    // Released only after the window is destroyed, so the answer is certain to come too late for
    // it.
    release.set_value();
    EXPECT_TRUE(wait_for_kept_tasks(10000));
    QCoreApplication::processEvents(); // the late answers find no window
    EXPECT_TRUE(boxes_.isEmpty());
}

// ---- A search that does not end ---------------------------------------------------------------------------------

// A silent site does not hold the window: the running search can be stopped, or replaced by Return with another
// keyword; the older search's late hits never reach the table.
TEST_F(MainWindowTest, ARunningSearchCanBeStoppedOrReplacedAndItsLateHitsAreDropped) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Atomic because two searches can call the answer at the same time from different threads, and
    // held by shared_ptr so that the lambda keeps the counter alive for as long as it exists.
    auto calls = std::make_shared<std::atomic<int>>(0);
    script_->set(QStringLiteral("Aoshi"), [released, calls](int) {
        // The first call takes number 1 and blocks; the second takes 2 and answers at once. The
        // number goes into the title, so the row tells which search it came from.
        const int call = ++*calls;
        if (call == 1)
            released.wait_for(std::chrono::seconds(10)); // the silent site of the first search
        SearchAnswer answer;
        answer.result = SearchHits{hit_of(QStringLiteral("Aoshi"), QStringLiteral("第%1次的书").arg(call))};
        return answer;
    });
    search_box()->setText(QStringLiteral("第一本书"));
    QTest::keyClick(search_box(), Qt::Key_Return);
    ASSERT_EQ(search_button()->text(), BUSY_TEXT);
    QPushButton* stop = child<QPushButton>(QStringLiteral("stop_search_button"));
    EXPECT_TRUE(stop->isVisible());
    // Without this wait the second search could be the one to draw number 1, and the blocked and
    // the answering search would change places.
    ASSERT_TRUE(QTest::qWaitFor([&] { return *calls >= 1; }, 10000)); // the first search's site is silent now

    search_box()->setText(QStringLiteral("第二本书"));
    QTest::keyClick(search_box(), Qt::Key_Return); // replaces the running search
    // The first search is still blocked here, so reaching the idle state shows that the new search
    // does not wait for the old one.
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(stop->isVisible());
    ASSERT_EQ(grid()->rowCount(), 1);

    // The row is checked again only after the old task has ended and its queued answer has been
    // delivered. Checked any earlier, a hit that still gets through would go unnoticed.
    release.set_value();
    EXPECT_TRUE(wait_for_kept_tasks(10000));
    QCoreApplication::processEvents();
    ASSERT_EQ(grid()->rowCount(), 1); // the first search's late hit was dropped
    EXPECT_EQ(grid()->item(0, Table::TITLE_COLUMN)->text(), QStringLiteral("第2次的书"));
    EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(MainWindowTest, StopEndsTheSearchAndSaysSo) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    script_->set(QStringLiteral("Aoshi"), [released](int) {
        released.wait_for(std::chrono::seconds(10));
        SearchAnswer answer;
        answer.result = SearchHits{hit_of(QStringLiteral("Aoshi"), QStringLiteral("迟到的书"))};
        return answer;
    });
    search_box()->setText(QStringLiteral("星河尽头"));
    QTest::keyClick(search_box(), Qt::Key_Return);
    // The idle look is checked without a wait, so stopping has to take effect within the click,
    // although the source is still blocked.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("stop_search_button")), Qt::LeftButton);
    EXPECT_EQ(search_button()->text(), IDLE_TEXT);
    EXPECT_TRUE(search_button()->isEnabled());
    // The line names the sources that had not answered.
    const QString line = child<QLabel>(QStringLiteral("search_trouble_label"))->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("已停止搜索，没有回答的书源："))) << line.toStdString();
    EXPECT_TRUE(line.contains(display_name_of("Aoshi"))) << line.toStdString();

    // The late hit is let through on purpose: the table must stay empty even after its task has
    // finished and events have been processed.
    release.set_value();
    EXPECT_TRUE(wait_for_kept_tasks(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_TRUE(boxes_.isEmpty()); // no "no result" box for a search the user stopped
}

// The sources whose search failed or timed out are named under the table, by their display names.
TEST_F(MainWindowTest, FailedSourcesAreNamedUnderTheTable) {
    // Narrowed to three sources so that the line can name just these. TearDown brings the full
    // list back.
    DOWN_NAME_LIST() = {{QStringLiteral("Aoshi"), 0}, {QStringLiteral("Biquge"), 0}, {QStringLiteral("Xslou"), 0}};
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 1));
    // Makes an answer that fails in the given way. The message is the same for both kinds, so the
    // different words expected in the line, 超时 and 连接失败, must come from the kind.
    const auto troubled = [](SearchTrouble::Kind kind) {
        return [kind](int) {
            SearchAnswer answer;
            answer.trouble = SearchTrouble{kind, QStringLiteral("Timeout was reached")};
            return answer;
        };
    };
    script_->set(QStringLiteral("Biquge"), troubled(SearchTrouble::Kind::TimeOut));
    script_->set(QStringLiteral("Xslou"), troubled(SearchTrouble::Kind::Connection));
    search(QStringLiteral("星河尽头"));

    const QString line = child<QLabel>(QStringLiteral("search_trouble_label"))->text();
    EXPECT_TRUE(line.startsWith(QStringLiteral("没有搜索成功的书源："))) << line.toStdString();
    EXPECT_TRUE(line.contains(display_name_of("Biquge") + QStringLiteral("（超时）"))) << line.toStdString();
    EXPECT_TRUE(line.contains(display_name_of("Xslou") + QStringLiteral("（连接失败）"))) << line.toStdString();
    // Aoshi answered with a hit, so it must not be named among the failures.
    EXPECT_FALSE(line.contains(display_name_of("Aoshi"))) << line.toStdString();

    search(QStringLiteral("星河尽头")); // a new search starts with a clean line
    // The same source times out again. A line that was added to and not started afresh would hold
    // 超时 twice.
    EXPECT_EQ(child<QLabel>(QStringLiteral("search_trouble_label"))->text().count(QStringLiteral("超时")), 1);
}

// "关于" tells the version, the licence and where the settings and the downloads are kept.
TEST_F(MainWindowTest, TheAboutBoxTellsVersionLicenceAndPlaces) {
    window().set_download_folder(QStringLiteral("/tmp/书库"));
    child<QAction>(QStringLiteral("about_action"))->trigger();
    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes_[0].title, QStringLiteral("提示"));
    // Just the last part of the settings path is looked for, so the test does not depend on the
    // directory in which the settings lie.
    for (const QString& part : {QStringLiteral("Quillora ") + VERSION, QStringLiteral("许可："),
                                settings().file_name().section(QLatin1Char('/'), -1), QStringLiteral("/tmp/书库")})
        EXPECT_TRUE(boxes_[0].text.contains(part)) << part.toStdString() << " in " << boxes_[0].text.toStdString();
}

// Only 1 to 50 can be typed into the count field.
TEST_F(MainWindowTest, TheCountFieldTakesOneToFifty) {
    // The validator is asked directly instead of typing into the field, which tells input that is
    // merely incomplete from input that is refused.
    const QValidator* validator = child<QLineEdit>(QStringLiteral("chapter_field"))->validator();
    ASSERT_NE(validator, nullptr);
    // Empty text is Intermediate, so the field can be cleared while typing. The field refuses any
    // keystroke that leads to an Invalid text: 51 cannot be typed after 5, and 07 is out for its
    // leading zero although 7 is in range.
    const QList<QPair<QString, QValidator::State>> cases = {
        {"1", QValidator::Acceptable},  {"20", QValidator::Acceptable}, {"50", QValidator::Acceptable},
        {"", QValidator::Intermediate}, {"0", QValidator::Invalid},     {"51", QValidator::Invalid},
        {"99", QValidator::Invalid},    {"-1", QValidator::Invalid},    {"07", QValidator::Invalid},
    };
    for (auto [text, state] : cases) {
        // validate() takes the cursor position by reference, so it needs a variable and not a
        // literal.
        int position = 0;
        EXPECT_EQ(validator->validate(text, position), state) << text.toStdString();
    }
}

// ---- Family ---------------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, ChangingTheFamilyEmptiesTheTableButKeepsTheCurrentFamilyUntilTheNextSearch) {
    // The two families get different page counts, 4 and 2, so the total at the end shows which
    // search it came from.
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 4));
    script_->set(QStringLiteral("Cxs"), pages_of_hits(QStringLiteral("Cxs"), 2));
    search(QStringLiteral("剑来"));
    ASSERT_EQ(grid()->rowCount(), 1);
    ASSERT_TRUE(window().table()->flag());
    EXPECT_EQ(get_value(), DOWN_SOURCE);

    combo()->setCurrentText(READING_LABEL);
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_FALSE(window().table()->flag());
    // The controls must be gone from the window and not just hidden, since findChild() would still
    // find a hidden widget.
    EXPECT_EQ(window().findChild<QWidget*>(QStringLiteral("page_controls")), nullptr);
    // The combo box already shows the reading family, yet the shared value changes only when the
    // next search starts.
    EXPECT_EQ(get_value(), DOWN_SOURCE);

    search(QStringLiteral("剑来"), READING_LABEL);
    EXPECT_EQ(get_value(), ONLINE_SOURCE);
    // A first search asks for page 0, not page 1. The record covers both searches, so Aoshi stands
    // for the first and Cxs for the second; neither family was asked in the other's search.
    EXPECT_EQ(script_->asked_for(0), (QStringList{QStringLiteral("Aoshi"), QStringLiteral("Cxs")}));
    EXPECT_EQ(label("total_page_label"), QStringLiteral("共2页"));
}

// ---- Row buttons ----------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, RowButtonsDependOnTheFamilyAndOnlineReading) {
    script_->set(QStringLiteral("XQishu"), fixed_hits({hit_of(QStringLiteral("XQishu"), QStringLiteral("甲"))}));
    script_->set(QStringLiteral("Biquge"), fixed_hits({hit_of(QStringLiteral("Biquge"), QStringLiteral("乙"))}));
    script_->set(QStringLiteral("Cxs"), fixed_hits({hit_of(QStringLiteral("Cxs"), QStringLiteral("丙"))}));

    search(QStringLiteral("剑来"));
    ASSERT_EQ(grid()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // Two sources may answer in either order, so each row is recognised by its source text and
        // not by its position. 新奇书网 is the one that gets no reading button.
        const bool no_reading = grid()->item(row, Table::SOURCE_COLUMN)->text() == QStringLiteral("新奇书网");
        EXPECT_EQ(buttons_in(row, Table::READ_COLUMN),
                  no_reading ? QStringList() : QStringList{QStringLiteral("read_button")});
        EXPECT_EQ(buttons_in(row, Table::DOWNLOAD_COLUMN),
                  (QStringList{QStringLiteral("download_button"), QStringLiteral("latest_button")}));
    }

    // A reading source saves the whole book too, chapter by chapter.
    search(QStringLiteral("剑来"), READING_LABEL);
    // One row is left: the two from the download family are gone and just the hit of Cxs is shown.
    ASSERT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(buttons_in(0, Table::READ_COLUMN), QStringList{QStringLiteral("read_button")});
    EXPECT_EQ(buttons_in(0, Table::DOWNLOAD_COLUMN),
              (QStringList{QStringLiteral("download_button"), QStringLiteral("latest_button")}));
}

TEST_F(MainWindowTest, RowButtonsStayWithTheirRowsWhenSortedByAHeader) {
    // This order is neither ascending nor descending: by code point the titles run 丙, 乙, 甲. A
    // click that sorted nothing would therefore fail the check below.
    const QStringList arrival = {QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("丙")};
    SearchHits hits;
    for (const QString& title : arrival)
        hits.append(hit_of(QStringLiteral("Biquge"), title, QStringLiteral("u-") + title));
    script_->set(QStringLiteral("Biquge"), fixed_hits(hits));
    search(QStringLiteral("剑来"));
    ASSERT_EQ(grid()->rowCount(), 3);

    QHeaderView* header = grid()->horizontalHeader();
    // The header receives its mouse events on the viewport. Ten pixels into the section keeps the
    // click off the section's edge, where it would resize the column instead of sorting.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(Table::TITLE_COLUMN) + 10, header->height() / 2));
    QStringList sorted;
    for (int row = 0; row < 3; ++row)
        sorted.append(grid()->item(row, Table::TITLE_COLUMN)->text());
    QStringList ascending = arrival;
    ascending.sort();
    QStringList descending(ascending.crbegin(), ascending.crend());
    // The direction of the first sort is left open; what counts is that the rows have moved.
    ASSERT_TRUE(sorted == ascending || sorted == descending) << sorted.join(QLatin1Char(' ')).toStdString();

    // The rows exist already, so the value 7 reaches the click only if the window reads the field
    // when the button is pressed.
    child<QLineEdit>(QStringLiteral("chapter_field"))->setText(QStringLiteral("7")); // typed after the rows came
    for (int row = 0; row < 3; ++row) {
        // Built from what the row shows after sorting. A button still bound to its old row number
        // would report another book's address and title.
        const BookRef expected{grid()->item(row, Table::KEY_COLUMN)->text(),
                               grid()->item(row, Table::TITLE_COLUMN)->text(), QStringLiteral("作者甲"),
                               QStringLiteral("笔趣阁")};
        window().clicks.clear();
        QTest::mouseClick(button_in(row, Table::READ_COLUMN, QStringLiteral("read_button")), Qt::LeftButton);
        QTest::mouseClick(button_in(row, Table::DOWNLOAD_COLUMN, QStringLiteral("download_button")), Qt::LeftButton);
        QTest::mouseClick(button_in(row, Table::DOWNLOAD_COLUMN, QStringLiteral("latest_button")), Qt::LeftButton);
        ASSERT_EQ(window().clicks.size(), 3) << row;
        EXPECT_EQ(window().clicks.at(0).kind, QStringLiteral("read"));
        EXPECT_EQ(window().clicks.at(1).kind, QStringLiteral("download"));
        EXPECT_EQ(window().clicks.at(2).kind, QStringLiteral("latest"));
        for (const Click& click : window().clicks)
            EXPECT_EQ(click.book, expected) << row;
        EXPECT_EQ(window().clicks.at(2).chapter, QStringLiteral("7"));
    }
}

// ---- Paging -----------------------------------------------------------------------------------------------------

TEST_F(MainWindowTest, PageRequestsThatGoNowhereAreRefused) {
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 3));
    search(QStringLiteral("剑来"));
    // With three pages, 0 and 4 are the nearest numbers outside the range. A jump that is no
    // digit, or is empty, gets the same message.
    const QString out_of_range = QStringLiteral("跳转页码超出范围");
    const struct {
        QString on_page;
        QString button;
        QString jump;
        QString message;
    } cases[] = {
        {QStringLiteral("1"), QStringLiteral("home_button"), {}, QStringLiteral("已经是首页了")},
        {QStringLiteral("1"), QStringLiteral("pre_button"), {}, QStringLiteral("已经是第一页了")},
        {QStringLiteral("3"), QStringLiteral("next_button"), {}, QStringLiteral("已经是最后一页了")},
        {QStringLiteral("3"), QStringLiteral("final_button"), {}, QStringLiteral("已经是尾页了")},
        {QStringLiteral("1"), QStringLiteral("confirm_button"), QStringLiteral("0"), out_of_range},
        {QStringLiteral("1"), QStringLiteral("confirm_button"), QStringLiteral("4"), out_of_range},
        {QStringLiteral("1"), QStringLiteral("confirm_button"), QStringLiteral("二"), out_of_range},
        {QStringLiteral("1"), QStringLiteral("confirm_button"), QString(""), out_of_range},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE((entry.button + QLatin1Char(' ') + entry.jump).toStdString());
        // Moves to the starting page only when the window is not there already, because a needless
        // jump would add a request. The counts below are taken after this step.
        if (window().table()->current_page() != entry.on_page)
            page(QStringLiteral("confirm_button"), entry.on_page);
        ASSERT_EQ(window().table()->current_page(), entry.on_page);
        const int rows = grid()->rowCount();
        const int asked = script_->asked().size();
        boxes_.clear();
        page(entry.button, entry.jump);
        ASSERT_EQ(boxes_.size(), 1);
        EXPECT_EQ(boxes_.at(0).text, entry.message);
        EXPECT_EQ(boxes_.at(0).icon, QMessageBox::Critical);
        // A refusal must have no side effect: no new request, the same rows and the same current
        // page.
        EXPECT_EQ(script_->asked().size(), asked);
        EXPECT_EQ(grid()->rowCount(), rows);
        EXPECT_EQ(window().table()->current_page(), entry.on_page);
    }
}

TEST_F(MainWindowTest, PagesAreAskedOnlyOfSourcesThatHaveThem) {
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 2));
    script_->set(QStringLiteral("Biquge"), pages_of_hits(QStringLiteral("Biquge"), 5));
    search(QStringLiteral("剑来"));
    // The total is the larger of 2 and 5, not their sum, since one page number is sent to both
    // sources at once.
    EXPECT_EQ(label("total_page_label"), QStringLiteral("共5页"));
    EXPECT_EQ(label("row_count_label"), QStringLiteral("本页2条"));

    page(QStringLiteral("next_button"));
    EXPECT_EQ(script_->asked_for(2), (QStringList{QStringLiteral("Aoshi"), QStringLiteral("Biquge")}));
    EXPECT_EQ(window().table()->current_page(), QStringLiteral("2"));

    page(QStringLiteral("confirm_button"), QStringLiteral("3"));
    // Page 3 is beyond the 2 pages of Aoshi, so only Biquge is asked and one row remains.
    EXPECT_EQ(script_->asked_for(3), QStringList{QStringLiteral("Biquge")});
    EXPECT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(label("row_count_label"), QStringLiteral("本页1条"));
    EXPECT_EQ(grid()->item(0, Table::TITLE_COLUMN)->text(), QStringLiteral("第3页的书"));

    page(QStringLiteral("final_button"));
    EXPECT_EQ(script_->asked_for(5), QStringList{QStringLiteral("Biquge")});
    page(QStringLiteral("home_button"));
    // Going back to the start asks for page 1, a number of its own beside the 0 of the first
    // search, so this list holds only the requests made by this button.
    EXPECT_EQ(script_->asked_for(1), (QStringList{QStringLiteral("Aoshi"), QStringLiteral("Biquge")}));
    for (const Asked& asked : script_->asked())
        EXPECT_EQ(asked.name, QStringLiteral("剑来")); // page changes keep the keyword of the search
}

TEST_F(MainWindowTest, ANewSearchStartsAgainAtPageOneWithItsOwnTotal) {
    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 10));
    search(QStringLiteral("剑来"));
    // Leaves the window on page 6 of 10. The next search has just 2 pages, so either number
    // carried over would show at once.
    page(QStringLiteral("confirm_button"), QStringLiteral("6"));
    EXPECT_EQ(label("total_page_label"), QStringLiteral("共10页"));

    script_->set(QStringLiteral("Aoshi"), pages_of_hits(QStringLiteral("Aoshi"), 2));
    search(QStringLiteral("雪中悍刀行"));
    EXPECT_EQ(window().table()->current_page(), QStringLiteral("1"));
    EXPECT_EQ(label("total_page_label"), QStringLiteral("共2页"));
}

TEST_F(MainWindowTest, APageWithoutHitsShowsNoRows) {
    script_->set(QStringLiteral("Aoshi"), [](int page) {
        SearchAnswer answer;
        answer.last = 2;
        // The condition covers 0, which a first search asks for, as well as 1. Page 2 has no hits
        // although last still counts it, as when a site lists an empty last page.
        answer.result = page <= 1 ? SearchHits{hit_of(QStringLiteral("Aoshi"), QStringLiteral("甲"))} : SearchHits{};
        return answer;
    });
    search(QStringLiteral("剑来"));
    page(QStringLiteral("next_button"));
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_EQ(label("row_count_label"), QStringLiteral("本页0条"));
    EXPECT_EQ(box_texts(), QStringList{NO_RESULT});
}

TEST_F(MainWindowTest, SearchIdsAreMergedFromSearchesAndPassedToPageChanges) {
    script_->set(QStringLiteral("Aoshi"), [](int page) {
        SearchAnswer answer;
        answer.last = 3;
        answer.result = SearchHits{hit_of(QStringLiteral("Aoshi"), QStringLiteral("甲"))};
        // The id depends on the page: the first search, page 0, gives 40, and page 2 gives 42.
        // Taking over the answer to a page change would show as 42.
        answer.extras = ExtendParam{{QStringLiteral("Aoshi_search_id"), 40 + page}};
        return answer;
    });
    search(QStringLiteral("剑来"));
    EXPECT_EQ(window().extend_param().value(QStringLiteral("Aoshi_search_id")), 40);
    page(QStringLiteral("next_button"));
    // The page request must carry the id from the first search; this one checks what was sent, the
    // next what the window kept.
    EXPECT_EQ(script_->asked().constLast().extend_param.value(QStringLiteral("Aoshi_search_id")), 40);
    EXPECT_EQ(window().extend_param().value(QStringLiteral("Aoshi_search_id")), 40); // page answers are not taken
}

// ---- Menus, format and settings ---------------------------------------------------------------------------------

QStringList checked_formats(QWidget& window) {
    QStringList checked;
    for (const QAction* action : window.findChildren<QAction*>()) {
        if (action->objectName().startsWith(QStringLiteral("format_")) && action->isChecked())
            checked.append(action->text());
    }
    return checked;
}

TEST_F(MainWindowTest, SavedFormatComesBackCheckedAndUnknownFormatsAsUtf8) {
    // The menu text leaves out the txt_ prefix, so txt_gbk is checked as gbk. A bare txt, an
    // unknown type, an unknown encoding and a missing setting all end as txt_utf-8.
    const struct {
        QVariant saved;
        QString checked;
        QString file_format;
    } cases[] = {
        {QStringLiteral("azw3"), QStringLiteral("azw3"), QStringLiteral("azw3")},
        {QStringLiteral("epub"), QStringLiteral("epub"), QStringLiteral("epub")},
        {QStringLiteral("mobi"), QStringLiteral("mobi"), QStringLiteral("mobi")},
        {QStringLiteral("txt_gbk"), QStringLiteral("gbk"), QStringLiteral("txt_gbk")},
        {QStringLiteral("txt_utf-16"), QStringLiteral("utf-16"), QStringLiteral("txt_utf-16")},
        {QStringLiteral("txt"), QStringLiteral("utf-8"), QStringLiteral("txt_utf-8")},
        {QStringLiteral("pdf"), QStringLiteral("utf-8"), QStringLiteral("txt_utf-8")},
        {QStringLiteral("txt_big5"), QStringLiteral("utf-8"), QStringLiteral("txt_utf-8")},
        {QVariant(), QStringLiteral("utf-8"), QStringLiteral("txt_utf-8")},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.saved.toString().toStdString());
        if (entry.saved.isValid())
            settings().set_value(QStringLiteral("main_windows/download_file_type"), entry.saved);
        else
            settings().remove(QStringLiteral("main_windows/download_file_type"));
        // A new window for each case, because the saved format is applied while the window is
        // built; the fixture's window would keep its first one.
        MainWindow made;
        EXPECT_EQ(checked_formats(made), QStringList{entry.checked});
        EXPECT_EQ(made.file_format(), entry.file_format);
    }
}

TEST_F(MainWindowTest, ChoosingAFormatChecksOnlyThatEntryEvenWhenItWasChecked) {
    settings().set_value(QStringLiteral("main_windows/download_file_type"), QStringLiteral("txt_utf-8"));
    // Triggering a checkable action that is checked would by itself switch it off. The entry has
    // to stay checked, or no format would be marked.
    child<QAction>(QStringLiteral("format_utf-8"))->trigger();
    EXPECT_EQ(checked_formats(window()), QStringList{QStringLiteral("utf-8")});
    EXPECT_EQ(window().file_format(), QStringLiteral("txt_utf-8"));
    child<QAction>(QStringLiteral("format_mobi"))->trigger();
    EXPECT_EQ(checked_formats(window()), QStringList{QStringLiteral("mobi")});
    EXPECT_EQ(window().file_format(), QStringLiteral("mobi"));
    child<QAction>(QStringLiteral("format_utf-16"))->trigger();
    EXPECT_EQ(checked_formats(window()), QStringList{QStringLiteral("utf-16")});
    EXPECT_EQ(window().file_format(), QStringLiteral("txt_utf-16"));
}

TEST_F(MainWindowTest, ChosenFolderIsShownAndACancelledDialogChangesNothing) {
    // The dialog opens at the current download folder while it exists.
    EXPECT_EQ(folder_dialog_start(), QDir::homePath());
    QTemporaryDir current;
    EXPECT_EQ(folder_dialog_start(current.path()), current.path());
    // The subfolder is never created, so the dialog falls back to the home directory.
    EXPECT_EQ(folder_dialog_start(current.path() + QStringLiteral("/gone")), QDir::homePath());
    // Written before child() builds the window, so it starts without a folder and the entry that
    // shows the folder is hidden.
    settings().set_value(QStringLiteral("main_windows/download_path"), QString());
    auto* folder = child<QAction>(QStringLiteral("folder_action"));
    EXPECT_FALSE(folder->isVisible());

    // An empty answer stands for a cancelled dialog.
    folder_answer_.clear();
    child<QAction>(QStringLiteral("choose_folder_action"))->trigger();
    EXPECT_FALSE(folder->isVisible());
    EXPECT_TRUE(window().download_folder().isEmpty());

    test_support::LogCapture log;
    // In a menu text a single & marks the next character as a shortcut, so it must be doubled to
    // be seen. The stored folder keeps the single one.
    folder_answer_ = QStringLiteral("/tmp/书 & 文");
    child<QAction>(QStringLiteral("choose_folder_action"))->trigger();
    EXPECT_TRUE(folder->isVisible());
    EXPECT_EQ(window().download_folder(), folder_answer_);
    EXPECT_EQ(folder->text(), QStringLiteral("/tmp/书 && 文")); // shown as typed, no mnemonic
    EXPECT_TRUE(log.contains(QStringLiteral("已选择的保存路径：/tmp/书 & 文")));
}

TEST_F(MainWindowTest, StartsFromTheSavedSettingsAndWritesThemBackOnClose) {
    // Numbers are stored as text here, and the checks after closing compare text as well. All of
    // this must come before the first window() call below.
    settings().set_value(QStringLiteral("main_windows/width"), QStringLiteral("1120"));
    settings().set_value(QStringLiteral("main_windows/height"), QStringLiteral("500"));
    settings().set_value(QStringLiteral("main_windows/download_path"), QStringLiteral("/tmp/books"));
    settings().set_value(QStringLiteral("main_windows/latest_chapter"), QStringLiteral("12"));
    settings().set_value(QStringLiteral("main_windows/book_source"), QStringLiteral("read_source"));
    EXPECT_EQ(window().size(), QSize(1120, 500));
    EXPECT_EQ(window().download_folder(), QStringLiteral("/tmp/books"));
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("chapter_field"))->text(), QStringLiteral("12"));
    EXPECT_EQ(combo()->currentText(), READING_LABEL);

    folder_answer_ = QStringLiteral("/tmp/新的");
    child<QAction>(QStringLiteral("choose_folder_action"))->trigger();
    child<QAction>(QStringLiteral("format_gbk"))->trigger();
    child<QLineEdit>(QStringLiteral("chapter_field"))->setText(QStringLiteral("35"));
    // Switched away and back again, so the value saved at the end is the last selection and not
    // the first change.
    combo()->setCurrentText(DOWNLOAD_LABEL);
    combo()->setCurrentText(READING_LABEL);
    window().resize(1200, 480);
    // Closing is what writes the settings; they are read back while the window object still
    // exists, before TearDown restores the old values.
    ASSERT_TRUE(window().close());

    const QList<QPair<QString, QString>> written = {
        {QStringLiteral("main_windows/width"), QStringLiteral("1200")},
        {QStringLiteral("main_windows/height"), QStringLiteral("480")},
        {QStringLiteral("main_windows/download_path"), QStringLiteral("/tmp/新的")},
        {QStringLiteral("main_windows/latest_chapter"), QStringLiteral("35")},
        {QStringLiteral("main_windows/download_file_type"), QStringLiteral("txt_gbk")},
        {QStringLiteral("main_windows/book_source"), QStringLiteral("read_source")},
    };
    for (const auto& [key, value] : written)
        EXPECT_EQ(settings().value(key).toString(), value) << key.toStdString();
}

// Settings that cannot be written on close are told once, in the critical box.
TEST_F(MainWindowTest, SettingsThatCannotBeWrittenOnCloseAreTold) {
    static QTemporaryDir stores; // outlives the test: later tests go on with a store in it
    const QString config = stores.filePath(QStringLiteral("norvane_config.ini"));
    ASSERT_TRUE(init_config(config));
    // The window is built while the store still works, so the only thing that can fail afterwards
    // is the writing on close.
    window();
    ASSERT_TRUE(QFile::remove(config));
    // A directory of the same name stands where the file belongs, which no permission can write
    // over.
    ASSERT_TRUE(QDir(stores.path()).mkdir(QStringLiteral("norvane_config.ini"))); // fails for the superuser too

    // Still true: the failed write is reported but does not keep the window open.
    ASSERT_TRUE(window().close());

    ASSERT_EQ(boxes_.size(), 1);
    EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes_[0].text, QStringLiteral("设置没有保存：无法写入配置文件 %1：同名的文件夹已存在").arg(config));
    // The directory makes way for a working store before the test ends, since TearDown writes the
    // earlier settings through it.
    ASSERT_TRUE(QDir(stores.path()).rmdir(QStringLiteral("norvane_config.ini")));
    ASSERT_TRUE(init_config(config));
}

TEST_F(MainWindowTest, AnUnknownSavedFamilyLeavesTheFirstSelected) {
    // A value that matches neither family must not leave the combo box empty or stop the window
    // from starting.
    settings().set_value(QStringLiteral("main_windows/book_source"), QStringLiteral("elsewhere"));
    EXPECT_EQ(combo()->currentText(), DOWNLOAD_LABEL);
}

TEST_F(MainWindowTest, FunctionEntriesOpenTheirWindows) {
    // Entry -> title of the window it opens ("在线更新" is tested with its windows in tests/UpOnline).
    const QList<QPair<QString, QString>> entries = {{QStringLiteral("下载历史记录"), QStringLiteral("下载历史记录")},
                                                    {QStringLiteral("阅读历史记录"), QStringLiteral("阅读历史记录")},
                                                    {QStringLiteral("书架"), QStringLiteral("书架")}};
    // Built before the loop so that the main window is already in the first snapshot and is not
    // counted as opened by an entry.
    window();
    for (const auto& [entry, title] : entries) {
        // The window opened by an entry is found by difference: it is visible now and was not
        // among the top-level widgets before.
        const QList<QWidget*> before = QApplication::topLevelWidgets();
        for (QAction* action : window().findChildren<QAction*>()) {
            if (action->text() == entry)
                action->trigger();
        }
        QStringList opened;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget) && widget->isVisible()) {
                opened.append(widget->windowTitle());
                // Closed at once, so that it does not stay on screen while the next entry is
                // tried.
                widget->close();
            }
        }
        // Comparing the whole list also catches an entry that opens a second window beside the
        // expected one.
        EXPECT_EQ(opened, title.isEmpty() ? QStringList() : QStringList{title}) << entry.toStdString();
    }
    EXPECT_TRUE(boxes_.isEmpty());
    // TearDown does not touch this value, so the test sets it to false itself for those that
    // follow.
    set_thread_safe_value(false);
}

} // namespace
