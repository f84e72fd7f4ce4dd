/*
 * Runs the source check window against two scripted download sources, one that answers at once and
 * one held at a gate, and reads what the window shows while a check runs and after it ends. The
 * fixture registers both sources before a test body starts and counts the searches they receive.
 * The first test takes one window through a check of the whole registry, a sort and a second check
 * of one family; the second opens the window from the main window's menu. Both let the check end
 * before the fixture goes, because the scripted searches write to its counters.
 */
#include "NorvaneGui/SourceCheckWindow.h"

#include "NorvaneGui/MainWindow.h"
#include "Sources/Registry.h"
#include "com/AppState.h"
#include "support/ScriptedAdapter.h"
#include "support/ThreadTesting.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using test_support::AdapterScript;
using test_support::Gate;
using test_support::ScopedAdapter;
using test_support::spin_until;

namespace {

// count hits with nothing in them.
SearchHits blank_hits(int count) {
    // The hits stay default-built because the tests compare their number, not their fields.
    SearchHits hits;
    for (int i = 0; i < count; ++i)
        hits.append(SearchHit{});
    return hits;
}

// Two scripted download sources beside the real ones (whose addresses are not set in tests): one with three hits,
// one that waits at a gate until the test opens it.
class SourceCheckWindowTest : public ::testing::Test {
protected:
    // script() may run this early because it touches nothing but its arguments and a captured
    // this. QuickSite gets a null gate and so never waits; SlowSite gets the fixture's gate.
    SourceCheckWindowTest()
        : quick(DOWN_SOURCE, QStringLiteral("QuickSite"), script(QStringLiteral("快站"), 3, nullptr)),
          slow(DOWN_SOURCE, QStringLiteral("SlowSite"), script(QStringLiteral("慢站"), 1, &gate)) {}

    AdapterScript script(const QString& display_name, int hits, Gate* wait_for) {
        AdapterScript made =
            AdapterScript::searching([this, hits, wait_for](const QString& name, int, const ExtendParam&) {
                // The wait comes before the counting, so a search held at the gate is not yet in
                // searches.
                if (wait_for != nullptr)
                    wait_for->arrive_and_wait();
                ++searches;
                // The comparison adds 1 for a match and 0 otherwise, so this counts the searches
                // that carried this one name.
                probes_right += name == QStringLiteral("凡人修仙传");
                SearchAnswer answer;
                answer.result = blank_hits(hits);
                answer.status = 200;
                return answer;
            });
        made.display_name = display_name;
        return made;
    }

    // Rows are looked up by class name, since their order depends on arrival and sorting. The
    // result is -1 for a source without a row, which is how the test sees that SlowSite is still
    // out.
    static int row_of(QTableWidget* table, const QString& class_name) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (table->item(row, SourceCheckWindow::CLASS_COLUMN)->text() == class_name)
                return row;
        }
        return -1;
    }

    static QString cell(QTableWidget* table, int row, int column) { return table->item(row, column)->text(); }

    // Declared before the adapters: members are destroyed in reverse order, so both adapters go
    // before the gate and the counters that their search function uses.
    Gate gate{0, 10000};
    // Atomic because a search held at the gate has to run off the test's own thread, which goes on
    // meanwhile.
    std::atomic<int> searches{0};
    std::atomic<int> probes_right{0};
    ScopedAdapter quick;
    ScopedAdapter slow;
};

