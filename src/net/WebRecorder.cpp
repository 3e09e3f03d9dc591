#include "net/WebRecorder.h"

#include "platform/ThreadName.h"

WebRecorder::WebRecorder(int threads, Work work) : m_work(std::move(work))
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] {
            setThreadName("pxm-record-" + std::to_string(i));
            run();
        });
}

WebRecorder::~WebRecorder()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_waiting.notify_all();
    m_polled.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WebRecorder::add(WebRecord record)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(record));
        wake = wakeOneLocked();
    }
    if (wake)
        m_waiting.notify_one();
}

bool WebRecorder::wakeOneLocked()
{
    // A thread that looks in by itself takes the entry within a millisecond: no wake-up, so a
    // stream of quick entries costs a few of them a second. Else an idle thread for each entry no
    // woken thread has taken yet: a slow name holds up no other entry while a thread is left, and
    // entries that wait for the disk share its writes.
    if (m_polling > 0 || m_idle == 0 || m_queue.size() <= std::size_t(m_wakes))
        return false;
    --m_idle;
    ++m_wakes;
    return true;
}

void WebRecorder::run()
{
    std::unique_lock lock(m_mutex);
    int quiet = 0; // empty looks in a row
    for (;;) {
        if (m_queue.empty()) {
            if (m_ending)
                return;
            if (quiet < kLooks) {
                ++m_polling;
                m_polled.wait_for(lock, kLookEvery, [this] { return !m_queue.empty() || m_ending; });
                --m_polling;
                quiet = m_queue.empty() ? quiet + 1 : 0;
                continue;
            }
            ++m_idle;
            m_waiting.wait(lock, [this] { return m_wakes > 0 || m_ending; });
            if (m_wakes > 0)
                --m_wakes; // counted out of the idle ones by whoever woke it
            else
                --m_idle;
            quiet = 0;
            continue;
        }
        WebRecord record = std::move(m_queue.front());
        m_queue.pop_front();
        // This entry may take long: what waits behind it gets a thread of its own.
        const bool wake = wakeOneLocked();
        lock.unlock();
        if (wake)
            m_waiting.notify_one();
        try {
            m_work(record);
        } catch (...) {
            // One entry lost; the next ones go on.
        }
        lock.lock();
    }
}
