#pragma once
// QSemaphore::release as this program has it (SemaphoreRelease.cpp): linked
// into every program in place of the toolkit's own, for every library that
// calls it.

class QSemaphore;

namespace SemaphoreRelease {

// For tests: called by each release right after its tokens are out, with
// the semaphore, which from then on may already be gone. Null: none.
using TokensOutHook = void (*)(QSemaphore* semaphore);
void setTokensOutHook(TokensOutHook hook);

}  // namespace SemaphoreRelease
