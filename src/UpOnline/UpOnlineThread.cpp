#include "UpOnline/UpOnlineThread.h"

#include "UpOnline/PackageSignature.h"
#include "UpOnline/Unzip.h"
#include "Util/Log.h"

#include <QDir>
#include <QtMath>

namespace {

const QString STOPPED_TEXT = QStringLiteral("已停止在线更新");
// A signature is 64 bytes; anything much longer is no signature file of ours.
constexpr int MAX_SIGNATURE_BYTES = 1024;

QString unverified(const QString& reason) {
    return QStringLiteral("无法验证更新包，已取消更新（%1）").arg(reason);
}

// Owner, group and others may read and run the program; only the owner may change it.
void make_runnable(const QString& program) {
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                       QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                       QFileDevice::ExeOther);
}

} // namespace

UpOnlineThread::UpOnlineThread(const QString& filename, const QString& remotepath, const UpdateSetup& setup,
                               QObject* parent)
    : QThread(parent), filename_(QDir(setup.work_dir).filePath(filename)), remotepath_(remotepath), setup_(setup),
      ftp_(std::make_unique<MyFtp>(setup.server)) {}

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
    Q_EMIT count_signal(static_cast<double>(file_size_));

    if (const Status fetched = fetch_package(); !fetched)
        return fetched;
    if (const Status checked = check_package(); !checked) {
        QFile::remove(filename_);
        return checked;
    }
    ftp_->quit();
    // A window closed after the last block still means: no update.
    if (stop_.load()) {
        QFile::remove(filename_);
        return Failure{STOPPED_TEXT};
    }

    log_line(QStringLiteral("<---开始解压文件"));
    const Result<QString> program = unzip(filename_, setup_.work_dir);
    if (!program)
        return Failure{program.error()};
    log_line(QStringLiteral("<---解压文件完成"));
    make_runnable(*program);
    Q_EMIT flag_signal(*program);
    return done();
}

Status UpOnlineThread::fetch_package() {
    QFile file(filename_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Failure{QStringLiteral("无法写入更新包 %1：%2").arg(filename_, file.errorString())};
    const Status fetched = ftp_->retrieve(
        remotepath_, [&](const QByteArray& block) { return download_callback(file, block); }, STOPPED_TEXT);
    const bool write_failed = file.error() != QFileDevice::NoError && !stop_.load();
    const QString write_problem = file.errorString();
    file.close();
    if (!fetched) {
        QFile::remove(filename_); // a stopped or broken transfer leaves no partial package
        if (write_failed)
            return Failure{QStringLiteral("无法写入更新包 %1：%2").arg(filename_, write_problem)};
        return fetched;
    }
    return done();
}

bool UpOnlineThread::download_callback(QFile& file, const QByteArray& block) {
    if (stop_.load()) {
        log_line(QStringLiteral("<---暂停下载"));
        file.close();
        return false;
    }
    if (file.write(block) != block.size())
        return false;
    download_size_ += block.size();
    Q_EMIT number_signal(qRound(download_size_ / 1048576.0 * 100) / 100.0);
    Q_EMIT rate_signal(file_size_ > 0 ? download_size_ * 100.0 / file_size_ : 100.0);
    return true;
}

// The package counts only when its signature, fetched beside it, verifies against the maker's key.
Status UpOnlineThread::check_package() {
    QByteArray signature;
    const Status fetched = ftp_->retrieve(
        signature_name(remotepath_),
        [&](const QByteArray& block) {
            signature += block;
            return signature.size() <= MAX_SIGNATURE_BYTES;
        },
        QStringLiteral("签名文件过大"));
    if (!fetched)
        return Failure{unverified(QStringLiteral("没有取得签名文件 %1").arg(signature_name(remotepath_)))};
    const Status verified = verify_package(filename_, signature, setup_.public_key);
    if (!verified)
        return Failure{unverified(verified.error())};
    return done();
}
