/*
 * Runs a function on a new POSIX thread with a chosen stack size and blocks until it returns, so
 * the caller gets the larger stack synchronously.
 */
#include "platform/threads.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {
void* thread_entry(void* arg) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body,
                              std::string* error) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  // The function is copied to the heap because the thread receives only a void pointer;
  // thread_entry takes ownership and frees it.
  auto* arg = new std::function<void()>(std::move(body));
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread started, so ownership stays here.
    delete arg;
    if (error) *error = std::strerror(rc);
    return false;
  }
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace platform
