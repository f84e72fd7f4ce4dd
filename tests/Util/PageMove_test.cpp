// The page controls' rules: each request turned into the page to show or into the message that refuses it.

#include "Util/PageMove.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Case {
    const char* kind;
    const char* text; // the current page label, or the jump text for "confirm"
    int total;
    const char* refusal; // empty when the move goes ahead
    int target;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.kind << " '" << c.text << "' of " << c.total;
}

TEST(PageMoveTest, EachRequestGoesToItsPageOrIsRefused) {
    const Case cases[] = {
        // "首页" and "<上一页" go nowhere from the first page.
        {"home", "1", 3, "已经是首页了", 0},
        {"home", "3", 3, "", 1},
        {"pre", "1", 3, "已经是第一页了", 0},
        {"pre", "2", 3, "", 1},
        {"pre", "3", 5, "", 2},
        // "下一页>" and "尾页" go nowhere from the last page.
        {"next", "3", 3, "已经是最后一页了", 0},
        {"next", "2", 3, "", 3},
        {"final", "3", 3, "已经是尾页了", 0},
        {"final", "1", 3, "", 3},
        // Before a new search has reported its pages the total is 0: there is no next or last page.
        {"next", "1", 0, "已经是最后一页了", 0},
        {"final", "1", 0, "已经是尾页了", 0},
        // A jump stays within 1 to the total.
        {"confirm", "0", 3, "跳转页码超出范围", 0},
        {"confirm", "4", 3, "跳转页码超出范围", 0},
        {"confirm", "-2", 3, "跳转页码超出范围", 0},
        {"confirm", "1", 3, "", 1},
        {"confirm", "3", 3, "", 3},
        // A jump text that is no whole number is refused, never taken as a page.
        {"confirm", "", 3, "跳转页码超出范围", 0},
        {"confirm", "二", 3, "跳转页码超出范围", 0},
        {"confirm", "2.5", 3, "跳转页码超出范围", 0},
        {"confirm", "99999999999", 3, "跳转页码超出范围", 0},
        // An unknown request goes nowhere.
        {"jump", "2", 3, "跳转页码超出范围", 0},
    };
    for (const Case& c : cases) {
        const PageMove move = plan_page_move(QString::fromUtf8(c.kind), QString::fromUtf8(c.text), c.total);
        EXPECT_EQ(move.refusal, QString::fromUtf8(c.refusal)) << c;
        EXPECT_EQ(move.refused(), *c.refusal != '\0') << c;
        if (!move.refused()) {
            EXPECT_EQ(move.target, c.target) << c;
        }
    }
}

} // namespace
