#include "Util/Util.h"

#include "Util/Constants.h"
#include "Util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

// A standard mutex, which thread-sanitizer builds can see (a QMutex they cannot).
std::mutex& hooks_mutex() {
    static std::mutex mutex;
    return mutex;
}

Sleeper& sleeper_hook() {
    static Sleeper sleeper;
    return sleeper;
}

QDateTime& fixed_now() {
    static QDateTime fixed;
    return fixed;
}

QString& resource_override() {
    static QString folder;
    return folder;
}

void pause_ms(int milliseconds) {
    Sleeper sleeper;
    {
        std::lock_guard lock(hooks_mutex());
        sleeper = sleeper_hook();
    }
    if (sleeper)
        sleeper(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// Both ends included; QRandomGenerator::global() is safe for concurrent use.
int random_between(int low, int high) {
    return QRandomGenerator::global()->bounded(low, high + 1);
}

QString executable_dir() {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.symLinkTarget()).absolutePath();
    return QCoreApplication::applicationDirPath();
}

const QString TIME_FORMAT = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// "%.2f MB" as printf writes it (printf rounds the exact binary value, which Qt's own formatting does not always).
// The buffer holds every double in full: the largest writes 309 digits before the point.
QString megabytes_text(double megabytes) {
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.2f MB", megabytes);
    return QString::fromLatin1(buffer);
}

// A whole number, blanks around it ignored.
Result<qlonglong> whole_number(const QString& text, const QString& context) {
    bool ok = false;
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok)
        return Failure{QStringLiteral("无法识别的数字“%1”（%2）").arg(text, context)};
    return number;
}

// The whole number written before the first occurrence of word in param.
Result<qlonglong> number_before(const QString& param, const QString& word) {
    return whole_number(param.left(param.indexOf(word)), param);
}

// Local wall-clock arithmetic: the date and time are taken as written and shifted without any time-zone or
// daylight-saving adjustment.
QDateTime wall_clock(const QDateTime& local) {
    return QDateTime(local.date(), local.time(), Qt::UTC);
}

QString wall_clock_text(const QDateTime& wall) {
    return wall.toString(TIME_FORMAT);
}

// How far back (or ahead) a relative update time may reach.
constexpr qlonglong kYearsOfReach = 10000;

// Times are written with a four-digit year.
bool has_four_digit_year(const QDateTime& wall) {
    return wall.isValid() && wall.date().year() >= 1 && wall.date().year() <= 9999;
}

} // namespace

void wait_some_time() {
    pause_ms(random_between(100, 500));
}

void pause_exactly(int milliseconds) {
    pause_ms(milliseconds);
}

void wait_some_time_param(int start, int end) {
    pause_ms(random_between(start * 1000, end * 1000));
}

void set_sleeper(Sleeper sleeper) {
    std::lock_guard lock(hooks_mutex());
    sleeper_hook() = std::move(sleeper);
}

QDateTime now_local() {
    {
        std::lock_guard lock(hooks_mutex());
        if (fixed_now().isValid())
            return fixed_now();
    }
    return QDateTime::currentDateTime();
}

void set_fixed_now(const QDateTime& fixed) {
    std::lock_guard lock(hooks_mutex());
    fixed_now() = fixed;
}

QString resource_dir() {
    {
        std::lock_guard lock(hooks_mutex());
        if (!resource_override().isEmpty())
            return resource_override();
    }
    return resource_dir_for(executable_dir());
}

QString resource_dir_for(const QString& program_dir) {
    const QStringList candidates{program_dir, program_dir + QStringLiteral("/../lib/quillora")};
    for (const QString& candidate : candidates) {
        if (QFileInfo::exists(candidate + QStringLiteral("/ico/logo.ico")))
            return QDir::cleanPath(candidate);
    }
    return program_dir;
}

QStringList missing_resources() {
#ifdef Q_OS_WIN
    const QString program_suffix = QStringLiteral(".exe");
#else
    const QString program_suffix;
#endif
    const QStringList shipped{QStringLiteral("ico/logo.ico"),
                              QStringLiteral("img/loading_grey.gif"),
                              QStringLiteral("img/no_img.png"),
                              QStringLiteral("kaf-cli/no_img.png"),
                              QStringLiteral("kaf-cli/kaf-cli") + program_suffix,
                              QStringLiteral("kindlegen/kindlegen") + program_suffix};
    QStringList missing;
    for (const QString& relative : shipped) {
        const QString path = resource_path(relative);
        if (!QFileInfo(path).isFile())
            missing.append(path);
    }
    return missing;
}

