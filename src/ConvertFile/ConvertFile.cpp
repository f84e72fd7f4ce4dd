/*
 * Turns text files into e-books by running external converter programs, and re-encodes text files
 * within the process itself. An e-book conversion builds an argument list, runs the program in a
 * writable work folder and judges the result from the lines it printed, while the mobi conversion
 * only waits for the program to end. Re-encoding reads the whole file, decodes it, unifies the
 * line ends, encodes it and then replaces the target in one step. The helpers hand problems back
 * as Failure values, and the conversions turn these into a log line, one message to the callback
 * and a false return.
 */
#include "ConvertFile/ConvertFile.h"

#include "ConvertFile/StrictCodec.h"
#include "Util/Log.h"
#include "Util/Result.h"
#include "Util/Util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

const QString ConvertFile::DEFAULT_AUTHOR = QStringLiteral("TAVELOR");
const QString ConvertFile::SUCCESS_TEXT = QStringLiteral("转换完成");

namespace {

#ifdef Q_OS_WIN
const QString PROGRAM_SUFFIX = QStringLiteral(".exe");
#else
const QString PROGRAM_SUFFIX;
#endif

// Both runners check this before starting, because output_lines turns a failed start into an empty
// list: without the check a missing folder would look like a program that printed nothing.
Status require_folder(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return Failure{QStringLiteral("转换器目录不存在：") + folder};
    return done();
}

// A child process with the converter folder as its working directory and no standard input. Our own working
// directory never changes.
void prepare(QProcess& process, const QString& program, const QStringList& arguments, const QString& folder) {
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    // Error text is dropped in both kinds of run, so it takes no part in the UTF-8 decoding or in
    // the search for the success text.
    process.setStandardErrorFile(QProcess::nullDevice());
}

// Lines split at LF, CR LF or a lone CR; a final line end opens no extra line.
QStringList split_lines(const QString& text) {
    QStringList lines;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one line end: in "a\r\nb" the CR at 1 closes "a", the LF is skipped and
        // the next line starts at 3. Without the skip the LF would add an empty line.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

// Runs the program to its end and gives its standard output as lines. A program that cannot be started gives no
// line at all; a missing folder or output that is not UTF-8 is a failure.
Result<QStringList> output_lines(const QString& program, const QStringList& arguments, const QString& folder) {
    Status folder_found = require_folder(folder);
    if (!folder_found)
        return Failure{folder_found.error()};
    QProcess process;
    prepare(process, program, arguments, folder);
    process.start();
    // The -1 waits without a time limit. The empty list given here makes convert_ebook report a
    // plain failure, since no line holds the success text.
    if (!process.waitForStarted(-1))
        return QStringList{};
    process.waitForFinished(-1);
    // The output is decoded as a whole once the program has ended, so one invalid byte fails the
    // run whatever the other lines say.
    Result<QString> text = strict_decode(process.readAllStandardOutput(), QStringLiteral("utf-8"));
    if (!text)
        return Failure{QStringLiteral("转换程序的输出不是UTF-8文本（") + text.error() + QStringLiteral("）")};
    return split_lines(text.value());
}

// Runs the program to its end, its output discarded so that it can never block on a full pipe.
Status run_to_end(const QString& program, const QStringList& arguments, const QString& folder) {
    Status folder_found = require_folder(folder);
    if (!folder_found)
        return folder_found;
    QProcess process;
    prepare(process, program, arguments, folder);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return Failure{QStringLiteral("无法启动") + program + QStringLiteral("：") + process.errorString()};
    process.waitForFinished(-1);
    return done();
}

// Every line end (LF, CR LF or a lone CR) becomes CR LF.
QString with_crlf_line_ends(const QString& text) {
    QString result;
    // Room for one added CR per 16 characters: 1600 characters reserve 1700, and a text with more
    // lone line ends just grows the string further.
    result.reserve(text.size() + text.size() / 16);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            result.append(QLatin1String("\r\n"));
        } else if (c == QLatin1Char('\n')) {
            result.append(QLatin1String("\r\n"));
        } else {
            result.append(c);
        }
    }
    return result;
}

// Opened without the Text flag, so no line end is translated and the decoder sees the exact bytes,
// which UTF-16 input depends on.
Result<QByteArray> read_whole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("无法读取") + path + QStringLiteral("：") + file.errorString()};
    return file.readAll();
}

// Writes through a temporary file that only replaces the target once everything is written, so a failure never
// leaves a partly written file behind.
Status write_whole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // The order matters: a short write skips commit(), and the QSaveFile then discards its
    // temporary file and leaves an existing target alone.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return Failure{QStringLiteral("无法写入") + path + QStringLiteral("：") + file.errorString()};
    return done();
}

// Takes the target encoding before the source. Line ends are changed on the decoded text, because
// in UTF-16 bytes a CR is not a single byte. Nothing is written until both decoding and encoding
// have succeeded.
Status reencode(const QString& path, const QString& target, const QString& source) {
    Result<QByteArray> bytes = read_whole(path);
    if (!bytes)
        return Failure{bytes.error()};
    Result<QString> text = strict_decode(bytes.value(), source);
    if (!text)
        return Failure{text.error()};
    Result<QByteArray> encoded = strict_encode(with_crlf_line_ends(text.value()), target);
    if (!encoded)
        return Failure{encoded.error()};
    return write_whole(ConvertFile::reencoded_path(path, target), encoded.value());
}

} // namespace

ConvertFile::ConvertFile(MessageSignal msg_signal) : msg_signal_(std::move(msg_signal)) {}

