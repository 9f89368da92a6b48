#pragma once

#include <memory>

class ORVImageLoader;

//! The process-wide loader the message cells fetch images with; null until the library sets
//! it (cells then show their placeholders). Main thread only.
std::shared_ptr<ORVImageLoader> ORVMessageImageLoader();
void ORVSetMessageImageLoader(std::shared_ptr<ORVImageLoader> loader);
