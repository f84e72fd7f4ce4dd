/*
 * Loads Qt's translation file into the application, and separately rewrites command-line parser
 * errors by matching their English wording against a short list of patterns.
 */
#include "Util/QtChinese.h"

#include "Util/Log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

namespace {

const QString LOCALE = QStringLiteral("zh_CN");

} // namespace

bool install_qt_chinese(QCoreApplication& app) {
    const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    // qtbase holds the widgets' texts (buttons, dialogs); the application owns the translator from here on.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_") + LOCALE, folder)) {
        log_line(QStringLiteral("<---没有找到Qt的中文翻译：%1/qtbase_%2.qm").arg(folder, LOCALE));
        // Deleting it also detaches it from the application, which would otherwise keep the unused
        // object until exit.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

QString chinese_parser_error(const QString& error) {
    struct Rule {
        const char* english; // the parser's text as a pattern; (.+) is the option
        const char* chinese;
    };
    // The patterns are anchored at both ends, so a text with anything extra, or one already
    // translated, matches none and is returned unchanged. "Missing value after 'x'." becomes "选项 x
    // 缺少值".
    static const Rule rules[] = {
        {"^Unknown option '(.+)'\\.$", "未知选项：%1（见 --help）"},
        {"^Unknown options: (.+)\\.$", "未知选项：%1（见 --help）"},
        {"^Missing value after '(.+)'\\.$", "选项 %1 缺少值"},
        {"^Unexpected value after '(.+)'\\.$", "选项 %1 不带值"},
    };
    for (const Rule& rule : rules) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromUtf8(rule.english)).match(error);
        if (match.hasMatch())
            return QString::fromUtf8(rule.chinese).arg(match.captured(1));
    }
    return error;
}
