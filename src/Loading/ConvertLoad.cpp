/*
 * Builds a small fixed-size window that blocks the rest of the program's windows and plays a
 * looping image under a caption. Everything is set up in the constructor, so an owner only shows
 * and closes it.
 */
#include "Loading/ConvertLoad.h"

#include "Util/Util.h"

#include <QIcon>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

ConvertLoad::ConvertLoad(const QString& caption, QWidget* parent)
    : QWidget(parent), caption_label_(new QLabel(caption, this)), image_label_(new QLabel(this)),
      movie_(new QMovie(loading_path(), QByteArray(), this)) {
    setObjectName(QStringLiteral("convert_load"));
    setWindowFlags(Qt::WindowMaximizeButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(300, 90);
    setWindowTitle(QStringLiteral("提示"));
    setWindowIcon(QIcon(logo_path()));

    caption_label_->setObjectName(QStringLiteral("caption"));
    caption_label_->setStyleSheet(QStringLiteral("padding-left:55px;"));
    image_label_->setObjectName(QStringLiteral("loading_image"));
    image_label_->setStyleSheet(QStringLiteral("padding-left:25px;"));
    // A label does not own its movie; the window does, as the movie's parent.
    image_label_->setMovie(movie_);

    // Tight margins, so the caption and the whole animation fit the small window.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 2);
    layout->setSpacing(2);
    layout->addWidget(caption_label_);
    layout->addWidget(image_label_);
    // Started here, not on showing, so the image already moves whenever an owner opens the window.
    movie_->start();
}

QString ConvertLoad::caption() const {
    return caption_label_->text();
}
