/*
 * Keeps the installed hooks in one atomic pointer, published with release and read with acquire,
 * and falls back to a do-nothing object.
 */
#include "TableHooks.h"

#include <atomic>

namespace {

std::atomic<CTableHooks*> g_hooks{nullptr};

}  // namespace

CTableHooks& CTableHooks::current() {
    if (CTableHooks* hooks = g_hooks.load(std::memory_order_acquire)) {
        return *hooks;
    }
    static CTableHooks none;
    return none;
}

void CTableHooks::set(CTableHooks* hooks) {
    g_hooks.store(hooks, std::memory_order_release);
}
