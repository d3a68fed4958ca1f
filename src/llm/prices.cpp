/*
 * Finds the provider's spec, then scans its price list in order, so the first entry with a
 * matching model name wins.
 */
#include "llm/internal/provider_specs.h"
#include "llm/llm.h"

namespace llm {

std::optional<double> input_price_per_mtok(std::string_view provider, std::string_view model) {
  // The lookup without a fallback: provider_spec would answer an unknown provider with the first
  // declared one, and its prices would be reported.
  const internal::ProviderSpec* spec = internal::find_provider_spec(provider);
  if (spec == nullptr) return std::nullopt;
  for (const auto& price : spec->input_prices) {
    if (price.model == model) return price.usd_per_mtok;
  }
  return std::nullopt;
}

}  // namespace llm
