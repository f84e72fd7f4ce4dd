#pragma once

#include <QWidget>

class QLabel;
class QMovie;

// The application-modal busy window: a caption above the animated loading image. It shows while a book loads
// (LOADING_TXT) or a download is converted (CONVERT_LOADING_TXT); closing it stops nothing.
class ConvertLoad : public QWidget {
    Q_OBJECT
public:
    explicit ConvertLoad(const QString& caption, QWidget* parent = nullptr);

    QString caption() const;
    QMovie* movie() const { return movie_; }

private:
    QLabel* caption_label_;
    QLabel* image_label_;
    QMovie* movie_;
};
