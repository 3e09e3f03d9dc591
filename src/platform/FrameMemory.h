#pragma once

// Keeps the memory of freed frames in the heap for the next cycle. Without it every frame-sized
// block is mapped and unmapped again, and the cycle spends more time in page faults than in its
// own work (about six times its floor at 1920x1080).
namespace FrameMemory {
void keepForReuse();
}
