#include "Read/ResourceFreeDocument.h"

#include <QImage>
#include <QUrl>

ResourceFreeDocument::ResourceFreeDocument(QObject* parent) : QTextDocument(parent) {}

// Not the base class's loadResource: it would read data: addresses and local files itself when nothing else
// answers. The answer is a value that is not null, so nothing falls back to loading.
QVariant ResourceFreeDocument::loadResource(int type, const QUrl& name) {
    refused_.append(name.toString().left(200));
    if (type == QTextDocument::ImageResource) {
        QImage nothing(1, 1, QImage::Format_ARGB32);
        nothing.fill(Qt::transparent);
        return nothing;
    }
    return QString(QLatin1String(""));
}
