/*
 * Copies at most 15 bytes into a zeroed 16-byte buffer, so the name handed on always ends in a
 * null.
 */
#include "platform/ThreadName.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>

void setThreadName(std::string_view name)
{
    char text[16] = {};
    std::memcpy(text, name.data(), std::min(name.size(), sizeof text - 1));
    pthread_setname_np(pthread_self(), text);
}
