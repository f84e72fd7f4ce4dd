#pragma once

// Process-wide state besides the settings store: the current source family, the bookshelf stop flag and the speech
// engine with its voices. Start-up sets them; the windows and tasks read them.

#include "Aloud/SpeechEngine.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// ---- Current source family ("DownSource" or "OnLineSource"; empty before the first search) --------------------

void set_value(const QString& family);
QString get_value();

// ---- Bookshelf stop flag (atomic; false until the bookshelf window closes) -------------------------------------

void set_thread_safe_value(bool value = true);
bool get_thread_safe_value();

// ---- Speech ------------------------------------------------------------------------------------------------

// The one speech engine, or nullptr when none could be started.
SpeechEngine* engine();
// The engine's voice names in its order.
QStringList voices_item();
// Voice name -> voice id.
QMap<QString, QString> voice_list();
// False when start-up could not start a speech engine with a sound device; then there is no read-aloud.
bool voice_flag();
// Why start-up could not start the speech engine (the engine's reason), told once: the first caller gets it, later
// ones an empty text. Empty while there is read-aloud.
QString take_speech_problem();

// ---- Written by start-up (and by tests that stage a situation) ----------------------------------------------

// The family becomes empty and the bookshelf stop flag false.
void reset_process_state();
void set_voice_flag(bool flag);
void set_speech_problem(const QString& problem);
void set_engine(std::unique_ptr<SpeechEngine> new_engine);
void set_voices(const QStringList& names, const QMap<QString, QString>& ids_by_name);
