#include "Util/Util.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>

namespace {

QMutex& hooks_mutex() {
    static QMutex mutex;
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
        QMutexLocker lock(&hooks_mutex());
        sleeper = sleeper_hook();
    }
    if (sleeper)
        sleeper(milliseconds);
    else
        QThread::msleep(static_cast<unsigned long>(milliseconds));
}

// Both ends included; QRandomGenerator::global() is safe for concurrent use.
int random_between(int low, int high) { return QRandomGenerator::global()->bounded(low, high + 1); }

QString executable_dir() {
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists())
        return QFileInfo(self.symLinkTarget()).absolutePath();
    return QCoreApplication::applicationDirPath();
}

} // namespace

void wait_some_time() { pause_ms(random_between(100, 500)); }

void wait_some_time_param(int start, int end) { pause_ms(random_between(start * 1000, end * 1000)); }

void set_sleeper(Sleeper sleeper) {
    QMutexLocker lock(&hooks_mutex());
    sleeper_hook() = std::move(sleeper);
}

QDateTime now_local() {
    {
        QMutexLocker lock(&hooks_mutex());
        if (fixed_now().isValid())
            return fixed_now();
    }
    return QDateTime::currentDateTime();
}

void set_fixed_now(const QDateTime& fixed) {
    QMutexLocker lock(&hooks_mutex());
    fixed_now() = fixed;
}

QString resource_dir() {
    {
        QMutexLocker lock(&hooks_mutex());
        if (!resource_override().isEmpty())
            return resource_override();
    }
    return executable_dir();
}

void set_resource_dir(const QString& folder) {
    QMutexLocker lock(&hooks_mutex());
    resource_override() = folder;
}

QString resource_path(const QString& relative_path) {
    return QDir::cleanPath(resource_dir() + QDir::separator() + relative_path);
}

QString logo_path() { return resource_path(QStringLiteral("ico/logo.ico")); }
QString loading_path() { return resource_path(QStringLiteral("img/loading_grey.gif")); }
QString img_path() { return resource_path(QStringLiteral("img/no_img.png")); }
