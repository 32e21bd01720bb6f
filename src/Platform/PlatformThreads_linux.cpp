// The start's side threads on Linux: each begins away from its creator's
// processor.
#include "Platform.h"

#include <pthread.h>
#include <sched.h>

#include <system_error>
#include <utility>

namespace Platform {

struct SideThread::Impl {
  std::function<void(std::stop_token)> Proc;
  std::stop_source Stop;
  pthread_t Thread{};
  bool Widen = false;
  cpu_set_t Allowed{}; // the creator's processors, given back once running
};

SideThread::SideThread() = default;

SideThread::SideThread(std::function<void(std::stop_token)> AProc) : FImpl(std::make_unique<Impl>()) {
  FImpl->Proc = std::move(AProc);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // Set on the thread before it first runs, so that the scheduler places it
  // on one of the others straight away.
  const int here = sched_getcpu();
  if (here >= 0 && sched_getaffinity(0, sizeof FImpl->Allowed, &FImpl->Allowed) == 0 &&
      CPU_ISSET(here, &FImpl->Allowed) && CPU_COUNT(&FImpl->Allowed) > 1) {
    cpu_set_t elsewhere = FImpl->Allowed;
    CPU_CLR(here, &elsewhere);
    FImpl->Widen = pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
  }
  const auto run = [](void *AImpl) -> void * {
    auto *impl = static_cast<Impl *>(AImpl);
    if (impl->Widen)
      pthread_setaffinity_np(pthread_self(), sizeof impl->Allowed, &impl->Allowed);
    impl->Proc(impl->Stop.get_token());
    return nullptr;
  };
  const int error = pthread_create(&FImpl->Thread, &attributes, run, FImpl.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    FImpl.reset();
    throw std::system_error(error, std::generic_category(), "pthread_create");
  }
}

SideThread::SideThread(SideThread &&AOther) noexcept : FImpl(std::move(AOther.FImpl)) {}

SideThread::~SideThread() {
  if (!FImpl)
    return;
  FImpl->Stop.request_stop();
  pthread_join(FImpl->Thread, nullptr);
}

} // namespace Platform
