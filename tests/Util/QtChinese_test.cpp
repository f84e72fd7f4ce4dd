// Qt's own texts in Chinese: its translations load, and the command-line parser's errors read like the client's.

#include "Util/QtChinese.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(QtChineseTest, QtsTranslationsLoad) {
    // The instance is dereferenced, so an application object must exist before the tests run.
    // Without a loaded translation, translate returns the English source text and the comparisons
    // below would fail.
    ASSERT_TRUE(install_qt_chinese(*QCoreApplication::instance())) << "qttranslations5-l10n is a dependency";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

TEST(QtChineseTest, ParserErrorsReadInChinese) {
    struct Case {
        const char* error;
        const char* chinese;
    };
    // Qt's quotes and final full stop go, while the dashes of a named option stay. A text of
    // unknown form passes through unchanged.
    const Case cases[] = {
        {"Unknown option 'bogus'.", "未知选项：bogus（见 --help）"},
        {"Unknown options: a, b.", "未知选项：a, b（见 --help）"},
        {"Missing value after '--page'.", "选项 --page 缺少值"},
        {"Unexpected value after '--json'.", "选项 --json 不带值"},
        {"Something Qt adds later.", "Something Qt adds later."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chinese_parser_error(QString::fromUtf8(c.error)), QString::fromUtf8(c.chinese)) << c.error;
}

} // namespace
