#pragma once

// What the client's commands share: refusing bad input with one line, and turning the names a user types into the
// core's names.

#include "cli/Client.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

// A refused command line: the one-line message and the exit status.
struct Refusal {
    QString text;
    int status = exit_status::usage;
};

// Writes the refusal as "quillora-cli: text" on err and answers its status.
int refuse(ClientIo& io, const Refusal& refusal);

// One resolved source: its family and class name.
struct NamedSource {
    QString family;
    QString class_name;
    QString display_name;
};

// "download" or "DownSource" -> "DownSource", "read" or "OnLineSource" -> "OnLineSource"; else a refusal.
std::optional<QString> family_of_option(const QString& text, Refusal& refusal);
// A source by its class name ("Aoshi") or display name ("傲世中文网"), within the family when one is given.
std::optional<NamedSource> source_of_option(const QString& text, const QString& family, Refusal& refusal);
// Refuses a source whose base address ("sources/<Class>_url") is not set.
bool address_is_set(const NamedSource& source, Refusal& refusal);
// "--family" as given, else the family of the first source, else fallback.
std::optional<QString> chosen_family(const QCommandLineParser& parser, const QString& fallback, Refusal& refusal);

// The commands; each gets its parsed command line.
void add_search_options(QCommandLineParser& parser);
int run_search(const QCommandLineParser& parser, ClientIo& io);
void add_info_options(QCommandLineParser& parser);
int run_info(const QCommandLineParser& parser, ClientIo& io);
void add_download_options(QCommandLineParser& parser);
int run_download(const QCommandLineParser& parser, ClientIo& io);
void add_check_options(QCommandLineParser& parser);
int run_check(const QCommandLineParser& parser, ClientIo& io);