// Worked out anew on each call, which may also create the user's own folder and copy the image
// into it.
QString ConvertFile::kaf_cli_path() {
    const QString shipped = resource_path(QStringLiteral("kaf-cli"));
    return work_folder(shipped, QFileInfo(shipped).isWritable());
}

QString ConvertFile::work_folder(const QString& shipped, bool shipped_writable) {
    // A missing shipped folder stays the answer, so the conversion reports it.
    if (shipped_writable || !QFileInfo(shipped).isDir())
        return shipped + QLatin1Char('/');
    const QString own =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/quillora/kaf-cli");
    QDir().mkpath(own);
    const QString no_cover = QStringLiteral("/no_img.png");
    // An image already in the folder is kept, so the copy happens only on first use or after the
    // image was removed.
    if (!QFileInfo::exists(own + no_cover))
        QFile::copy(shipped + no_cover, own + no_cover);
    return own + QLatin1Char('/');
}

QString ConvertFile::kindlegen_path() {
    return resource_path(QStringLiteral("kindlegen/kindlegen") + PROGRAM_SUFFIX);
}

// Taken from the resource folder and not from kaf_cli_path(), because work_folder copies only the
// image, never the program.
QString ConvertFile::kaf_cli_program() {
    return resource_path(QStringLiteral("kaf-cli/kaf-cli") + PROGRAM_SUFFIX);
}

QString ConvertFile::reencoded_path(const QString& path, const QString& file_type) {
    const QString suffix = QStringLiteral(".txt");
    // Without a slash lastIndexOf gives -1, so the name starts at 0. The suffix test is
    // case-sensitive: "book.TXT" becomes "book.TXT_gbk.txt".
    const int name_start = path.lastIndexOf(QLatin1Char('/')) + 1;
    const bool ends_in_txt = path.endsWith(suffix) && path.size() - suffix.size() >= name_start;
    const QString stem = ends_in_txt ? path.left(path.size() - suffix.size()) : path;
    return stem + QLatin1Char('_') + file_type + suffix;
}

bool ConvertFile::convert_epub(const QString& path, const std::optional<QString>& author,
                               const std::optional<QString>& cover) {
    return convert_ebook(QStringLiteral("epub"), {QStringLiteral("-format"), QStringLiteral("epub")}, path, author,
                         cover);
}

bool ConvertFile::convert_azw3(const QString& path, const std::optional<QString>& author,
                               const std::optional<QString>& cover) {
    // No -format argument is passed, which leaves the choice of output formats to the program's
    // default.
    return convert_ebook(QStringLiteral("azw3"), {}, path, author, cover);
}

bool ConvertFile::convert_ebook(const QString& format, const QStringList& format_arguments, const QString& path,
                                const std::optional<QString>& author, const std::optional<QString>& cover) {
    const QString folder = kaf_cli_path();
    log_line(QStringLiteral("<---convert_") + format + QStringLiteral("切换目录：") + folder);
    const QString writer = author && !author->isEmpty() ? *author : DEFAULT_AUTHOR;
    QStringList arguments{QStringLiteral("-author"), writer, QStringLiteral("-filename"), path};
    arguments << format_arguments;
    if (cover && !cover->isEmpty()) {
        // The bare name resolves against the working directory: "/x/a.png" is passed as "a.png"
        // and looked up in the converter folder.
        const QString cover_name = QFileInfo(*cover).fileName();
        log_line(QStringLiteral("<---convert_") + format + QStringLiteral("图片：") + cover_name);
        arguments << QStringLiteral("-cover") << cover_name;
    }

    const Result<QStringList> lines = output_lines(kaf_cli_program(), arguments, folder);
    if (!lines) {
        log_line(QStringLiteral("<---转换") + format + QStringLiteral("失败！异常：") + lines.error());
        send(QStringLiteral("转换") + format + QStringLiteral("异常：") + lines.error());
        return false;
    }
    // Success rests on the printed text alone, not on an exit code. The loop goes on after a match
    // so that the remaining lines are logged too.
    bool success = false;
    for (const QString& line : lines.value()) {
        if (line.contains(SUCCESS_TEXT)) {
            log_line(QStringLiteral("<---转换") + format + QStringLiteral("成功"));
            success = true;
        }
        log_line(line);
    }
    if (!success) {
        log_line(QStringLiteral("<---转换") + format + QStringLiteral("失败"));
        send(QStringLiteral("转换") + format + QStringLiteral("失败"));
    }
    return success;
}

// The program runs in the converter folder, so a relative path would be resolved there and not
// against our own working directory.
bool ConvertFile::convert_mobi(const QString& path) {
    const Status ran = run_to_end(kindlegen_path(), {path}, kaf_cli_path());
    if (!ran) {
        log_line(QStringLiteral("<---转换mobi失败！异常：") + ran.error());
        send(QStringLiteral("转换mobi异常：") + ran.error());
        return false;
    }
    log_line(QStringLiteral("<---转换mobi成功"));
    return true;
}

// file_type serves twice, as the encoding to write and as part of the new file's name: "gbk"
// encodes as GBK and gives "book_gbk.txt". An empty encode counts as absent.
bool ConvertFile::convert_txt(const QString& path, const QString& file_type, const std::optional<QString>& encode) {
    const QString source = encode && !encode->isEmpty() ? *encode : QStringLiteral("utf-8");
    const Status written = reencode(path, file_type, source);
    if (!written) {
        log_line(QStringLiteral("<---转换txt格式失败！异常：") + written.error());
        send(QStringLiteral("转换txt格式异常：") + written.error());
        return false;
    }
    return true;
}

// Runs the callback directly on the calling thread. The test is needed because the constructor's
// default is an empty std::function, and calling one throws.
void ConvertFile::send(const QString& message) const {
    if (msg_signal_)
        msg_signal_(message);
}
