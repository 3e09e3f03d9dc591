#include "net/WebRecorder.h"

WebRecorder::WebRecorder(int threads, Work work) : m_work(std::move(work))
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { run(); });
}

WebRecorder::~WebRecorder()
{
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_waiting.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void WebRecorder::add(WebRecord record)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(record));
        // An idle thread for each entry no woken thread has taken yet: a slow name holds up no
        // other entry while a thread is left, and entries that wait for the disk share its writes.
        if (m_idle > 0 && m_queue.size() > std::size_t(m_wakes)) {
            --m_idle;
            ++m_wakes;
            wake = true;
        }
    }
    if (wake)
        m_waiting.notify_one();
}

void WebRecorder::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_ending)
                return;
            ++m_idle;
            m_waiting.wait(lock, [this] { return m_wakes > 0 || m_ending; });
            if (m_wakes > 0)
                --m_wakes; // add() counted this thread out of the idle ones
            else
                --m_idle;
            continue;
        }
        WebRecord record = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        try {
            m_work(record);
        } catch (...) {
            // One entry lost; the next ones go on.
        }
        lock.lock();
    }
}
