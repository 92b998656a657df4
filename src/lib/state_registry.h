// A type-keyed registry of shared objects: how the core keeps its one
// application state on the shell handle without globals.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace eg {

class StateRegistry {
 public:
  // One object per type. The first registration wins.
  template <class T>
  std::shared_ptr<T> manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), value);
    return std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 protected:
  ~StateRegistry() = default;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace eg
