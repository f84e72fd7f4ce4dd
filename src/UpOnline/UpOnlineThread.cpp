#include "UpOnline/UpOnlineThread.h"

#include "UpOnline/LandingFile.h"
#include "UpOnline/PackageSignature.h"
#include "UpOnline/Unzip.h"
#include "UpOnline/UpdateVersion.h"
#include "Util/Constants.h"
#include "Util/Log.h"
#include "Util/Util.h"

#include <QDir>
#include <QFile>
#include <QtMath>

namespace {

// A signature is 64 bytes; anything much longer is no signature file of ours.
constexpr int MAX_SIGNATURE_BYTES = 1024;

QString unverified(const QString& reason) {
    return QStringLiteral("无法验证更新包，已取消更新（%1）").arg(reason);
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / 1048576.0, 'f', 2) + QStringLiteral(" MB");
}

// Owner, group and others may read and run the program; only the owner may change it.
Status make_runnable(const QString& program) {
    const bool set = QFile::setPermissions(
        program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                     QFileDevice::ReadOther | QFileDevice::ExeOther);
    if (!set)
        return Failure{QStringLiteral("无法让新程序可以运行")};
    return done();
}

} // namespace

UpOnlineThread::UpOnlineThread(const QString& filename, const QString& remotepath, const UpdateSetup& setup,
                               QObject* parent)
    : QThread(parent), filename_(QDir(setup.work_dir).filePath(filename)), remotepath_(remotepath), setup_(setup),
      ftp_(std::make_unique<MyFtp>(setup.server)) {
    ftp_->set_stop_flag(&stop_);
}

UpOnlineThread::~UpOnlineThread() {
    wait();
    fence_.pass();
}

void UpOnlineThread::run() {
    const auto running = fence_.hold();
    const Status outcome = update();
    ftp_->quit();
    if (!outcome) {
        log_line(QStringLiteral("<---") + outcome.error());
        Q_EMIT error_signal(outcome.error());
    }
    log_line(QStringLiteral("--->异步下载线程结束"));
}

Status UpOnlineThread::update() {
    // The connection is opened here, on the task's own thread, so the window never waits for it.
    if (const Status opened = ftp_->open(); !opened)
        return opened;
    const Result<qint64> size = ftp_->size(remotepath_);
    if (!size)
        return Failure{size.error()};
    file_size_ = *size;
    if (file_size_ > setup_.max_package_bytes)
        return Failure{too_large()};
    Q_EMIT count_signal(static_cast<double>(file_size_));

    const Result<QByteArray> package = fetch_package();
    if (!package)
        return Failure{package.error()};
    const Status checked = check_package(*package);
    ftp_->quit();
    // A window closed after the last block still means: no update.
    const Status outcome = !checked ? checked : stop_.load() ? Status(Failure{UPDATE_STOPPED_TEXT}) : unpack(*package);
    QFile::remove(filename_);
    return outcome;
}

QString UpOnlineThread::too_large() const {
    return QStringLiteral("更新包超过允许的 %1，已取消更新").arg(megabytes(setup_.max_package_bytes));
}

// The package lands at filename in the working folder and is read back, capped, through the file it was written to.
Result<QByteArray> UpOnlineThread::fetch_package() {
    LandingFile file(filename_);
    if (const Status opened = file.open(); !opened)
        return Failure{opened.error()};
    bool too_large_seen = false;
    bool write_failed = false;
    const Status fetched = ftp_->retrieve(
        remotepath_,
        [&](const QByteArray& block) {
            if (download_size_ + block.size() > setup_.max_package_bytes) {
                too_large_seen = true;
                return false;
            }
            if (!download_callback(file, block)) {
                write_failed = !stop_.load();
                return false;
            }
            return true;
        },
        UPDATE_STOPPED_TEXT);
    // A stop seen at a block or while the server was silent.
    if (!fetched && fetched.error() == UPDATE_STOPPED_TEXT)
        log_line(QStringLiteral("<---暂停下载"));
    const Result<QByteArray> package = too_large_seen ? Failure{too_large()}
                                       : write_failed
                                           ? Failure{QStringLiteral("无法写入更新包 %1").arg(file.shown_name())}
                                       : !fetched ? Failure{fetched.error()}
                                                  : landed_package(file);
    file.close(); // a stopped or broken transfer leaves no partial package
    return package;
}

Result<QByteArray> UpOnlineThread::landed_package(LandingFile& file) const {
    if (const Status landed = file.land(); !landed)
        return Failure{landed.error()};
    return file.read_back(setup_.max_package_bytes);
}

bool UpOnlineThread::download_callback(LandingFile& file, const QByteArray& block) {
    if (stop_.load())
        return false; // the transfer ends as stopped; fetch_package logs it
    if (!file.write(block))
        return false;
    download_size_ += block.size();
    Q_EMIT number_signal(qRound(download_size_ / 1048576.0 * 100) / 100.0);
    Q_EMIT rate_signal(file_size_ > 0 ? download_size_ * 100.0 / file_size_ : 100.0);
    return true;
}

// The package counts only when its signature, fetched beside it, verifies against the maker's key, and when the
// version it carries inside the signed bytes is newer than the running one.
Status UpOnlineThread::check_package(const QByteArray& package) {
    QByteArray signature;
    const Status fetched = ftp_->retrieve(
        signature_name(remotepath_),
        [&](const QByteArray& block) {
            signature += block;
            return signature.size() <= MAX_SIGNATURE_BYTES;
        },
        QStringLiteral("签名文件过大"));
    if (!fetched && fetched.error() == UPDATE_STOPPED_TEXT)
        return fetched;
    if (!fetched)
        return Failure{unverified(QStringLiteral("没有取得签名文件 %1").arg(signature_name(FTP_EXE)))};
    if (const Status verified = verify_package(package, signature, setup_.public_key); !verified)
        return Failure{unverified(verified.error())};
    const Result<QString> version = package_version(package);
    if (!version)
        return Failure{unverified(version.error())};
    const Result<bool> newer = compareToVersion(*version);
    if (!newer || !*newer)
        return Failure{QStringLiteral("更新包的版本 %1 不比当前版本 %2 新，已取消更新").arg(*version, VERSION)};
    return done();
}

// Unpacks the checked bytes themselves: the package file may have changed on disk since they were read.
Status UpOnlineThread::unpack(const QByteArray& package) {
    if (setup_.after_check)
        setup_.after_check(filename_);
    log_line(QStringLiteral("<---开始解压文件"));
    const Result<QString> program = unzip(package, setup_.work_dir, setup_.unpack_limits, &stop_);
    if (!program)
        return Failure{program.error()};
    log_line(QStringLiteral("<---解压文件完成"));
    if (const Status runnable = make_runnable(*program); !runnable)
        return runnable;
    Q_EMIT flag_signal(*program);
    return done();
}
