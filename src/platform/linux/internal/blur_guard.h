// Which showing of the window a blur belongs to. The window tells the page a
// focus state once it has held for a moment, and the page answers a blur with
// a hide; by the time either lands the window may have been shown again or
// have the focus back, and then the hide is dropped. Linux half only.
#pragma once

#include <cstdint>

namespace platform::internal {

class BlurGuard {
 public:
  void shown() { ++shows_; }
  // A focus change as X reports it: what settles from it belongs to the
  // showing it happened in, not to one begun while it was settling.
  void focus_changed() { changed_in_ = shows_; }
  // The state has held; a state with the focus cancels an earlier blur.
  void settled(bool active) {
    blurred_ = !active;
    blurred_in_ = changed_in_;
  }
  // Whether a hide asked for the blur last heard still applies.
  bool hide_applies() const { return blurred_ && blurred_in_ == shows_; }

 private:
  std::uint64_t shows_ = 0;
  std::uint64_t changed_in_ = 0;
  bool blurred_ = false;
  std::uint64_t blurred_in_ = 0;
};

}  // namespace platform::internal
