#include "NovelText.h"

#include <QFile>
#include <QStringList>
#include <QTextCodec>

#include <uchardet.h>

namespace kaf {

namespace {

// The detector reads this much; more only costs time.
constexpr int DETECTION_SAMPLE = 256 * 1024;

// Detector answers that we trust; any other answer (a Latin code page, say) is a misread Chinese text.
const QStringList TRUSTED_ANSWERS = {
    QStringLiteral("UTF-16LE"),  QStringLiteral("UTF-16BE"), QStringLiteral("BIG5"),   QStringLiteral("EUC-TW"),
    QStringLiteral("SHIFT_JIS"), QStringLiteral("EUC-JP"),   QStringLiteral("EUC-KR"), QStringLiteral("UHC"),
};

QString decode_with(const char* codec_name, const QByteArray& bytes) {
    return QTextCodec::codecForName(codec_name)->toUnicode(bytes);
}

bool valid_utf8(const QByteArray& bytes, QString* text) {
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

QString detected_charset(const QByteArray& bytes) {
    uchardet_t detector = uchardet_new();
    const int sample = qMin(bytes.size(), DETECTION_SAMPLE);
    QString answer;
    if (uchardet_handle_data(detector, bytes.constData(), static_cast<size_t>(sample)) == 0) {
        uchardet_data_end(detector);
        answer = QString::fromLatin1(uchardet_get_charset(detector)).toUpper();
    }
    uchardet_delete(detector);
    return answer;
}

} // namespace

NovelText decode_novel(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {decode_with("UTF-8", bytes.mid(3)), QStringLiteral("UTF-8")};
    if (bytes.startsWith("\xFF\xFE"))
        return {decode_with("UTF-16LE", bytes.mid(2)), QStringLiteral("UTF-16LE")};
    if (bytes.startsWith("\xFE\xFF"))
        return {decode_with("UTF-16BE", bytes.mid(2)), QStringLiteral("UTF-16BE")};
    QString text;
    if (valid_utf8(bytes, &text))
        return {text, QStringLiteral("UTF-8")};
    const QString answer = detected_charset(bytes);
    QTextCodec* codec = QTextCodec::codecForName(answer.toLatin1());
    if (TRUSTED_ANSWERS.contains(answer) && codec)
        return {codec->toUnicode(bytes), answer};
    return {decode_with("GB18030", bytes), QStringLiteral("GB18030")};
}

Result<NovelText> read_novel(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("无法读取") + path + QStringLiteral("：") + file.errorString()};
    return decode_novel(file.readAll());
}

} // namespace kaf
