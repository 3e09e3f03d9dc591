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
        wake = m_idle > 0;
    }
    // Busy threads come back for more by themselves.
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
            m_waiting.wait(lock, [this] { return !m_queue.empty() || m_ending; });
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
