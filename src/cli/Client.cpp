/*
 * Takes a command line from its first word to an exit status, and holds name lookups the commands
 * share. run_client answers help and version itself and otherwise looks the word up in the command
 * table; run_command then builds a parser from the common options and the command's own, parses
 * the rest and calls the command's run function. The lookups report bad input by filling in a
 * Refusal, which they touch only when they fail; refuse prints it and turns it into the status.
 */
#include "cli/Client.h"

#include "Sources/Registry.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/QtChinese.h"
#include "cli/ClientSupport.h"
#include "com/Records.h"
#include "com/Settings.h"

#include <cstdio>
#include <functional>

namespace {

const QString kProgram = QStringLiteral("quillora-cli");

struct Command {
    QString name;
    QString arguments; // the usage line after the command's name
    QString summary;
    std::function<void(QCommandLineParser&)> add_options;
    std::function<int(const QCommandLineParser&, ClientIo&)> run;
};

// Built on the first call and const from then on, so the pointers command_named hands out stay
// valid while the program runs. A new command needs a row here and its name in run_client's
// unknown-command message, which is written out by hand.
const QList<Command>& commands() {
    static const QList<Command> table = {
        {QStringLiteral("search"),
         QStringLiteral("NAME [--family download|read] [--source CLASS]... [--page N] [--json]"),
         QStringLiteral("搜索书名或作者：同时询问所选书源类型的每个书源（或 --source 指定的书源），列出结果。"),
         add_search_options, run_search},
        {QStringLiteral("info"), QStringLiteral("BOOK_URL --source CLASS [--json]"),
         QStringLiteral("书籍信息与章节目录。"), add_info_options, run_info},
        {QStringLiteral("download"),
         QStringLiteral("BOOK_URL --source CLASS [--latest N] [--format FORMAT] [--to DIR] [--title T] [--author A]"),
         QStringLiteral("下载全文（或 --latest 最新N章），转换为所选格式，记入下载历史。"), add_download_options,
         run_download},
        {QStringLiteral("check"), QStringLiteral("[NAME] [--family download|read] [--timeout SECONDS] [--json]"),
         QStringLiteral("书源检测：所有书源同时搜索一个书名，逐个给出结论与耗时。"), add_check_options, run_check},
    };
    return table;
}

const Command* command_named(const QString& name) {
    for (const Command& command : commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QString general_help() {
    QString text = QStringLiteral("用法：%1 COMMAND [选项]\n\n命令：\n").arg(kProgram);
    for (const Command& command : commands())
        text += QStringLiteral("  %1 %2\n      %3\n").arg(command.name, command.arguments, command.summary);
    text += QStringLiteral("\n每个命令都有 --help；--version 显示版本。设置文件为当前文件夹的 norvane_config.ini。\n"
                           "退出状态：0 成功，1 命令未成功（无结果、下载失败、书源不可用），2 命令行有误。\n");
    return text;
}

// Qt's help text after its own usage line, under ours.
QString command_help(const Command& command, const QCommandLineParser& parser) {
    // helpText() begins with Qt's own usage line, so everything through the first line feed is
    // dropped; with no line feed indexOf gives -1 and mid(0) keeps the whole text.
    QString options = parser.helpText();
    options = options.mid(options.indexOf(QLatin1Char('\n')) + 1);
    options.replace(QStringLiteral("\nOptions:\n"), QStringLiteral("\n选项：\n"))
        .replace(QStringLiteral("\nArguments:\n"), QStringLiteral("\n参数：\n"));
    return QStringLiteral("用法：%1 %2 %3\n%4\n%5")
        .arg(kProgram, command.name, command.arguments, command.summary, options);
}

int run_command(const Command& command, const QStringList& rest, ClientIo& io) {
    QCommandLineParser parser;
    // A single dash before a word starts a long option, so -json means --json and not the bundled
    // letters j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("显示此帮助。"));
    const QCommandLineOption verbose({QStringLiteral("v"), QStringLiteral("verbose")},
                                     QStringLiteral("把程序日志写到标准错误。"));
    parser.addOption(help);
    parser.addOption(verbose);
    command.add_options(parser);
    // parse() only records errors, where process() would print and exit by itself, so refusals and
    // help can go through io. It skips the first element as the program's name, hence kProgram in
    // front. A parse error is reported even when --help is also given.
    if (!parser.parse(QStringList{kProgram} + rest))
        return refuse(io, {chinese_parser_error(parser.errorText())});
    if (parser.isSet(help)) {
        io.out << command_help(command, parser);
        io.out.flush();
        return exit_status::ok;
    }
    set_log_target(parser.isSet(verbose) ? stderr : nullptr);
    const int status = command.run(parser, io);
    io.out.flush();
    io.err.flush();
    return status;
}

} // namespace

int run_client(const QStringList& arguments, ClientIo& io) {
    // value(0) gives an empty string for an empty list, so no arguments and an empty first
    // argument take the same path: help on err with status 2, while help that was asked for goes
    // to out with status 0.
    const QString first = arguments.value(0);
    if (first.isEmpty() || first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        (first.isEmpty() ? io.err : io.out) << general_help();
        io.out.flush();
        io.err.flush();
        return first.isEmpty() ? exit_status::usage : exit_status::ok;
    }
    if (first == QLatin1String("--version") || first == QLatin1String("-V") || first == QLatin1String("version")) {
        io.out << kProgram << ' ' << VERSION << '\n';
        io.out.flush();
        return exit_status::ok;
    }
    const Command* command = command_named(first);
    if (command == nullptr)
        return refuse(
            io, {QStringLiteral("未知命令：%1（可用命令：search、info、download、check；见 --help）").arg(first)});
    return run_command(*command, arguments.mid(1), io);
}

// ---- Shared by the commands ------------------------------------------------------------------------------

namespace {

// The text on one line: control characters (a line feed in an argument, an escape sequence) written as escapes.
QString one_line(const QString& text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            line += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            line += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            line += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            line += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            line += c;
    }
    return line;
}

} // namespace

// Returning the status lets a caller print and leave in one statement. A Refusal built from text
// alone carries exit_status::usage; a command that ran and failed must pass exit_status::failed
// itself.
int refuse(ClientIo& io, const Refusal& refusal) {
    io.err << kProgram << ": " << one_line(refusal.text) << '\n';
    io.err.flush();
    return refusal.status;
}

std::optional<QString> family_of_option(const QString& text, Refusal& refusal) {
    if (text == QLatin1String("download") || text == DOWN_SOURCE)
        return DOWN_SOURCE;
    if (text == QLatin1String("read") || text == ONLINE_SOURCE)
        return ONLINE_SOURCE;
    refusal = {QStringLiteral("未知书源类型：%1（可选 download 或 read）").arg(text)};
    return std::nullopt;
}

namespace {

QString display_name_of(const QString& class_name) {
    for (const auto& entry : websites_table()) {
        if (entry.second == class_name)
            return entry.first;
    }
    return class_name;
}

QString family_word(const QString& family) {
    return family == ONLINE_SOURCE ? QStringLiteral("read") : QStringLiteral("download");
}

} // namespace

// A display name is turned into its class name first; text WEBSITES has no entry for is taken as a
// class name, which must be registered in one of the two families. An empty family accepts either.
std::optional<NamedSource> source_of_option(const QString& text, const QString& family, Refusal& refusal) {
    const QString by_display = WEBSITES(text);
    const QString class_name = by_display.isEmpty() ? text : by_display;
    for (const QString& each : {DOWN_SOURCE, ONLINE_SOURCE}) {
        if (!registered_classes(each).contains(class_name))
            continue;
        if (!family.isEmpty() && family != each) {
            refusal = {QStringLiteral("书源 %1 不属于 %2 书源类型").arg(text, family_word(family))};
            return std::nullopt;
        }
        return NamedSource{each, class_name, display_name_of(class_name)};
    }
    refusal = {QStringLiteral("未知书源：%1（用类名，如 Aoshi，或显示名，如 傲世中文网）").arg(text)};
    return std::nullopt;
}

bool address_is_set(const NamedSource& source, Refusal& refusal) {
    if (!source_setting(source.class_name, QStringLiteral("url")).isEmpty())
        return true;
    refusal = {QStringLiteral("书源 %1 的地址未设置：在 norvane_config.ini 的 [sources] 中设置 %1_url")
                   .arg(source.class_name)};
    return false;
}

// An explicit --family wins even when sources are given, and a bad one is refused, not replaced by
// fallback. Without it the first --source alone decides; later ones are not looked at here.
std::optional<QString> chosen_family(const QCommandLineParser& parser, const QString& fallback, Refusal& refusal) {
    if (parser.isSet(QStringLiteral("family")))
        return family_of_option(parser.value(QStringLiteral("family")), refusal);
    const QStringList sources = parser.values(QStringLiteral("source"));
    if (sources.isEmpty())
        return fallback;
    const std::optional<NamedSource> first = source_of_option(sources.first(), QString(), refusal);
    if (!first)
        return std::nullopt;
    return first->family;
}
