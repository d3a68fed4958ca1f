/*
 * Runs a function on a new pthread of a given stack size, passing it by address through
 * thread_main.
 */
#include "platform/threads.h"

#include <pthread.h>

#include "core/sys_error.h"

namespace platform {
namespace {

void* thread_main(void* fn) {
  (*static_cast<const std::function<void()>*>(fn))();
  return nullptr;
}

}  // namespace

core::Status run_on_thread(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  const int rc =
      pthread_create(&thread, &attr, &thread_main, const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return core::err(core::system_error_text(rc));
  // The thread borrows fn by address, so this call must not return before it is done.
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