TEST_F(SourceCheckWindowTest, TableFillsRowByRowSortsAndChecksAgain) {
    // Counted with the scripted sources already registered, so the total includes both.
    const int all_sources = sources_of_family(QString()).size();
    set_value(ONLINE_SOURCE);
    SourceCheckWindow window(nullptr, 1);
    // The window lives on the stack, so Qt must not delete it when it closes.
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    QTableWidget* table = window.table();
    auto* button = window.findChild<QPushButton*>(QStringLiteral("check_button"));
    ASSERT_NE(button, nullptr);

    // Every verdict but the held source's arrives while the check still runs.
    ASSERT_TRUE(spin_until([&] { return table->rowCount() == all_sources - 1; }));
    EXPECT_TRUE(window.running());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(row_of(table, QStringLiteral("SlowSite")), -1);
    const int quick_row = row_of(table, QStringLiteral("QuickSite"));
    ASSERT_GE(quick_row, 0);
    EXPECT_EQ(cell(table, quick_row, SourceCheckWindow::NAME_COLUMN), QStringLiteral("快站"));
    EXPECT_EQ(cell(table, quick_row, SourceCheckWindow::VERDICT_COLUMN), QStringLiteral("可用"));
    EXPECT_EQ(cell(table, quick_row, SourceCheckWindow::HITS_COLUMN), QStringLiteral("3"));
    EXPECT_EQ(cell(table, quick_row, SourceCheckWindow::FAMILY_COLUMN), QStringLiteral("下载书源"));
    const int aoshi_row = row_of(table, QStringLiteral("Aoshi"));
    ASSERT_GE(aoshi_row, 0);
    // A source without an address still gets a row; its detail names the setting that is missing.
    EXPECT_EQ(cell(table, aoshi_row, SourceCheckWindow::VERDICT_COLUMN), QStringLiteral("地址未设置"));
    EXPECT_EQ(cell(table, aoshi_row, SourceCheckWindow::DETAIL_COLUMN), QStringLiteral("sources/Aoshi_url"));

    gate.open();
    ASSERT_TRUE(spin_until([&] { return !window.running(); }));
    EXPECT_EQ(table->rowCount(), all_sources);
    EXPECT_TRUE(button->isEnabled());
    auto* summary = window.findChild<QLabel*>(QStringLiteral("summary_label"));
    // arg() puts the total in both places of %1. Two are usable because the real sources have no
    // address here, which leaves QuickSite and SlowSite.
    EXPECT_TRUE(summary->text().contains(QStringLiteral("已检测 %1/%1，可用 2").arg(all_sources)))
        << summary->text().toStdString();
    EXPECT_TRUE(summary->text().contains(QStringLiteral("代理：无"))) << summary->text().toStdString();

    // Sorted by the hit count, most first: numbers, not texts.
    table->sortByColumn(SourceCheckWindow::HITS_COLUMN, Qt::DescendingOrder);
    EXPECT_EQ(cell(table, 0, SourceCheckWindow::CLASS_COLUMN), QStringLiteral("QuickSite"));
    EXPECT_EQ(cell(table, 1, SourceCheckWindow::CLASS_COLUMN), QStringLiteral("SlowSite"));

    // Again, with another probe name and the download family only.
    window.findChild<QLineEdit*>(QStringLiteral("probe_edit"))->setText(QStringLiteral("凡人修仙传"));
    window.findChild<QComboBox*>(QStringLiteral("family_combo"))->setCurrentIndex(1);
    // The wait below relies on running() being true by the time the click returns, and on the gate
    // still letting SlowSite through.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(spin_until([&] { return !window.running(); }));
    EXPECT_EQ(table->rowCount(), sources_of_family(DOWN_SOURCE).size());
    // Two sources searched in two checks make 4. The typed name reached both sources in the second
    // check alone, hence the 2 below.
    EXPECT_EQ(searches.load(), 4);
    EXPECT_EQ(probes_right.load(), 2);
    EXPECT_EQ(get_value(), ONLINE_SOURCE); // the main window's family stays
}

TEST_F(SourceCheckWindowTest, OpensFromTheLastEntryOfTheFunctionMenu) {
    // Opened before the window exists; otherwise SlowSite would hold up the check that the last
    // line waits for.
    gate.open();
    MainWindow main_window;
    auto* menu = main_window.findChild<QMenu*>(QStringLiteral("function_menu"));
    ASSERT_NE(menu, nullptr);
    QAction* entry = menu->actions().last();
    EXPECT_EQ(entry->text(), QStringLiteral("书源检测"));
    entry->trigger();
    auto* window = main_window.findChild<SourceCheckWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("书源检测"));
    entry->trigger(); // the open window comes to the front; no second one
    EXPECT_EQ(main_window.findChildren<SourceCheckWindow*>().size(), 1);
    // Lets the check finish before main_window and then the fixture are destroyed.
    ASSERT_TRUE(spin_until([&] { return !window->running(); }));
}

} // namespace
