#include "Calibre.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

namespace kaf {

namespace {

// How much of ebook-convert's own output a failure report quotes.
constexpr int REPORTED_LINES = 5;

QString last_lines(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > REPORTED_LINES)
        lines = lines.mid(lines.size() - REPORTED_LINES);
    return lines.join(QStringLiteral(" | ")).trimmed();
}

} // namespace

QString ebook_convert_program() {
    return QStandardPaths::findExecutable(QStringLiteral("ebook-convert"));
}

Status convert_with_calibre(const QString& source, const QString& target) {
    const QString format = QFileInfo(target).suffix();
    const QString program = ebook_convert_program();
    if (program.isEmpty())
        return Failure{QStringLiteral("生成") + format +
                       QStringLiteral("需要calibre的ebook-convert，但没有找到它（请安装calibre）")};
    QFile::remove(target); // a book left by an earlier run must not pass for this one
    QProcess process;
    process.setProgram(program);
    process.setArguments({source, target});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // calibre is a Qt program too; it must not look for a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start();
    if (!process.waitForStarted(-1))
        return Failure{QStringLiteral("无法启动ebook-convert：") + process.errorString()};
    process.waitForFinished(-1);
    const QByteArray output = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !QFileInfo(target).isFile())
        return Failure{QStringLiteral("ebook-convert生成") + format + QStringLiteral("失败：") + last_lines(output)};
    return done();
}

} // namespace kaf
