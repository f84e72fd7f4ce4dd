/*
 * Writes a file under a random temporary name and moves it onto its final name in one step. The
 * calls go open, write for each block, land, read_back and close. A failed step reports back to
 * the caller, and close deletes a file that never landed.
 */
#include "UpOnline/LandingFile.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

LandingFile::LandingFile(const QString& final_path)
    : final_path_(final_path), file_(final_path + QStringLiteral(".XXXXXX")) {}

Status LandingFile::open() {
    // QTemporaryFile creates its file with O_CREAT | O_EXCL under a fresh random name.
    if (!file_.open())
        return Failure{QStringLiteral("无法在程序文件夹中写入 %1：%2").arg(shown_name(), file_.errorString())};
    return done();
}

bool LandingFile::write(const QByteArray& block) {
    return file_.write(block) == block.size();
}

Status LandingFile::land() {
    // Buffered bytes go out first, so a failed write shows up before the existing file is
    // replaced.
    if (!file_.flush())
        return Failure{QStringLiteral("无法写入 %1：%2").arg(shown_name(), file_.errorString())};
    // rename(2) replaces the name itself, also when it is a link; QFile::rename refuses an existing name.
    if (std::rename(QFile::encodeName(file_.fileName()).constData(), QFile::encodeName(final_path_).constData()) != 0)
        return Failure{
            QStringLiteral("无法写入 %1：%2").arg(shown_name(), QString::fromLocal8Bit(std::strerror(errno)))};
    file_.setAutoRemove(false);
    landed_ = true;
    return done();
}

Result<QByteArray> LandingFile::read_back(qint64 max_bytes) {
    if (!file_.seek(0))
        return Failure{QStringLiteral("无法读取 %1").arg(shown_name())};
    // One byte beyond the limit tells a full file from an oversized one: with max_bytes 10, an
    // 11-byte file yields 11 bytes and fails.
    const QByteArray bytes = file_.read(max_bytes + 1);
    if (bytes.size() > max_bytes)
        return Failure{QStringLiteral("%1 过大").arg(shown_name())};
    return bytes;
}

void LandingFile::close() {
    file_.close();
    if (!landed_)
        file_.remove();
}

QString LandingFile::shown_name() const {
    return QFileInfo(final_path_).fileName();
}
