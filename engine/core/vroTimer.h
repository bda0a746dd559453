// Stopwatch behind OnElapsedTime; paused while the host handles an error report.
#pragma once
#include <chrono>

class TvroTimer {
 public:
  void Start() {
    accumulated_ = {};
    running_ = true;
    started_ = Clock::now();
  }
  void Stop() {  // pause; Resume continues the count
    if (!running_) return;
    accumulated_ += Clock::now() - started_;
    running_ = false;
  }
  void Resume() {
    if (running_) return;
    running_ = true;
    started_ = Clock::now();
  }
  bool Running() const { return running_; }
  float ElapsedSeconds() const {
    auto d = accumulated_;
    if (running_) d += Clock::now() - started_;
    return std::chrono::duration<float>(d).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::duration accumulated_{};
  Clock::time_point started_{};
  bool running_ = false;
};
