#pragma once

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// What the web server leaves to be recorded: a request (its client, its time, whether it opened a
// live stream), or a count of connections refused.
struct WebRecord
{
    qint64 when = 0; // ms since the epoch
    QString address;
    int refused = 0;
    bool counted = false; // the history counted it already (anti-flood): the status alone is left
    bool stream = false;  // a live stream's viewer, recorded apart from a single picture
};

// A few threads beside the event loops that do the slow part of each request: the history entry
// (a file write, and the client's name) and the reverse lookup of the web status. Entries are
// taken in order; several run at once, so that one slow name does not hold up the others and the
// history writes many lines at a time.
class WebRecorder
{
public:
    using Work = std::function<void(const WebRecord&)>;

    WebRecorder(int threads, Work work);
    // Runs what is still waiting, then ends the threads.
    ~WebRecorder();
    WebRecorder(const WebRecorder&) = delete;
    WebRecorder& operator=(const WebRecorder&) = delete;

    void add(WebRecord record);

    // A thread that ran out of entries looks in this often, this many times, before it sleeps
    // until woken.
    static constexpr std::chrono::milliseconds kLookEvery{1};
    static constexpr int kLooks = 20;

private:
    void run();
    bool wakeOneLocked();

    Work m_work;
    std::mutex m_mutex;
    std::condition_variable m_waiting; // idle threads
    std::condition_variable m_polled;  // threads looking in by themselves
    std::deque<WebRecord> m_queue;
    bool m_ending = false;
    int m_idle = 0;  // threads waiting and not yet told to come
    int m_wakes = 0; // told to come, not come yet
    int m_polling = 0;
    std::vector<std::thread> m_threads;
};