void set_resource_dir(const QString& folder) {
    std::lock_guard lock(hooks_mutex());
    resource_override() = folder;
}

QString resource_path(const QString& relative_path) {
    return QDir::cleanPath(resource_dir() + QDir::separator() + relative_path);
}

QString logo_path() {
    return resource_path(QStringLiteral("ico/logo.ico"));
}
QString loading_path() {
    return resource_path(QStringLiteral("img/loading_grey.gif"));
}
QString img_path() {
    return resource_path(QStringLiteral("img/no_img.png"));
}

Status move_file(const QString& source_path, const QString& target_path) {
    const QFileInfo source(source_path);
    if (!source.isFile()) {
        log_line(QStringLiteral("<---要移动的文件不存在"));
        return done();
    }
    const QString target = QDir(target_path).filePath(source.fileName());
    const QFileInfo target_info(target);
    if (target_info.exists() && target_info.canonicalFilePath() == source.canonicalFilePath())
        return done();
    if (target_info.exists() && !QFile::remove(target))
        return Failure{QStringLiteral("无法替换文件 %1").arg(QDir::toNativeSeparators(target))};
    // QFile::rename copies and removes the source when the folders lie on different drives.
    QFile file(source_path);
    if (!file.rename(target))
        return Failure{
            QStringLiteral("无法移动文件 %1 到 %2：%3")
                .arg(QDir::toNativeSeparators(source_path), QDir::toNativeSeparators(target_path), file.errorString())};
    return done();
}

QString uuid() {
    return QStringLiteral("%1_%2").arg(random_between(100000, 999999)).arg(now_local().toMSecsSinceEpoch());
}

namespace {

// The whole-number parts of a version text: an optional "v", then numbers joined by "." (blanks and a line break
// around it ignored).
Result<QList<qlonglong>> version_parts(const QString& param) {
    QString text = param.trimmed();
    if (text.startsWith(QLatin1Char('v')))
        text.remove(0, 1);
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,5}$"));
    if (!form.match(text).hasMatch())
        return Failure{QStringLiteral("无法识别的版本号“%1”").arg(param.trimmed().left(24))};
    QList<qlonglong> parts;
    for (const QString& part : text.split(QLatin1Char('.')))
        parts.append(part.toLongLong());
    return parts;
}

} // namespace

Result<bool> compareToVersion(const QString& param) {
    return is_newer_version(param, VERSION);
}

Result<bool> is_newer_version(const QString& param, const QString& than) {
    const Result<QList<qlonglong>> offered = version_parts(param);
    if (!offered)
        return Failure{offered.error()};
    const Result<QList<qlonglong>> own = version_parts(than);
    if (!own)
        return Failure{own.error()};
    // Part by part from the left; a missing part counts 0, so v1.6 is v1.6.0 and newer than v1.5.1.
    for (int i = 0; i < std::max(offered->size(), own->size()); ++i) {
        const qlonglong mine = own->value(i, 0);
        const qlonglong theirs = offered->value(i, 0);
        if (theirs != mine)
            return theirs > mine;
    }
    return false;
}

QString today() {
    return now_local().toString(TIME_FORMAT);
}

Result<QString> convert_mb(const QString& param) {
    if (!param.contains(QLatin1String("KB")))
        return param;
    bool ok = false;
    const QString number = param.section(QLatin1Char(' '), 0, 0);
    const double kilobytes = number.toDouble(&ok);
    if (!ok || !std::isfinite(kilobytes)) // "inf" and "nan" read as numbers, but no size is either
        return Failure{QStringLiteral("无法识别的大小“%1”").arg(param)};
    return megabytes_text(kilobytes / 1024);
}

Result<QString> byte_k_convert_mb(const QString& param) {
    const Result<qlonglong> thousands = number_before(param, QStringLiteral("K"));
    if (!thousands)
        return Failure{thousands.error()};
    return megabytes_text(static_cast<double>(*thousands) * 1000 / 1048576);
}

