/*
 * Runs scheduled functions, each run on its own detached thread. One loop thread sleeps until the
 * earliest due time, launches what is due and computes the next times; adding or removing an item
 * wakes it to choose again. Start and Stop control only that loop, so runs already launched go on
 * after Stop, and WaitForRuns is the way to wait for them. Where locks are nested, they are taken
 * in the order `control`, `mu`, then the run counter's mutex.
 */
#include "platform/cron/cron.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace cron {
namespace {

// Counts runs in progress. Shared with the run threads, which may outlive the scheduler.
struct Runs {
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::size_t count = 0;
};

using Failure = std::function<void(EntryID, const std::string&)>;

// Uses standard error when no reporter is set or when the reporter itself throws.
void Report(const Failure& on_failure, EntryID id, const std::string& text) {
    try {
        if (on_failure) {
            on_failure(id, text);
            return;
        }
    } catch (...) {
        // A failing reporter must not end the process either; fall back to standard error.
    }
    std::fprintf(stderr, "cron: job %d failed: %s\n", id, text.c_str());
    std::fflush(stderr);
}

}  // namespace

struct Cron::State {
    struct Item {
        EntryID id = 0;
        std::shared_ptr<const Schedule> schedule;
        // Shared with the run threads, so removing an item does not destroy a function that is
        // still executing.
        std::shared_ptr<const std::function<void()>> fn;
        TimePoint next{}, prev{};
    };

    Options options;
    std::shared_ptr<Runs> runs = std::make_shared<Runs>();

    std::mutex control;     // serialises Start and Stop
    mutable std::mutex mu;  // guards everything below
    std::condition_variable cv;
    std::vector<Item> items;
    EntryID next_id = 1;
    bool running = false;
    bool stop = false;
    std::thread loop;

    // The count goes up before the thread exists, so a WaitForRuns that follows cannot miss a run
    // that has not begun yet. The thread captures copies and no pointer to State, because it may
    // outlive it.
    void Launch(const Item& item) {
        {
            std::lock_guard lk(runs->mu);
            ++runs->count;
        }
        auto done = [runs = runs] {
            std::lock_guard lk(runs->mu);
            --runs->count;
            runs->cv.notify_all();
        };
        try {
            std::thread([fn = item.fn, id = item.id, on_failure = options.on_failure, done] {
                try {
                    (*fn)();
                } catch (const std::exception& e) {
                    Report(on_failure, id, e.what());
                } catch (...) {
                    Report(on_failure, id, "unknown exception");
                }
                done();
            }).detach();
        } catch (const std::system_error& e) {
            // No thread was created to lower the count, so it is done here; otherwise WaitForRuns
            // would never return.
            done();
            Report(options.on_failure, item.id, std::string("cannot start a thread for the run: ") + e.what());
        }
    }

    // Holds `mu` except while waiting, so the items cannot change during a pass. Next times are
    // computed afresh on entry, so times that passed while stopped are not made up.
    void Loop() {
        std::unique_lock lk(mu);
        const TimePoint start = Clock::now();
        for (auto& it : items) it.next = it.schedule->Next(start);
        while (!stop) {
            TimePoint earliest = TimePoint::max();
            for (const auto& it : items) earliest = std::min(earliest, it.next);
            // With no items, or none with a further time, there is no deadline to wait for, only a
            // notification.
            if (earliest == TimePoint::max())
                cv.wait(lk);
            else
                cv.wait_until(lk, earliest);
            if (stop) break;
            const TimePoint now = Clock::now();
            for (auto& it : items) {
                // Also covers early wake-ups, such as one caused by Add: nothing is due, and the
                // loop goes back to find the earliest time again.
                if (it.next == TimePoint::max() || it.next > now) continue;
                Launch(it);
                it.prev = it.next;
                // Counts from `now`, not from the due time, so a loop that wakes late launches one
                // run instead of one for each time missed.
                it.next = it.schedule->Next(now);
            }
        }
    }
};

Cron::Cron(Options options) : st_(std::make_shared<State>()) { st_->options = std::move(options); }

Cron::~Cron() { Stop(); }

bool Cron::with_seconds() const { return st_->options.with_seconds; }

EntryID Cron::AddFunc(std::string_view spec, std::function<void()> fn) {
    return Add(Parse(spec, st_->options.with_seconds), std::move(fn));
}

EntryID Cron::AddJob(std::string_view spec, std::shared_ptr<Job> job) {
    auto schedule = Parse(spec, st_->options.with_seconds);
    return Add(std::move(schedule), [job = std::move(job)] { job->Run(); });
}

EntryID Cron::Add(std::shared_ptr<const Schedule> schedule, std::function<void()> fn) {
    State::Item item;
    item.schedule = std::move(schedule);
    item.fn = std::make_shared<const std::function<void()>>(std::move(fn));
    std::lock_guard lk(st_->mu);
    item.id = st_->next_id++;
    // Before Start the time is left unset, because Loop computes it for all items when it begins.
    if (st_->running) item.next = item.schedule->Next(Clock::now());
    st_->items.push_back(std::move(item));
    st_->cv.notify_all();
    return st_->items.back().id;
}

// An unknown id changes nothing. Runs of the item already in progress continue.
void Cron::Remove(EntryID id) {
    std::lock_guard lk(st_->mu);
    auto& v = st_->items;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const State::Item& it) { return it.id == id; }), v.end());
    st_->cv.notify_all();
}

std::vector<Entry> Cron::Entries() const {
    std::lock_guard lk(st_->mu);
    std::vector<Entry> out;
    out.reserve(st_->items.size());
    for (const auto& it : st_->items) out.push_back({it.id, it.next, it.prev});
    return out;
}

void Cron::Start() {
    std::lock_guard control(st_->control);
    std::lock_guard lk(st_->mu);
    if (st_->running) return;
    st_->running = true;
    st_->stop = false;
    State* st = st_.get();
    // A raw pointer is enough here, since the destructor calls Stop, which joins this thread
    // before the Cron lets go of its State.
    st_->loop = std::thread([st] { st->Loop(); });
}

void Cron::Stop() {
    std::lock_guard control(st_->control);
    std::thread loop;
    {
        std::lock_guard lk(st_->mu);
        if (!st_->running) return;
        st_->running = false;
        st_->stop = true;
        loop = std::move(st_->loop);
        st_->cv.notify_all();
    }
    // Joins after releasing `mu`, because the loop needs that mutex to wake up and see `stop`.
    // `control` is still held, so a Start from another thread waits until the old loop has ended.
    if (loop.joinable()) loop.join();
}

bool Cron::Running() const {
    std::lock_guard lk(st_->mu);
    return st_->running;
}

std::size_t Cron::RunsInProgress() const {
    std::lock_guard lk(st_->runs->mu);
    return st_->runs->count;
}

// Must not be called from a scheduled function: its own run is counted, so the count could not
// reach 0.
void Cron::WaitForRuns() const {
    std::unique_lock lk(st_->runs->mu);
    st_->runs->cv.wait(lk, [&] { return st_->runs->count == 0; });
}

}  // namespace cron
