#pragma once

// A book of numbered chapters that the reading windows load through the real loading task: a scripted adapter
// registered for 丹书铁卷 (an online-reading source) answers chapter n at "/c/n.html", titled "第n章", whose text
// is "n之甲 n之乙" (two spoken pieces after the title). It records every chapter asked for, and a link may be made
// to fail.

#include "com/Records.h"
#include "support/ScriptedAdapter.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

namespace test_support {

inline const QString BOOK_SOURCE = QStringLiteral("丹书铁卷");
inline const QString BOOK_CLASS = QStringLiteral("Dstiejuan");

class ScriptedBook {
public:
    explicit ScriptedBook(int chapters, const QString& family = ONLINE_SOURCE)
        : state_(std::make_shared<State>()), family_(family),
          adapter_(family, BOOK_CLASS, script(state_, chapters, family)) {
        state_->chapters = chapters;
    }

    static QString link(int n) { return QStringLiteral("/c/%1.html").arg(n); }

    // Chapter n as the loading task hands it to a window (the family appended).
    ChapterPage page(int n) const { return page_of(state_->chapters, n, family_); }

    // Every chapter asked for, in order.
    QList<ChapterRef> asked() const {
        std::lock_guard lock(state_->mutex);
        return state_->asked;
    }
    // The links asked for, in order.
    QStringList asked_links() const {
        QStringList links;
        for (const ChapterRef& ref : asked())
            links.append(ref.link);
        return links;
    }
    // Asking for this link fails with the error text.
    void fail(const QString& link, const QString& error) {
        std::lock_guard lock(state_->mutex);
        state_->failing.insert(link, error);
    }
    // A chapter whose text is long enough to scroll far.
    void make_long(int n, int paragraphs) {
        std::lock_guard lock(state_->mutex);
        state_->long_chapters.insert(n, paragraphs);
    }

private:
    struct State {
        std::mutex mutex;
        int chapters = 0;
        QList<ChapterRef> asked;
        QMap<QString, QString> failing;
        QMap<int, int> long_chapters;
    };

    static ChapterPage page_of(int chapters, int n, const QString& family, int paragraphs = 0) {
        ChapterPage page;
        page.source = BOOK_SOURCE;
        page.title = QStringLiteral("第%1章").arg(n);
        page.previous = n > 1 ? link(n - 1) : QString();
        page.next = n < chapters ? link(n + 1) : QString();
        page.text = QStringLiteral("<p>%1之甲 %1之乙</p>").arg(n);
        for (int i = 0; i < paragraphs; ++i)
            page.text += QStringLiteral("<p>第%1段</p>").arg(i);
        page.link = link(n);
        page.family = family;
        return page;
    }

    static AdapterScript script(std::shared_ptr<State> state, int chapters, const QString& family) {
        AdapterScript script;
        script.display_name = BOOK_CLASS;
        script.read_content = [state, chapters, family](const ChapterRef& ref) -> std::optional<Result<ChapterPage>> {
            std::lock_guard lock(state->mutex);
            state->asked.append(ref);
            if (state->failing.contains(ref.link))
                return Result<ChapterPage>(Failure{state->failing.value(ref.link)});
            for (int n = 1; n <= chapters; ++n) {
                if (ref.link == link(n)) {
                    ChapterPage page = page_of(chapters, n, family, state->long_chapters.value(n));
                    page.family.clear(); // the loading task appends it
                    return Result<ChapterPage>(page);
                }
            }
            return Result<ChapterPage>(Failure{QStringLiteral("没有这一章")});
        };
        return script;
    }

    std::shared_ptr<State> state_;
    QString family_;
    ScopedAdapter adapter_;
};

} // namespace test_support
