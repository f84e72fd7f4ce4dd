#pragma once

// The saved read-aloud settings as the settings window and the speech task read them. A value that is absent (a
// file of an older version) or unreadable reads as the engine's normal: rate 200, volume 1.

#include <QString>

extern const QString RATE_ALOUD_KEY;   // "read_windows/rate_aloud": words per minute
extern const QString VOLUME_ALOUD_KEY; // "read_windows/volume_aloud": 0 to 1
extern const QString VOICE_ALOUD_KEY;  // "read_windows/voice_aloud": the voice's name

int saved_rate();
double saved_volume();
QString saved_voice();
