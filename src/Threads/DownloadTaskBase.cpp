/*
 * Runs one book download on its own thread, from the transfer to the delivered file and its
 * history row. The text is first saved in a temporary folder inside the target folder, then either
 * delivered as text, re-encoded if asked, or converted to an e-book in the converter's folder and
 * moved from there. make_client() has to come before the thread starts, since run() ends at once
 * without a client. Failures are sent as messages from the step that meets them, so the callers
 * just clean up and return.
 */
#include "Threads/DownloadTaskBase.h"

#include "Sources/Registry.h"
#include "Threads/DownloadHistory.h"
#include "Util/Constants.h"
#include "Util/FreeFileName.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/AppState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString EPUB = QStringLiteral("epub");
const QString AZW3 = QStringLiteral("azw3");
const QString MOBI = QStringLiteral("mobi");
const QString TXT_SUFFIX = QStringLiteral(".txt");

// Clean-up skips what is not there: a missing file never stops it.
void remove_if_present(const QString& path) {
    if (QFileInfo::exists(path))
        QFile::remove(path);
}

double elapsed_seconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

QString number_text(double value) {
    // printf rounds an exact tie to even, as rounding to two decimals does.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    QString text = QString::fromLatin1(buffer);
    // Only one zero is cut, so 1.25 stays as it is. A tiny negative such as -0.001 prints as
    // "-0.00", becomes "-0.0" and loses its sign in the return.
    if (text.endsWith(QLatin1Char('0')))
        text.chop(1); // "1.50" -> "1.5", "2.00" -> "2.0"; one decimal always stays
    return text == QLatin1String("-0.0") ? QStringLiteral("0.0") : text;
}

QString size_text(qint64 bytes) {
    // The divisor is 1024 * 1024, so 1572864 bytes read "1.5MB".
    return number_text(static_cast<double>(bytes) / 1048576.0) + QStringLiteral("MB");
}

QString no_img_path() {
    return ConvertFile::kaf_cli_path() + QStringLiteral("no_img.png");
}

// The converter reports its errors through the same signal as the task, which is why a failed
// conversion needs no further message below.
DownloadTaskBase::DownloadTaskBase(const BookRef& entity, const QString& file_format, const QString& path,
                                   QObject* parent)
    : QThread(parent), entity_(entity), file_format_(file_format), path_(path),
      convert_([this](const QString& message) { Q_EMIT msg_signal(DownloadOutcome::failure(message)); }) {
    // The outcome crosses to the window thread on a queued connection.
    qRegisterMetaType<DownloadOutcome>();
}

// Fields of a derived class are already gone when this runs, so a class whose fields run() still
// uses has to wait in its own destructor.
DownloadTaskBase::~DownloadTaskBase() {
    wait_for_run();
}

void DownloadTaskBase::wait_for_run() {
    wait();
    fence_.pass();
}

void DownloadTaskBase::make_client(AdapterSinks sinks) {
    // This replaces an error sink set by the caller; the other sinks pass through unchanged.
    sinks.error = [this](const QString& message) { Q_EMIT msg_signal(DownloadOutcome::failure(message)); };
    client_ = make_adapter(get_value(), WEBSITES(entity_.source), std::move(sinks));
}

// This only sets the adapter's flag. The steps after save_text() do not read it, so a conversion
// under way goes on to its end.
void DownloadTaskBase::stop() {
    if (client_)
        client_->stop = true;
}

QString DownloadTaskBase::base_name() const {
    const QString name = QFileInfo(text_file_path()).fileName();
    // Only the final suffix is cut, so dots inside a title survive: "a.b.txt" gives "a.b".
    return name.endsWith(TXT_SUFFIX) ? name.chopped(TXT_SUFFIX.size()) : name;
}

QString DownloadTaskBase::work_folder() const {
    return work_folder_ ? work_folder_->path() : path_;
}

bool DownloadTaskBase::make_work_folder() {
    // QTemporaryDir puts random letters in place of the XXXXXX, so tasks saving to the same folder
    // do not share a work folder, and it deletes the folder when the object is destroyed.
    work_folder_ = std::make_unique<QTemporaryDir>(path_ + QStringLiteral("/.quillora-XXXXXX"));
    if (work_folder_->isValid())
        return true;
    // The error text belongs to the folder object, so it is read before the reset.
    fail(QStringLiteral("无法写入下载文件夹%1：%2").arg(path_, work_folder_->errorString()));
    work_folder_.reset();
    return false;
}

