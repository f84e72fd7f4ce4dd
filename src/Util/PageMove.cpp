#include "Util/PageMove.h"

PageMove plan_page_move(const QString& kind, const QString& text, int total) {
    bool whole = false;
    const int current = text.toInt(&whole);
    const QString out_of_range = QStringLiteral("跳转页码超出范围");
    if (!whole)
        return {out_of_range};
    if (kind == QLatin1String("home"))
        return current <= 1 ? PageMove{QStringLiteral("已经是首页了")} : PageMove{{}, 1};
    if (kind == QLatin1String("pre"))
        return current <= 1 ? PageMove{QStringLiteral("已经是第一页了")} : PageMove{{}, current - 1};
    // At or beyond the last page (the total is 0 while a new search has not reported yet) there is no next page.
    if (kind == QLatin1String("next"))
        return current >= total ? PageMove{QStringLiteral("已经是最后一页了")} : PageMove{{}, current + 1};
    if (kind == QLatin1String("final"))
        return current >= total ? PageMove{QStringLiteral("已经是尾页了")} : PageMove{{}, total};
    if (kind == QLatin1String("confirm"))
        return current > total || current < 1 ? PageMove{out_of_range} : PageMove{{}, current};
    return {out_of_range};
}
