#include "Aloud/ReadAloudThread.h"

#include "Aloud/AloudSettings.h"
#include "Util/Log.h"
#include "com/AppState.h"

namespace {

// A saved voice that the engine no longer lists keeps the engine's current voice.
void select_saved_voice(SpeechEngine& engine) {
    const QString name = saved_voice();
    const QString id = voice_list().value(name);
    if (id.isEmpty())
        return;
    if (const Status selected = engine.set_voice(id); !selected)
        log_line(QStringLiteral("<---") + selected.error());
}

} // namespace

ReadAloudThread::ReadAloudThread(const QString& text, QObject* parent) : QThread(parent), text_(text) {
    if (SpeechEngine* speech = engine()) {
        speech->set_rate(saved_rate());
        speech->set_volume(saved_volume());
        select_saved_voice(*speech);
    }
}

ReadAloudThread::~ReadAloudThread() {
    stop();
    wait();
    fence_.pass();
}

QStringList ReadAloudThread::pieces(const QString& text) {
    const QString trimmed = text.trimmed();
    QStringList split = trimmed.split(QLatin1Char(' '));
    if (split.size() == 1)
        split = trimmed.split(QLatin1Char('\n'));
    split.removeAll(QString());
    return split;
}

void ReadAloudThread::run() {
    const auto running = fence_.hold();
    SpeechEngine* speech = engine();
    if (!speech)
        return;
    for (const QString& piece : pieces(text_)) {
        if (stop_)
            return;
        // A failing engine ends the chapter unfinished: going on would race through the book in silence.
        if (const Status spoken = speech->speak_and_wait(piece); !spoken) {
            log_line(QStringLiteral("<---") + spoken.error());
            return;
        }
    }
    if (!stop_)
        Q_EMIT flag_signal(true);
}
