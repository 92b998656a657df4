// Calls of one key at the same moment share one run: the first caller does
// the work, the others wait for its answer.
#pragma once

#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace eg {

template <class T>
class SingleFlight {
 public:
  template <class Work>
  T run(const std::string& key, Work&& work) {
    std::promise<T> promise;
    std::shared_future<T> answer;
    {
      std::lock_guard lock(mutex_);
      if (const auto it = running_.find(key); it != running_.end()) {
        answer = it->second;
      } else {
        running_.emplace(key, promise.get_future().share());
      }
    }
    if (answer.valid()) return answer.get();

    try {
      T value = std::forward<Work>(work)();
      finish(key);
      promise.set_value(value);
      return value;
    } catch (...) {
      finish(key);
      promise.set_exception(std::current_exception());
      throw;
    }
  }

 private:
  void finish(const std::string& key) {
    std::lock_guard lock(mutex_);
    running_.erase(key);
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_future<T>> running_;
};

}  // namespace eg
