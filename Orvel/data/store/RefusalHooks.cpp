/*
 * Hands one hooks object to every thread through an atomic pointer.
 */
#include "RefusalHooks.h"

#include <atomic>

namespace {

std::atomic<CRefusalHooks*> g_hooks{nullptr};

}  // namespace

CRefusalHooks& CRefusalHooks::current() {
    // Pairs with the release in set: whoever sees the pointer sees the object built.
    if (CRefusalHooks* hooks = g_hooks.load(std::memory_order_acquire)) {
        return *hooks;
    }
    static CRefusalHooks none;
    return none;
}

void CRefusalHooks::set(CRefusalHooks* hooks) {
    g_hooks.store(hooks, std::memory_order_release);
}
