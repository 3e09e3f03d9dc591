#include "platform/FrameMemory.h"

#include <malloc.h>

void FrameMemory::keepForReuse()
{
    // Frames up to 1920x1080 in 32 bits, and a few of them, stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
}
