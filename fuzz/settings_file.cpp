// The settings store opened on an arbitrary configuration file (a damaged or hand-edited norvane_config.ini), and
// every read the program makes of it.
#include "FuzzInput.h"

#include "Util/Constants.h"
#include "com/SettingsStore.h"

#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024)
        return 0;
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("norvane_config.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    SettingsStore store(path);
    store.read_problem();
    for (const char* key : {"history/read", "history/download", "history/book_shelf"})
        store.rows(QString::fromLatin1(key));
    for (const QString& key : template_keys()) {
        store.value(key).toString();
        store.value_or_template(key).toInt();
    }
    store.value(QStringLiteral("sources/Aoshi_url")).toString();
    return 0;
}
