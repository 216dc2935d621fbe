// Waiting on a descriptor so that a watched signal ends the wait whenever it lands, also just before it.
#pragma once

namespace sfxpack {

// Returns once `descriptor` takes a write (or reports an error that the write will show); throws
// Interrupted as soon as an interruption is noted, before the wait or during it.
void WaitToWrite(int descriptor);

}  // namespace sfxpack
