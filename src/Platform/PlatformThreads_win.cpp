// The start's side threads on Windows: ordinary threads.
#include "Platform.h"

#include <thread>
#include <utility>

namespace Platform {

struct SideThread::Impl {
  std::jthread Thread;
};

SideThread::SideThread() = default;

SideThread::SideThread(std::function<void(std::stop_token)> AProc) : FImpl(std::make_unique<Impl>()) {
  FImpl->Thread = std::jthread(std::move(AProc));
}

SideThread::SideThread(SideThread &&AOther) noexcept : FImpl(std::move(AOther.FImpl)) {}

SideThread::~SideThread() = default; // the jthread asks its thread to stop and joins it

} // namespace Platform
