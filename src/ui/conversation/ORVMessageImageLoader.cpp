/*
 * Holds the shared pointer in a function-local static, empty until first set; the getter copies it
 * and the setter replaces it.
 */
#include "ui/conversation/ORVMessageImageLoader.h"

#include "foundation/ORVImageLoader.h"

namespace {
std::shared_ptr<ORVImageLoader>& sharedLoader() {
    static std::shared_ptr<ORVImageLoader> loader;
    return loader;
}
} // namespace

std::shared_ptr<ORVImageLoader> ORVMessageImageLoader() {
    return sharedLoader();
}

void ORVSetMessageImageLoader(std::shared_ptr<ORVImageLoader> loader) {
    sharedLoader() = std::move(loader);
}
