// A source's rows as the writer stores them, made without the index: its events, their token
// strings and entity mentions. Making them needs no connection, so a pass makes the next sources'
// on a few threads while one thread writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kb/entities.h"
#include "kb/sources.h"

namespace quirlo {

struct KbSourceRecord {
  std::string source_id, kind, ref_id, title, icon, root_name;
  int64_t mtime_ms = 0;
  int64_t file_size = 0;
  std::string content_hash, updated_at;
};

// What the index stores of one event beside the event's own fields.
struct KbEventRows {
  std::vector<KbEntityMention> mentions;
  std::string body_tokens, heading_tokens;
};

struct KbPreparedSource {
  KbSourceRecord record;
  std::string title_tokens;
  std::vector<KbEvent> events;
  std::vector<KbEventRows> rows;  // one for each event
};

// The entities the event mentions; the source's title is part of every event.
std::vector<KbEntityMention> kb_event_mentions(const std::string& title, const KbEvent& event);
// Fills the event's token strings.
void kb_tokenize_event(const KbEvent& event, KbEventRows& rows);
KbPreparedSource kb_prepare_source(KbSourceRecord record, std::vector<KbEvent> events);

// Makes `count` sources on up to four threads, at most `ahead` of them before the one taken
// last, so memory holds a window of sources rather than all of them; one thread takes them in
// order.
class KbPreparedQueue {
 public:
  KbPreparedQueue(size_t count, std::function<KbPreparedSource(size_t)> make, size_t ahead = 256);
  // Stops making sources and joins the threads.
  ~KbPreparedQueue();
  KbPreparedQueue(const KbPreparedQueue&) = delete;
  KbPreparedQueue& operator=(const KbPreparedQueue&) = delete;

  // The next source in order; waits until it is made. At most `count` times.
  KbPreparedSource take();
  // A source taken and written, freed by the threads that made it rather than the writer's.
  void give_back(KbPreparedSource source);

 private:
  void work();

  const size_t count_;
  const std::function<KbPreparedSource(size_t)> make_;
  std::mutex mutex_;
  std::condition_variable made_, room_;
  std::vector<std::optional<KbPreparedSource>> slots_;  // source i at i % size
  std::vector<KbPreparedSource> spent_;  // given back, freed by the next thread to make one
  size_t next_ = 0;                      // the next source a thread makes
  size_t taken_ = 0;                     // sources taken so far
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quirlo
