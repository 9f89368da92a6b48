#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace orv::platform::kit {

//! Views that left the screen, kept by reuse identifier until they are asked for again. The most
//! recently returned view comes back first.
template <typename T>
class ReusePool {
public:
    void put(const QString& identifier, std::shared_ptr<T> view) {
        if (view)
            pools_[identifier].push_back(std::move(view));
    }
    //! Null when none waits under that identifier.
    std::shared_ptr<T> take(const QString& identifier) {
        auto it = pools_.find(identifier);
        if (it == pools_.end() || it->empty())
            return nullptr;
        std::shared_ptr<T> view = std::move(it->back());
        it->pop_back();
        return view;
    }
    int count(const QString& identifier) const {
        auto it = pools_.constFind(identifier);
        return it == pools_.constEnd() ? 0 : int(it->size());
    }
    void clear() { pools_.clear(); }

private:
    QHash<QString, std::vector<std::shared_ptr<T>>> pools_;
};

} // namespace orv::platform::kit