QString byte_c_convert_mb(double characters) {
    return megabytes_text(characters / 1048576);
}

Result<QString> byte_w_convert_mb(const QString& param) {
    const Result<qlonglong> ten_thousands = number_before(param, QStringLiteral("万"));
    if (!ten_thousands)
        return Failure{ten_thousands.error()};
    return megabytes_text(static_cast<double>(*ten_thousands) * 10000 / 1048576);
}

Result<QString> byte_z_convert_mb(const QString& param) {
    if (param.contains(QStringLiteral("字"))) {
        const Result<qlonglong> characters = number_before(param, QStringLiteral("字"));
        if (!characters)
            return Failure{characters.error()};
        return megabytes_text(static_cast<double>(*characters) / 1048576);
    }
    if (param.contains(QLatin1Char(' ')))
        return param;
    return param.left(param.indexOf(QLatin1String("MB"))) + QStringLiteral(" MB");
}

Result<QString> time_parse(const QString& param) {
    using Shift = QDateTime (*)(const QDateTime&, qlonglong);
    struct Rule {
        QString word;
        bool counted;    // the number before the word counts the steps; otherwise one step
        qlonglong reach; // the most steps taken: ten thousand years in this unit
        Shift shift;
    };
    // The first rule whose word the text contains applies; "昨天" comes before "天", which it contains. The reach
    // keeps the arithmetic far from overflow; a number beyond it is refused like any text that is no time.
    static const Rule rules[] = {
        {QStringLiteral("分钟"), true, kYearsOfReach * 366 * 24 * 60,
         [](const QDateTime& t, qlonglong n) { return t.addSecs(-60 * n); }},
        {QStringLiteral("小时"), true, kYearsOfReach * 366 * 24,
         [](const QDateTime& t, qlonglong n) { return t.addSecs(-3600 * n); }},
        {QStringLiteral("昨天"), false, 1, [](const QDateTime& t, qlonglong n) { return t.addDays(-n); }},
        {QStringLiteral("天"), true, kYearsOfReach * 366,
         [](const QDateTime& t, qlonglong n) { return t.addDays(-n); }},
        {QStringLiteral("周"), true, kYearsOfReach * 366 / 7 + 1,
         [](const QDateTime& t, qlonglong n) { return t.addDays(-7 * n); }},
        {QStringLiteral("个月前"), true, kYearsOfReach * 12,
         [](const QDateTime& t, qlonglong n) { return t.addMonths(static_cast<int>(-n)); }},
        {QStringLiteral("年"), true, kYearsOfReach,
         [](const QDateTime& t, qlonglong n) { return t.addYears(static_cast<int>(-n)); }},
    };
    const QDateTime now = wall_clock(now_local());
    for (const Rule& rule : rules) {
        if (!param.contains(rule.word))
            continue;
        const Result<qlonglong> steps = rule.counted ? number_before(param, rule.word) : Result<qlonglong>(1);
        if (!steps)
            return Failure{steps.error()};
        if (*steps > rule.reach || *steps < -rule.reach)
            return Failure{QStringLiteral("时间超出范围“%1”").arg(param)};
        const QDateTime shifted = rule.shift(now, *steps);
        if (!has_four_digit_year(shifted))
            return Failure{QStringLiteral("时间超出范围“%1”").arg(param)};
        return wall_clock_text(shifted);
    }
    if (param.contains(QLatin1Char('-')))
        return param;
    return wall_clock_text(now);
}

Result<QString> xibiquge_convert_date(const QString& param) {
    const QDateTime now = wall_clock(now_local());
    const QStringList parts = param.split(QLatin1Char('-'));
    bool month_ok = false;
    bool day_ok = false;
    const int month = parts.size() == 2 ? parts.at(0).toInt(&month_ok) : 0;
    const int day = parts.size() == 2 ? parts.at(1).toInt(&day_ok) : 0;
    const QDate date(now.date().year(), month, day);
    if (!month_ok || !day_ok || !date.isValid())
        return Failure{QStringLiteral("无法识别的日期“%1”").arg(param)};
    const QDateTime midnight(date, QTime(0, 0), Qt::UTC);
    if (midnight > now)
        return QStringLiteral("%1-%2").arg(now.date().year() - 1).arg(param);
    return wall_clock_text(midnight);
}
