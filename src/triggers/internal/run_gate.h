// Admission of trigger runs: a trigger starts no run while its previous one
// is going, and only a few unattended runs go at once, so runs that never
// end cannot use up the process. Copies share one count; any thread. Not for
// other modules.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace triggers::internal {

// Unattended runs at once, all triggers together.
inline constexpr std::size_t kMaxUnattendedRuns = 4;

class RunGate {
  struct State;

 public:
  // A run's admission; dropping it (when the run ends) frees its place. Move-only.
  class Pass {
   public:
    Pass(Pass&&) noexcept = default;
    Pass& operator=(Pass&&) noexcept = default;
    ~Pass();

   private:
    friend class RunGate;
    Pass(std::shared_ptr<State> state, std::string id);
    std::shared_ptr<State> state_;
    std::string id_;
  };

  enum class Refusal { none, still_running, full };
  struct Admission {
    std::optional<Pass> pass;  // set when admitted
    Refusal refusal = Refusal::none;
    bool first_refusal = false;  // this trigger's first refusal in the process: log it
  };

  explicit RunGate(std::size_t limit = kMaxUnattendedRuns);
  Admission enter(const std::string& trigger_id);
  std::size_t running() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace triggers::internal
