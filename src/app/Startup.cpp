#include "app/Startup.h"

#include "Aloud/EspeakEngine.h"
#include "Util/Log.h"
#include "Util/Util.h"
#include "com/AppState.h"
#include "com/Settings.h"

#include <QPair>

namespace {

const QString VOICE_KEY = QStringLiteral("read_windows/voice_aloud");

// The voice stored when none is: a Mandarin voice among the Chinese ones (the first the engine lists, its main one),
// else the last voice whose name contains "Chinese", else the first voice. espeak-ng lists its Cantonese voices
// after the Mandarin ones, so the last Chinese voice alone would read the books in Cantonese.
QString first_choice_voice(const QList<Voice>& voices) {
    QString chinese;
    for (const Voice& voice : voices) {
        if (!voice.name.contains(QLatin1String("Chinese"), Qt::CaseSensitive))
            continue;
        if (voice.name.contains(QLatin1String("Mandarin"), Qt::CaseInsensitive))
            return voice.name;
        chinese = voice.name;
    }
    return chinese.isEmpty() && !voices.isEmpty() ? voices.first().name : chinese;
}

// Step 3. The stored voice is read once; with none stored, the first-choice voice is stored. Whatever the probe
// filled in before a failure stays.
Status probe_speech(const SpeechEngineFactory& factory) {
    set_voice_flag(true);
    set_engine(nullptr);
    set_voices({}, {});
    Result<std::unique_ptr<SpeechEngine>> started = factory ? factory() : EspeakEngine::start();
    if (!started)
        return Failure{started.error()};
    set_engine(std::move(started).value());

    const bool voice_stored = settings().value(VOICE_KEY).isValid();
    QStringList names;
    QMap<QString, QString> ids_by_name;
    const QList<Voice> voices = engine()->voices();
    for (const Voice& voice : voices) {
        names.append(voice.name);
        ids_by_name.insert(voice.name, voice.id);
    }
    set_voices(names, ids_by_name);
    if (!voice_stored) {
        if (voices.isEmpty())
            return Failure{QStringLiteral("语音引擎没有可用的声音")};
        settings().set_value(VOICE_KEY, first_choice_voice(voices));
    }
    return done();
}

// Step 4: keys that older files may lack, each written only when absent.
void fill_absent_keys() {
    const QList<QPair<QString, QVariant>> fills = {
        {QStringLiteral("read_windows/rate_aloud"), 200},
        {QStringLiteral("read_windows/volume_aloud"), 1},
        {QStringLiteral("read_windows/slider_btn"), QStringLiteral("开始朗读")},
        {QStringLiteral("history/read_width"), QStringLiteral("950")},
        {QStringLiteral("history/read_height"), QStringLiteral("300")},
        {QStringLiteral("history/download_width"), QStringLiteral("950")},
        {QStringLiteral("history/download_height"), QStringLiteral("300")},
        {QStringLiteral("history/book_shelf_width"), QStringLiteral("950")},
        {QStringLiteral("history/book_shelf_height"), QStringLiteral("300")},
    };
    for (const auto& [key, value] : fills) {
        if (!settings().value(key).isValid())
            settings().set_value(key, value);
    }
}

QString with_consequence(const QString& problem) {
    return problem + QStringLiteral("。本次运行的设置只保存在内存中，关闭程序后不会保留。");
}

} // namespace

StartupReport start_up(const StartupOptions& options) {
    StartupReport report;
    reset_process_state();

    const Status opened = init_config(options.config_path);
    if (!opened)
        report.config_problem = with_consequence(opened.error());

    const Status speech = probe_speech(options.engine_factory);
    if (!speech) {
        set_voice_flag(false);
        set_speech_problem(speech.error());
        log_line(QStringLiteral("<---无声音设备"));
        log_line(QStringLiteral("<---语音引擎没有启动：") + speech.error());
    }

    fill_absent_keys();
    report_stored_update_login();

    const Status synced = settings().sync();
    if (!synced && report.config_problem.isEmpty())
        report.config_problem = with_consequence(synced.error());
    if (!report.config_problem.isEmpty())
        log_line(QStringLiteral("<---") + report.config_problem);
    log_line(QStringLiteral("<---初始化完成!!!"));
    return report;
}

void log_missing_resources() {
    for (const QString& path : missing_resources())
        log_line(QStringLiteral("<---缺少资源文件：") + path);
}