// Returns the path the file really got, which callers must use instead of the name they asked for.
// An empty string means that the move failed and the message has been sent.
QString DownloadTaskBase::deliver(const QString& file, const QString& name) {
    const Result<QString> moved = move_to_free_name(file, path_, name);
    if (!moved) {
        fail(QStringLiteral("保存文件失败：%1").arg(moved.error()));
        return QString();
    }
    return QDir::fromNativeSeparators(moved.value());
}

// This has to run before run() returns, when the work folder and the text in it are deleted. A
// failed move is only logged, as the user has already been told of the failed conversion.
void DownloadTaskBase::keep_unconverted_text() {
    const QString text_file = text_file_path();
    if (!QFileInfo(text_file).isFile())
        return;
    const Result<QString> kept =
        move_to_free_name(text_file, path_, base_name() + QStringLiteral("（未转换）") + TXT_SUFFIX);
    log_line(kept ? QStringLiteral("<---未转换的文本保存为") + kept.value()
                  : QStringLiteral("<---未转换的文本没有保存：") + kept.error());
}

void DownloadTaskBase::run() {
    const auto running = fence_.hold();
    if (!client_ || !make_work_folder())
        return;
    // Whatever is left in the work folder (a stopped transfer's part, a failed conversion's text) goes with it.
    const auto remove_work_folder = qScopeGuard([this] { work_folder_.reset(); });
    const Saved saved = save_text();
    // A failed or stopped transfer ends here: the adapter has sent its own message, or the user stopped it.
    if (!saved.ok)
        return;
    // Text formats may carry an encoding after an underscore, so this looks for "txt" inside the
    // name instead of comparing the whole.
    if (file_format_.contains(QStringLiteral("txt")))
        finish_text(saved);
    else
        finish_ebook(saved);
}

void DownloadTaskBase::finish_text(const Saved& saved) {
    // Everything after the first underscore is the encoding, later underscores included: "txt_a_b"
    // gives "a_b".
    const QString encoding = file_format_.section(QLatin1Char('_'), 1);
    const QString text_file = text_file_path();
    QString file_path = text_file;
    if (encoding != ENCODE_UTF_8) {
        // A failed re-encoding keeps the downloaded text under a name that says so; the converter has sent its
        // message.
        if (!convert_.convert_txt(text_file, encoding, source_encoding(saved))) {
            keep_unconverted_text();
            return;
        }
        file_path = ConvertFile::reencoded_path(text_file, encoding);
        if (!QFileInfo(file_path).isFile()) {
            fail(QStringLiteral("转换txt格式失败：没有找到转换后的文件%1").arg(QFileInfo(file_path).fileName()));
            keep_unconverted_text();
            return;
        }
        // The downloaded text goes only now that the re-encoded file is known to exist; until then
        // it is what a failure would keep.
        remove_if_present(text_file);
    }
    const QString delivered = deliver(file_path, QFileInfo(file_path).fileName());
    if (delivered.isEmpty())
        return;
    // The record comes before the success message, which carries the note that record() leaves
    // when the history could not be written.
    record(delivered, size_text(saved.size));
    succeed(
        QStringLiteral("下载%1成功！txt文件：%2MB，耗时：%3秒")
            .arg(book_words(), number_text(static_cast<double>(saved.size) / 1048576.0), number_text(saved.seconds)));
}

void DownloadTaskBase::finish_ebook(const Saved& saved) {
    // The format becomes a file suffix and picks the converter, so an unknown one is turned away
    // before any conversion starts.
    if (file_format_ != EPUB && file_format_ != AZW3 && file_format_ != MOBI) {
        fail(QStringLiteral("不支持的文件格式：%1").arg(file_format_));
        return;
    }
    const QString folder = ConvertFile::kaf_cli_path();
    const QString base = base_name();
    const QString epub = folder + base + QStringLiteral(".epub");
    const QString ebook = folder + base + QLatin1Char('.') + file_format_;
    const QString cover = choose_cover(saved.cover);

    Q_EMIT bool_signal(true);
    QElapsedTimer timer;
    timer.start();
    const bool made = make_ebook(cover);
    const double convert_seconds = elapsed_seconds(timer);

    // A failed conversion keeps the downloaded text under a name that says so; the intermediate epub goes.
    const auto drop_intermediate = [&] {
        // For the epub format this file is the product itself; for the others it is at most a step
        // on the way.
        if (file_format_ != EPUB)
            remove_if_present(epub);
    };
    if (!made) {
        drop_intermediate();
        keep_unconverted_text();
        return;
    }
    const QFileInfo made_file(ebook);
    // The size is read before deliver() moves the file away from this path.
    const qint64 size = made_file.size();
    const QString delivered = deliver(ebook, made_file.fileName());
    if (delivered.isEmpty()) {
        remove_if_present(ebook);
        drop_intermediate();
        return;
    }
    // The text is removed only after the e-book has reached the target folder.
    remove_if_present(text_file_path());
    drop_intermediate();
    record(delivered, size_text(size));
    succeed(QStringLiteral("下载%1并转换成功！%2文件：%3MB，下载耗时：%4秒，转换耗时：%5秒")
                .arg(book_words(), file_format_, number_text(static_cast<double>(size) / 1048576.0),
                     number_text(saved.seconds), number_text(convert_seconds)));
}

