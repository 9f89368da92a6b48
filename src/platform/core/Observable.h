#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace orv::platform {

//! Keeps one observation alive; destroying or resetting it removes the observer. Removal is safe
//! during delivery, from the observer itself or from another one: once reset returns on the
//! delivering thread the observer is not called again. A token may outlive its subject.
class ObservationToken {
public:
    ObservationToken() = default;
    ~ObservationToken() { reset(); }
    ObservationToken(ObservationToken&& other) noexcept : entry_(std::move(other.entry_)) {}
    ObservationToken& operator=(ObservationToken&& other) noexcept;
    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;

    void reset();
    bool isActive() const { return static_cast<bool>(entry_); }

private:
    friend class ObserverList;
    struct Entry;
    explicit ObservationToken(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
};

//! Type-erased list of observers behind `Observable`. Thread-safe; `notify` calls the observers
//! registered when it starts, in the order they were added, on the calling thread, holding no lock.
class ObserverList {
public:
    using Handler = std::function<void(const void* change)>;

    ObserverList();
    ~ObserverList();
    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    [[nodiscard]] ObservationToken add(Handler handler);
    void notify(const void* change) const;
    bool hasObservers() const;

private:
    friend class ObservationToken;
    struct State;
    std::shared_ptr<State> state_;
};

//! What happened to an observed list or value, in the terms of the platform's key-value
//! observation: a whole new value (Setting), or indexed changes of a list.
enum class ChangeKind { Setting, Insertion, Removal, Replacement };

//! One change of an observable ordered list. `indexes` are ascending positions: for an insertion,
//! in the new list; for a removal or replacement, in the old list. `oldObjects` holds the removed or
//! replaced objects (the whole old list for a setting), `newObjects` the inserted or replacing ones
//! (the whole new list for a setting), each in index order.
template <typename T>
struct ListChange {
    QString key;
    ChangeKind kind = ChangeKind::Setting;
    QList<qsizetype> indexes;
    QList<T> oldObjects;
    QList<T> newObjects;

    static ListChange setting(QString key, QList<T> oldList, QList<T> newList) {
        return {std::move(key), ChangeKind::Setting, {}, std::move(oldList), std::move(newList)};
    }
    static ListChange insertion(QString key, QList<qsizetype> indexes, QList<T> objects) {
        return {std::move(key), ChangeKind::Insertion, std::move(indexes), {}, std::move(objects)};
    }
    static ListChange removal(QString key, QList<qsizetype> indexes, QList<T> objects) {
        return {std::move(key), ChangeKind::Removal, std::move(indexes), std::move(objects), {}};
    }
    static ListChange replacement(QString key, QList<qsizetype> indexes, QList<T> oldObjects,
                                  QList<T> newObjects) {
        return {std::move(key), ChangeKind::Replacement, std::move(indexes), std::move(oldObjects),
                std::move(newObjects)};
    }
};

//! One change of an observable value, with the value it had before.
template <typename T>
struct PropertyChange {
    QString key;
    T oldValue;
    T newValue;
};

//! An observable property of a record. The record changes its value under its own lock, collects
//! the change, releases the lock and only then calls `notify`, so observers run on the changing
//! thread, synchronously, and may read the record again.
template <typename Change>
class Observable {
public:
    using Observer = std::function<void(const Change&)>;

    //! Observes every later change until the token goes.
    [[nodiscard]] ObservationToken observe(Observer observer) {
        return observers_.add([observer = std::move(observer)](const void* change) {
            observer(*static_cast<const Change*>(change));
        });
    }

    //! Delivers one change; must not be called while holding the record's lock.
    void notify(const Change& change) const { observers_.notify(&change); }

    bool hasObservers() const { return observers_.hasObservers(); }

private:
    ObserverList observers_;
};

template <typename T>
using ObservableList = Observable<ListChange<T>>;

template <typename T>
using ObservableProperty = Observable<PropertyChange<T>>;

} // namespace orv::platform
