#pragma once

// The page controls of the results table, as rules: a request ("home", "pre", "next", "final" or "confirm", with the
// current page or the jump text) becomes the page to show, or the message that refuses it.

#include <QString>

struct PageMove {
    QString refusal; // empty when the move goes ahead
    int target = 0;  // the page to show

    bool refused() const { return !refusal.isEmpty(); }
};

// total is the largest page count reported since the search began (0 before any came in). A text that is not a
// whole number, and an unknown kind, are refused as out of range.
PageMove plan_page_move(const QString& kind, const QString& text, int total);
