#pragma once

// A text document that loads nothing by itself: every picture, style sheet or other resource its markup names is
// refused (an empty picture, an empty style sheet) and recorded, so rendering a site's text never reads a file,
// a device, a pipe or the network, and never decodes an embedded picture. The windows that show site text use it
// under the safe markup, which names no resource in the first place.

#include <QStringList>
#include <QTextDocument>

class ResourceFreeDocument : public QTextDocument {
    Q_OBJECT
public:
    explicit ResourceFreeDocument(QObject* parent = nullptr);

    // The resources the markup asked for, in order.
    const QStringList& refused() const { return refused_; }

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    QStringList refused_;
};
