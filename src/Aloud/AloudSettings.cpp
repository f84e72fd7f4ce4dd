/*
 * Reads the speech settings through their text form; numbers that parse are returned unclamped, so
 * range limits are left to the caller.
 */
#include "Aloud/AloudSettings.h"

#include "com/Settings.h"

#include <cmath>

const QString RATE_ALOUD_KEY = QStringLiteral("read_windows/rate_aloud");
const QString VOLUME_ALOUD_KEY = QStringLiteral("read_windows/volume_aloud");
const QString VOICE_ALOUD_KEY = QStringLiteral("read_windows/voice_aloud");

int saved_rate() {
    bool ok = false;
    const int rate = settings().value_or_template(RATE_ALOUD_KEY).toString().toInt(&ok);
    return ok ? rate : 200;
}

double saved_volume() {
    bool ok = false;
    const double volume = settings().value_or_template(VOLUME_ALOUD_KEY).toString().toDouble(&ok);
    return ok && std::isfinite(volume) ? volume : 1.0;
}

QString saved_voice() {
    return settings().value(VOICE_ALOUD_KEY).toString();
}