// Runs the converters for the chosen format and removes the temporary cover. True when the e-book exists in the
// converter folder; a converter that reports success without its file counts as a failed conversion.
bool DownloadTaskBase::make_ebook(const QString& cover) {
    const QString text_file = text_file_path();
    const QString folder = ConvertFile::kaf_cli_path();
    const QString base = base_name();
    const bool azw3 = file_format_ == AZW3;
    // Books an earlier conversion left behind must not pass for this one's.
    remove_if_present(folder + base + QStringLiteral(".epub"));
    remove_if_present(folder + base + QLatin1Char('.') + file_format_);
    // Only azw3 is made straight from the text by its own converter; mobi first makes an epub
    // here, which the step below converts.
    bool converted = azw3 ? convert_.convert_azw3(text_file, entity_.author, cover)
                          : convert_.convert_epub(text_file, entity_.author, cover);
    // The placeholder picture is used again by other books and must stay. A temporary cover is
    // deleted whether or not the conversion worked.
    if (!cover.contains(QStringLiteral("no_img.png")))
        remove_if_present(cover);
    if (converted && file_format_ == MOBI) {
        const QString epub = folder + base + QStringLiteral(".epub");
        if (!QFileInfo(epub).isFile()) {
            fail(QStringLiteral("转换epub失败：没有找到转换后的文件%1").arg(QFileInfo(epub).fileName()));
            return false;
        }
        converted = convert_.convert_mobi(epub);
    }
    if (!converted)
        return false;
    const QString ebook = base + QLatin1Char('.') + file_format_;
    if (!QFileInfo(folder + ebook).isFile()) {
        fail(QStringLiteral("转换%1失败：没有找到转换后的文件%2").arg(file_format_, ebook));
        return false;
    }
    return true;
}

// Returns a picture path in every case: missing or empty bytes and a failed write fall back to the
// placeholder, so a bad cover does not stop the book.
QString DownloadTaskBase::choose_cover(const std::optional<QByteArray>& cover_bytes) const {
    if (!cover_bytes || cover_bytes->isEmpty())
        return no_img_path();
    // A fresh name for each cover keeps tasks that share the converter folder from overwriting
    // each other's picture.
    const QString temporary = ConvertFile::kaf_cli_path() + uuid() + QStringLiteral(".jpg");
    QFile file(temporary);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*cover_bytes) == cover_bytes->size();
    // Closing flushes the buffered bytes, so a full disk may show only here; the error is
    // therefore checked after the close, beside the result of the write.
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        log_line(QStringLiteral("<---保存图片失败！"));
        // A partly written picture must not stay in the converter folder, since its path is not
        // returned and nothing else would remove it.
        remove_if_present(temporary);
        return no_img_path();
    }
    log_line(QStringLiteral("<---Threads图片保存路径") + temporary);
    return temporary;
}

void DownloadTaskBase::fail(const QString& message) {
    log_line(QStringLiteral("<---") + message);
    Q_EMIT msg_signal(DownloadOutcome::failure(message));
}

void DownloadTaskBase::succeed(const QString& message) {
    Q_EMIT msg_signal(DownloadOutcome::success(message + record_note_));
}

// A failed record leaves a note for succeed() instead of sending a failure, so the download still
// ends with a single message.
void DownloadTaskBase::record(const QString& file_path, const QString& size) {
    const Status recorded = append_download_record(
        DownloadRecord{uuid(), file_path, entity_.source, entity_.title, size, file_format_, today()});
    // The book is saved all the same: its success message tells that the history could not keep it.
    if (!recorded) {
        record_note_ = QStringLiteral("\n下载记录没有保存：") + recorded.error();
        // The note starts with a line break for the message box; mid(1) drops it so that the log
        // entry stays on one line.
        log_line(QStringLiteral("<---") + record_note_.mid(1));
    }
}
