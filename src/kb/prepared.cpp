/*
 * Splits a source's events into mentions and token strings, and lets a few threads do this ahead
 * of one consumer. Each worker claims the next index under the mutex, runs make_ unlocked and
 * stores the result in a ring of slots; take() empties the slots in index order, which opens room
 * for further claims. Sources handed to give_back() are destroyed by a worker on its next claim.
 */
#include "kb/prepared.h"

#include <algorithm>
#include <utility>

#include "kb/tokenizer.h"

namespace quirlo {

std::vector<KbEntityMention> kb_event_mentions(const std::string& title, const KbEvent& event) {
  return kb_extract_entities(title, event.heading_path, event.body, event.content, event.db_values);
}

void kb_tokenize_event(const KbEvent& event, KbEventRows& rows) {
  rows.body_tokens = kb_tokenize(event.body);
  rows.heading_tokens = kb_tokenize(event.heading_path);
}

KbPreparedSource kb_prepare_source(KbSourceRecord record, std::vector<KbEvent> events) {
  KbPreparedSource source{.record = std::move(record), .events = std::move(events)};
  source.title_tokens = kb_tokenize(source.record.title);
  source.rows.reserve(source.events.size());
  for (const KbEvent& event : source.events) {
    KbEventRows& rows = source.rows.emplace_back();
    rows.mentions = kb_event_mentions(source.record.title, event);
    kb_tokenize_event(event, rows);
  }
  return source;
}

KbPreparedQueue::KbPreparedQueue(size_t count, std::function<KbPreparedSource(size_t)> make,
                                 size_t ahead)
    : count_(count), make_(std::move(make)), slots_(std::max<size_t>(ahead, 1)) {
  const size_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  // With count 2 on eight cores this gives two threads; a count of 0 starts none.
  const size_t threads = std::min({size_t{4}, cores, count});
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

KbPreparedQueue::~KbPreparedQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void KbPreparedQueue::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    // With 4 slots and taken_ at 3, indices up to 6 may be claimed. Index 7 shares slot 3 with
    // source 3, so it waits until that one is taken and no slot is overwritten while full.
    room_.wait(lock,
               [&] { return stopping_ || next_ >= count_ || next_ < taken_ + slots_.size(); });
    if (stopping_ || next_ >= count_) return;
    const size_t at = next_++;
    // Moved out under the lock but destroyed after it is released, so freeing large sources holds
    // up neither take() nor other workers.
    std::vector<KbPreparedSource> spent = std::move(spent_);
    spent_.clear();
    lock.unlock();
    spent.clear();
    KbPreparedSource source = make_(at);
    lock.lock();
    slots_[at % slots_.size()] = std::move(source);
    made_.notify_all();
  }
}

KbPreparedSource KbPreparedQueue::take() {
  std::unique_lock lock(mutex_);
  std::optional<KbPreparedSource>& slot = slots_[taken_ % slots_.size()];
  made_.wait(lock, [&] { return slot.has_value(); });
  KbPreparedSource source = std::move(*slot);
  // A moved-from optional still has a value, so without the reset a later take() would accept the
  // emptied slot as a made source.
  slot.reset();
  ++taken_;
  lock.unlock();
  room_.notify_all();
  return source;
}

void KbPreparedQueue::give_back(KbPreparedSource source) {
  std::lock_guard lock(mutex_);
  spent_.push_back(std::move(source));
}

}  // namespace quirlo
