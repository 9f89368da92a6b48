#pragma once

#include <QImage>
#include <QString>

#include <functional>

//! Receives a loaded image, or a null image when there is none.
using ORVImageLoaderCompletion = std::function<void(const QImage& image)>;

//! How the image loader fetches one image. The loader asks for one URL at a time and waits for
//! the answer before it asks again.
class ORVImageLoaderStrategy {
public:
    virtual ~ORVImageLoaderStrategy() = default;

    //! Fetches the image at the URL and calls the completion exactly once, on any thread, with
    //! the image or a null image. It may call it before returning.
    virtual void loadImageForUrl(const QString& url, ORVImageLoaderCompletion completion) = 0;
};
