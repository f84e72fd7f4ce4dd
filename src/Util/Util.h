#pragma once

// Small shared helpers: pauses between requests, file moves, resource paths, ids, versions, time and the size and
// update-time normalisers whose output texts go into records. None keeps state beyond the test hooks below.

#include "Util/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

// ---- Pauses -------------------------------------------------------------------------------------------------

// Sleeps a random 100..500 ms (both ends included).
void wait_some_time();
// Sleeps a random start*1000..end*1000 ms (both ends included).
void wait_some_time_param(int start, int end);

// Sleeps exactly that long (a back-off a site asked for), through the sleeper below.
void pause_exactly(int milliseconds);

// Every pause goes through one sleeper. Production sleeps; tests install one that records the requested
// milliseconds and returns at once. Passing an empty function restores real sleeping.
using Sleeper = std::function<void(int milliseconds)>;
void set_sleeper(Sleeper sleeper);

// ---- Clock --------------------------------------------------------------------------------------------------

// The current local time. Tests fix it with set_fixed_now; an invalid QDateTime returns to the real clock.
QDateTime now_local();
void set_fixed_now(const QDateTime& fixed);

// ---- Files and resources ------------------------------------------------------------------------------------

// Moves source_path into the folder target_path under its own name, replacing a file of that name.
// A missing source is logged ("<---要移动的文件不存在") and is no failure.
Status move_file(const QString& source_path, const QString& target_path);

// The resource folder: resource_dir_for the executable's own folder, unless tests point it elsewhere.
QString resource_dir();
// The folder beside the program when it holds the shipped files; a program installed as a copy in bin/ finds them
// in ../lib/quillora. With neither, the program's own folder.
QString resource_dir_for(const QString& program_dir);
// The shipped files (pictures and converter programs) missing from the resource folder, as full paths.
QStringList missing_resources();
void set_resource_dir(const QString& folder);
QString resource_path(const QString& relative_path);
QString logo_path();
QString loading_path();
QString img_path();

// ---- Ids, versions, time ------------------------------------------------------------------------------------

// Six random digits, "_", milliseconds since the epoch, as 483920_1618033988749.
QString uuid();
// True when param is newer than VERSION: both read as "v" and whole numbers joined by ".", compared part by part
// (a missing part counts 0). A text of another form fails.
Result<bool> compareToVersion(const QString& param);
// The same comparison of param with than.
Result<bool> is_newer_version(const QString& param, const QString& than);
// now_local() as "%Y-%m-%d %H:%M:%S".
QString today();

// ---- Size normalisers (texts as "%.2f MB") -------------------------------------------------------------------

Result<QString> convert_mb(const QString& param);
Result<QString> byte_k_convert_mb(const QString& param);
QString byte_c_convert_mb(double characters);
Result<QString> byte_w_convert_mb(const QString& param);
Result<QString> byte_z_convert_mb(const QString& param);

// ---- Update-time normalisers -------------------------------------------------------------------------------

// A relative time such as 5分钟前 as an absolute local time "%Y-%m-%d %H:%M:%S".
Result<QString> time_parse(const QString& param);
// A month and day such as 12-31 of the current year (or the previous year's date when it lies ahead).
Result<QString> xibiquge_convert_date(const QString& param);
